#pragma once

#include "protocol/Command.h"

namespace lumo::protocol {

// Base of the cloud encoders: the meter's cloud key and whether the meter is a v.3 model.
class CommandNimbo : public Command {
public:
    QString ApiKey;
    bool IsMeterV3 = false;

protected:
    // Percent-encodes a URL piece (everything but unreserved characters).
    static QString Encoded(const QString& piece);
};

// Cloud meters of kind NimboMeterV2: https://<server>/readMeter/v3|v4/meters/<n>/count/<c>/
// format/json/key/<key>/alias/details[/since/<s>], key and server percent-encoded.
class CommandNimboV2 final : public CommandNimbo {
public:
    QString ReadNimboData(const QString& server, quint64 meterNumber, quint64 since,
                          quint64 count) const override;
};

// Cloud meters of kind NimboMeterV3: https://<gateway API host>/readMeter?key=..&cnt=..
// &format=json&timezone=UTC&meters=..&alias=details[&since=..].
class CommandNimboV3 final : public CommandNimbo {
public:
    QString ReadNimboData(const QString& server, quint64 meterNumber, quint64 since,
                          quint64 count) const override;

    // The gateway API host setting (host[:port]); main thread.
    static QString GatewayApiHost();
    static void SetGatewayApiHost(const QString& host);
    static QString DefaultGatewayApiHost();
};

}  // namespace lumo::protocol
