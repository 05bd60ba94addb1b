#pragma once

#include "meters/Meter.h"

namespace lumo::meters {

// A meter read through the Nimbo cloud gateway's HTTPS interface. It keeps no connection state:
// the protocol layer sends each request with the program's HTTP client to Server(), using ApiKey().
// The cloud API key is a secret: it is kept in the secret store, the row's ApiKey column holds a
// reference to it.
class NimboMeter : public Meter {
    Q_OBJECT
public:
    // The built-in default server host (a setting with this default).
    static QString DefaultServer();

    QString ApiKey() const { return mApiKey; }
    qint64 MinReadInterval() const { return mMinReadInterval; }
    void SetMinReadInterval(qint64 seconds) { mMinReadInterval = seconds; }
    QString Server;

protected:
    NimboMeter(const QString& name, qint64 number, qint64 model, const QString& apiKey,
               qint64 interval, qint64 minReadInterval, const QString& server);
    void AddKindColumns(storage::DatabaseRecord& record) const override;
    void UpdateKindColumns(storage::RecordSet& recordSet) const override;
    QString ApiKeySecret() const override { return mApiKey; }
    void SetApiKeySecret(const QString& key) override { mApiKey = key; }

private:
    QString mApiKey;
    qint64 mMinReadInterval;
};

class NimboMeterV2 final : public NimboMeter {
    Q_OBJECT
public:
    static std::shared_ptr<NimboMeterV2> Create(const QString& name, qint64 number, qint64 model,
                                                const QString& apiKey, qint64 interval,
                                                qint64 minReadInterval, const QString& server);
    qint64 Type() const override { return TypeNimboMeterV2; }

protected:
    using NimboMeter::NimboMeter;
};

class NimboMeterV3 final : public NimboMeter {
    Q_OBJECT
public:
    static std::shared_ptr<NimboMeterV3> Create(const QString& name, qint64 number, qint64 model,
                                                const QString& apiKey, qint64 interval,
                                                qint64 minReadInterval, const QString& server);
    qint64 Type() const override { return TypeNimboMeterV3; }

protected:
    using NimboMeter::NimboMeter;
};

}  // namespace lumo::meters
