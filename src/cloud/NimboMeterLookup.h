#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace lumo::core {
class WebConnection;
}
namespace lumo::meters {
class NimboMeter;
}

namespace lumo::cloud {

using NimboMeterList = QList<std::shared_ptr<meters::NimboMeter>>;

// Asks the Nimbo cloud gateway which meters belong to an API key (each with its gateway
// generation, model and read interval) and which read interval the gateway keeps for a configured
// cloud meter. Requests go to the gateway API host (CommandNimboV3::GatewayApiHost) over HTTPS,
// peers verified; keys and zone names are percent-encoded and never traced unmasked.
//
// One request at a time: a new request replaces the pending one, whose outcome is then never
// reported. A meter lookup ends with exactly one MetersFound or Error; it asks each meter's
// generation one after the other, each within GenerationTimeoutSeconds, without blocking the
// event loop. The meters made are new and unsaved; they belong to the receiver of MetersFound.
//
// Main thread only.
class NimboMeterLookup final : public QObject {
    Q_OBJECT
public:
    enum Methods : qint64 { MethodNone = 0, MethodInterval = 1, MethodMeters = 2 };
    enum KeyTypes : qint64 { KeyTypeV3 = 0, KeyTypeV4 = 1, KeyTypeV5 = 2 };
    static constexpr int GenerationTimeoutSeconds = 5;

    explicit NimboMeterLookup(QObject* parent = nullptr);
    ~NimboMeterLookup() override;

    // Starts the meter lookup of `key`; MetersFound (possibly empty) or Error(MethodMeters, ...)
    // follows.
    void LookupMeters(const QString& key);
    // Starts the read-interval request of the configured meter with that number (to its override
    // server when the preferences name one); IntervalReceived follows once per meter the reply
    // names with an interval. Does nothing when no configured meter has that number.
    void LookupInterval(qint64 meterNumber, qint64 keyType, const QString& key);
    void LookupInterval(const meters::NimboMeter& meter);

    Methods CurrentMethod() const { return mCurrentMethod; }
    // A meter lookup or read-interval request that has no answer within this time ends with
    // Error (a gateway that takes the connection and never answers).
    static constexpr int DefaultTimeLimitSeconds = 30;
    void SetTimeLimitSeconds(int seconds) { mRequestTimer.setInterval(seconds * 1000); }

    // The request URLs (host is host[:port]; key and zone percent-encoded).
    static QString MeterLookupUrl(const QString& host, const QString& key);
    static QString GenerationQueryUrl(const QString& host, const QString& key, qint64 meterNumber);
    static QString IntervalUrl(const QString& server, const QString& key, qint64 meterNumber,
                               const QString& zone);
    // "Nimbo2" or the gateway's "Nimbo_Version" from a generation-query reply body.
    static QString GenerationFromReply(const QByteArray& body);

signals:
    void MetersFound(lumo::cloud::NimboMeterList meters);
    void IntervalReceived(qint64 meterNumber, qint64 interval);
    void Error(qint64 method, QString message);

public:
    // A meter a meter-lookup reply names, before its generation is asked.
    struct FoundMeter {
        qint64 Number = 0;
        qint64 Model = 0;
        qint64 IntervalSeconds = 0;
    };
    // The gateway's error text for a reply that cannot be used: a body that is not JSON, or a
    // status above 201 (the member "error", else "unknown"); nothing for a usable reply.
    static std::optional<QString> ReplyError(qint64 httpStatus, const QByteArray& body);
    // The meters a meter-lookup reply names, in order; nothing when the reply is not a list.
    static std::optional<std::vector<FoundMeter>> MetersFromReply(const QByteArray& body);
    // The meter numbers and read intervals of a read-interval reply, in order.
    static std::vector<std::pair<qint64, qint64>> IntervalsFromReply(const QByteArray& body);

private:

    void Send(const QString& url);
    void HandlePage(const QString& url, qint64 httpStatus, const QByteArray& body);
    void HandleTransferError(qint64 code);
    void HandleTimeLimit();
    void HandleLookupMetersReply(const QByteArray& body);
    void HandleLookupIntervalReply(const QByteArray& body);
    void QueryNextGeneration();
    void HandleGeneration(const QString& generation);
    void DropGenerationQuery();

    Methods mCurrentMethod = MethodNone;
    std::unique_ptr<core::WebConnection> mSocket;
    QTimer mRequestTimer;
    // The meter lookup in progress: its key, the meters the gateway named, those made so far.
    QString mLookupKey;
    std::vector<FoundMeter> mFound;
    std::size_t mNextGeneration = 0;
    NimboMeterList mMade;
    std::unique_ptr<core::WebConnection> mGenerationSocket;
    QTimer mGenerationTimer;
};

// A list of looked-up meters and a flag that travels with it between the Setup page's steps.
struct NimboMeterLookupResult {
    NimboMeterList LookedUpMtrs;
    bool FreezeApiKey = false;
};

}  // namespace lumo::cloud
