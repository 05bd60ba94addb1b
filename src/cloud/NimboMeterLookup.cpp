#include "cloud/NimboMeterLookup.h"

#include "cloud/CloudJson.h"
#include "core/http/CURLConnection.h"
#include "core/trace/LogTracers.h"
#include "meters/MeterPreferences.h"
#include "meters/NimboMeter.h"
#include "protocol/CommandNimbo.h"
#include "protocol/CommunicationProtocol.h"
#include "readings/MeterLookup.h"

#include <QStringList>
#include <QUrl>

namespace lumo::cloud {

namespace {

QString Encoded(const QString& piece)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(piece));
}

// A host name, optionally with a port: everything else is encoded so that it cannot change the
// path or the host a request goes to.
QString EncodedHost(const QString& host)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(host, ":"));
}

qint64 ModelOfVersion(const QString& version)
{
    if (version.compare(QStringLiteral("v3"), Qt::CaseInsensitive) == 0)
        return 11;
    if (version.compare(QStringLiteral("v4"), Qt::CaseInsensitive) == 0)
        return 12;
    if (version.compare(QStringLiteral("v5"), Qt::CaseInsensitive) == 0)
        return 13;
    return 0;
}

}  // namespace

NimboMeterLookup::NimboMeterLookup(QObject* parent)
    : QObject(parent), mSocket(std::make_unique<core::WebConnection>())
{
    mSocket->SetReplyLimit(core::ReplyLimits::kCloudAnswer);
    connect(mSocket.get(), &core::CURLConnection::PageReceived, this, &NimboMeterLookup::HandlePage);
    connect(mSocket.get(), &core::CURLConnection::Error, this, &NimboMeterLookup::HandleTransferError);
    mRequestTimer.setSingleShot(true);
    mRequestTimer.setInterval(DefaultTimeLimitSeconds * 1000);
    connect(&mRequestTimer, &QTimer::timeout, this, &NimboMeterLookup::HandleTimeLimit);
    mGenerationTimer.setSingleShot(true);
    mGenerationTimer.setTimerType(Qt::PreciseTimer);
    mGenerationTimer.setInterval(GenerationTimeoutSeconds * 1000);
    connect(&mGenerationTimer, &QTimer::timeout, this, [this] {
        // The gateway did not answer in time: the meter is taken to be served by generation 2.
        DropGenerationQuery();
        HandleGeneration(QStringLiteral("Nimbo2"));
    });
}

NimboMeterLookup::~NimboMeterLookup() = default;

QString NimboMeterLookup::MeterLookupUrl(const QString& host, const QString& key)
{
    return QStringLiteral("https://") + EncodedHost(host) + QStringLiteral("/meterAuth?key=") + Encoded(key);
}

QString NimboMeterLookup::GenerationQueryUrl(const QString& host, const QString& key, qint64 meterNumber)
{
    return QStringLiteral("https://") + EncodedHost(host) + QStringLiteral("/readMeter?key=") + Encoded(key) +
           QStringLiteral("&cnt=1&format=json&timezone=GMT&meters=") + QString::number(meterNumber);
}

QString NimboMeterLookup::IntervalUrl(const QString& server, const QString& key, qint64 meterNumber,
                                      const QString& zone)
{
    return QStringLiteral("https://") + EncodedHost(server) + QStringLiteral("/readMeter?") +
           QStringList{QStringLiteral("key=") + Encoded(key), QStringLiteral("meters=") + QString::number(meterNumber),
                       QStringLiteral("format=json"), QStringLiteral("tz=") + Encoded(zone)}
               .join(QLatin1Char('&'));
}

QString NimboMeterLookup::GenerationFromReply(const QByteArray& body)
{
    QByteArray text = body;
    const auto brace = text.indexOf('{');
    if (brace > 0)
        text = text.mid(brace);
    const QString fallback = QStringLiteral("Nimbo2");
    if (text.isEmpty())
        return fallback;
    const auto reply = CloudJson::Parse(text);
    if (!reply || !CloudJson::Has(*reply, "readMeter"))
        return fallback;
    const auto& readMeter = reply->at("readMeter");
    if (!CloudJson::Has(readMeter, "ReadSet") || !readMeter.at("ReadSet").is_array() || readMeter.at("ReadSet").empty())
        return fallback;
    return CloudJson::Text(readMeter.at("ReadSet").at(0), "Nimbo_Version", fallback);
}

void NimboMeterLookup::LookupMeters(const QString& key)
{
    DropGenerationQuery();
    mFound.clear();
    mMade.clear();
    mLookupKey = key;
    mCurrentMethod = MethodMeters;
    Send(MeterLookupUrl(protocol::CommandNimboV3::GatewayApiHost(), key));
}

void NimboMeterLookup::LookupInterval(const meters::NimboMeter& meter)
{
    const qint64 keyType = meter.IsV3() ? KeyTypeV3 : meter.IsV4() ? KeyTypeV4 : KeyTypeV5;
    LookupInterval(meter.Number(), keyType, meter.ApiKey());
}

void NimboMeterLookup::LookupInterval(qint64 meterNumber, qint64, const QString& key)
{
    const auto lookup = readings::InstalledMeterLookup();
    const auto meter = lookup ? lookup->ReturnMeterByMeterNumber(meterNumber) : nullptr;
    if (!meter)
        return;
    const QString zone = meter->MtrClkTimezone();
    DropGenerationQuery();
    mCurrentMethod = MethodInterval;
    const QString digits = QString::number(meterNumber);
    QString server = protocol::CommandNimboV3::GatewayApiHost();
    auto& preferences = meters::MeterPreferences::Installed();
    if (preferences.Value(QStringLiteral("OverrideNimboServer") + digits, false).toBool())
        server = preferences.Value(QStringLiteral("OverrideNimboServerAddress") + digits, server).toString();
    const QString url = IntervalUrl(server, key, meterNumber, zone);
    core::LogTracers::CommsNimboReadGrpTrc().Debug(QStringLiteral("NimboMeterLookup.LookupInterval"),
                                                   QStringLiteral("url {0}"),
                                                   protocol::CommunicationProtocol::MaskedUrl(url));
    Send(url);
}

void NimboMeterLookup::Send(const QString& url)
{
    mSocket->SetRequestContent({}, QStringLiteral("application/json"));
    mSocket->Get(url);
    mRequestTimer.start();
}

void NimboMeterLookup::HandleTimeLimit()
{
    const Methods kind = mCurrentMethod;
    if (kind == MethodNone)
        return;
    mCurrentMethod = MethodNone;
    mSocket->Disconnect();  // its own ending is not reported: nothing is pending any more
    emit Error(kind, QStringLiteral("The gateway did not answer within %1 seconds.")
                         .arg(mRequestTimer.interval() / 1000));
}

void NimboMeterLookup::HandlePage(const QString&, qint64 httpStatus, const QByteArray& body)
{
    const Methods kind = mCurrentMethod;
    if (kind == MethodNone)
        return;  // a request given up at its time limit
    mRequestTimer.stop();
    mCurrentMethod = MethodNone;
    if (const auto error = ReplyError(httpStatus, body)) {
        emit Error(kind, *error);
        return;
    }
    if (kind == MethodInterval)
        HandleLookupIntervalReply(body);
    else if (kind == MethodMeters)
        HandleLookupMetersReply(body);
}

void NimboMeterLookup::HandleTransferError(qint64 code)
{
    const Methods kind = mCurrentMethod;
    if (kind == MethodNone)
        return;
    mRequestTimer.stop();
    mCurrentMethod = MethodNone;
    emit Error(kind, QStringLiteral("socket error ") + QString::number(code));
}

std::optional<QString> NimboMeterLookup::ReplyError(qint64 httpStatus, const QByteArray& body)
{
    const auto reply = CloudJson::Parse(body);
    if (!reply)
        return CloudJson::ParseError(body);
    if (httpStatus <= 201)
        return std::nullopt;
    if (CloudJson::Has(*reply, "error"))
        return CloudJson::ValueText(reply->at("error"));
    return QStringLiteral("unknown");
}

std::optional<std::vector<NimboMeterLookup::FoundMeter>> NimboMeterLookup::MetersFromReply(const QByteArray& body)
{
    const auto reply = CloudJson::Parse(body);
    if (!reply || !reply->is_array())
        return std::nullopt;
    std::vector<FoundMeter> meters;
    for (const auto& element : *reply) {
        if (!CloudJson::Has(element, "meter"))
            continue;  // names no meter
        FoundMeter found;
        found.Number = CloudJson::Integer(element, "meter");
        found.Model = ModelOfVersion(CloudJson::Text(element, "ver", QString()));
        // Milliseconds to whole seconds, cut toward zero.
        found.IntervalSeconds = static_cast<qint64>(static_cast<double>(CloudJson::Integer(element, "interval")) / 1000.0);
        meters.push_back(found);
    }
    return meters;
}

std::vector<std::pair<qint64, qint64>> NimboMeterLookup::IntervalsFromReply(const QByteArray& body)
{
    std::vector<std::pair<qint64, qint64>> intervals;
    const auto reply = CloudJson::Parse(body);
    if (!reply || !CloudJson::Has(*reply, "readMeter"))
        return intervals;
    const auto& readMeter = reply->at("readMeter");
    if (!CloudJson::Has(readMeter, "ReadSet") || !readMeter.at("ReadSet").is_array())
        return intervals;
    for (const auto& element : readMeter.at("ReadSet")) {
        if (!CloudJson::Has(element, "Interval") || !CloudJson::Has(element, "Protocol"))
            continue;
        intervals.emplace_back(CloudJson::Integer(element, "Meter"), CloudJson::Integer(element, "Interval"));
    }
    return intervals;
}

void NimboMeterLookup::HandleLookupMetersReply(const QByteArray& body)
{
    auto found = MetersFromReply(body);
    if (!found) {
        emit Error(MethodMeters, QStringLiteral("The gateway's reply is not a list of meters."));
        return;
    }
    if (mLookupKey.isEmpty()) {
        emit Error(MethodMeters, QStringLiteral("No API key was given."));
        return;
    }
    mFound = std::move(*found);
    mNextGeneration = 0;
    QueryNextGeneration();
}

void NimboMeterLookup::QueryNextGeneration()
{
    if (mNextGeneration >= mFound.size()) {
        const NimboMeterList made = mMade;
        mFound.clear();
        mMade.clear();
        emit MetersFound(made);
        return;
    }
    const QString url = GenerationQueryUrl(protocol::CommandNimboV3::GatewayApiHost(), mLookupKey,
                                           mFound[mNextGeneration].Number);
    core::LogTracers::CommsNimboReadGrpTrc().Debug(QStringLiteral("NimboMeterLookup.GetNimboVersion"),
                                                   QStringLiteral("url {0}"),
                                                   protocol::CommunicationProtocol::MaskedUrl(url));
    mGenerationSocket = std::make_unique<core::WebConnection>();
    mGenerationSocket->SetReplyLimit(core::ReplyLimits::kAcknowledgement);  // a generation's name
    connect(mGenerationSocket.get(), &core::CURLConnection::PageReceived, this,
            [this](const QString&, qint64, const QByteArray& content) {
                // The status is not judged: whatever does not name a generation means generation 2.
                DropGenerationQuery();
                HandleGeneration(GenerationFromReply(content));
            });
    connect(mGenerationSocket.get(), &core::CURLConnection::Error, this, [this](qint64) {
        DropGenerationQuery();
        HandleGeneration(QStringLiteral("Nimbo2"));
    });
    mGenerationSocket->Get(url);
    mGenerationTimer.start();
}

void NimboMeterLookup::DropGenerationQuery()
{
    mGenerationTimer.stop();
    if (mGenerationSocket) {
        // The connection may be inside its own event; its late outcome dies with it.
        mGenerationSocket->disconnect(this);
        mGenerationSocket->Disconnect();
        mGenerationSocket.release()->deleteLater();
    }
}

void NimboMeterLookup::HandleGeneration(const QString& generation)
{
    if (mNextGeneration >= mFound.size())
        return;
    const FoundMeter found = mFound[mNextGeneration++];
    const QString name = QStringLiteral("Meter #") + QString::number(found.Number);
    std::shared_ptr<meters::NimboMeter> meter;
    const bool isV3 = generation.compare(QStringLiteral("Nimbo3"), Qt::CaseInsensitive) == 0;
    if (isV3)
        meter = meters::NimboMeterV3::Create(name, found.Number, found.Model, mLookupKey, found.IntervalSeconds,
                                             found.IntervalSeconds, QString());
    else
        meter = meters::NimboMeterV2::Create(name, found.Number, found.Model, mLookupKey, found.IntervalSeconds,
                                             found.IntervalSeconds, QString());
    meter->SetMtrClkTimezone(QStringLiteral("GMT"));
    core::LogTracers::NimboMtrCfgGrpTrc().Debug(
        QStringLiteral("NimboMeterLookup.HandleLookupMetersReply"), QStringLiteral("{0} meter {1} model {2} interval {3}"),
        isV3 ? QStringLiteral("NimboMeterV3") : QStringLiteral("NimboMeterV2"), found.Number, found.Model,
        found.IntervalSeconds);
    mMade.append(meter);
    QueryNextGeneration();
}

void NimboMeterLookup::HandleLookupIntervalReply(const QByteArray& body)
{
    for (const auto& [meterNumber, interval] : IntervalsFromReply(body))
        emit IntervalReceived(meterNumber, interval);
}

}  // namespace lumo::cloud
