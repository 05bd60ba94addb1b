#pragma once

#include "core/data/DataObject.h"
#include "core/notify/Notification.h"
#include "core/notify/NotificationCenter.h"
#include "core/notify/NotificationReceiver.h"
#include "core/util/RuntimeException.h"
#include "meters/Meter.h"
#include "meters/MeterConnection.h"
#include "meters/MeterProtocol.h"
#include "readings/MeterData.h"

#include <QPointer>
#include <QStringList>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace lumo::meters::test {

// A protocol the test drives: it records what the meter asked of it and ends when the test says.
// With a request frame set, SendCommand opens the meter's connection and writes the frame, and
// the bytes that come back are kept in Reply.
class FakeProtocol final : public MeterProtocol {
public:
    FakeProtocol(std::shared_ptr<Meter> meter, QString kind) : Kind(std::move(kind)), mMeter(meter)
    {
        if (MeterConnection* connection = meter->SocketWritable()) {
            mConnection = connection;
            connect(connection, &MeterConnection::DataAvailable, this,
                    [this, connection] { Reply += connection->ReadAvailable(); });
            connect(connection, &MeterConnection::Error, this, [this](int number) { ConnectionErrors.push_back(number); });
        }
    }

    void SendCommand() override
    {
        ++Sends;
        Send();
    }
    void SendPasswordCheck(qint64 password) override
    {
        ++Sends;
        Password = password;
        Send();
    }
    void SendChange(const MeterChange& change, qint64 password) override
    {
        ++Sends;
        Change = change;
        Password = password;
        Send();
    }
    void SendStopCommand() override { ++Stops; }
    void Destructor() override
    {
        ++Unbinds;
        if (mConnection)
            disconnect(mConnection, nullptr, this, nullptr);
        if (auto meter = mMeter.lock())
            meter->SetStatus(MeterModule::StatusIdle);
    }

    void Succeed() { emit Success(); }
    void Fail(qint64 kind, qint64 number = 0, const QString& message = {}) { emit Error(kind, number, message); }
    void Deliver(QList<std::shared_ptr<readings::MeterData>> readings) { emit ReadSuccess(readings); }

    QString Kind;
    bool SecondRequest = false;
    bool WithHolidays = false;
    QByteArray Request;
    QByteArray Reply;
    std::vector<int> ConnectionErrors;
    int Sends = 0;
    int Stops = 0;
    int Unbinds = 0;
    qint64 Password = -2;
    MeterChange Change;

private:
    void Send()
    {
        auto meter = mMeter.lock();
        if (!meter || Request.isEmpty())
            return;
        meter->Initialize();
        meter->SocketWritable()->Write(Request);
    }
    std::weak_ptr<Meter> mMeter;
    QPointer<MeterConnection> mConnection;
};

class FakeFactory final : public MeterProtocolFactory {
public:
    bool Offers(Conversation conversation) const override
    {
        return std::find(Withheld.begin(), Withheld.end(), conversation) == Withheld.end();
    }
    std::shared_ptr<MeterProtocol> ReadRegularData(const std::shared_ptr<Meter>& meter,
                                                   std::shared_ptr<readings::MeterData> latest,
                                                   bool secondRequest) override
    {
        if (std::exchange(ThrowOnNextRead, false))
            throw core::IOException(QStringLiteral("The port went away"));
        auto protocol = Make(meter, QStringLiteral("read"));
        protocol->SecondRequest = secondRequest;
        LatestGiven.push_back(latest);
        return protocol;
    }
    std::shared_ptr<MeterProtocol> VerifyPassword(const std::shared_ptr<Meter>& meter) override
    {
        return Make(meter, QStringLiteral("verify"));
    }
    std::shared_ptr<MeterProtocol> Change(const std::shared_ptr<Meter>& meter) override
    {
        return Make(meter, QStringLiteral("change"));
    }
    std::shared_ptr<MeterProtocol> ReadSixMonthData(const std::shared_ptr<Meter>& meter) override
    {
        return Make(meter, QStringLiteral("sixmonth"));
    }
    std::shared_ptr<MeterProtocol> ReadTimeOfUse(const std::shared_ptr<Meter>& meter, bool withHolidays) override
    {
        auto protocol = Make(meter, QStringLiteral("tou"));
        protocol->WithHolidays = withHolidays;
        return protocol;
    }

    std::shared_ptr<FakeProtocol> Last() const { return Made.empty() ? nullptr : Made.back(); }

    std::vector<std::shared_ptr<FakeProtocol>> Made;
    std::vector<std::shared_ptr<readings::MeterData>> LatestGiven;
    QByteArray Request;  // frame every new protocol writes on SendCommand
    std::vector<Conversation> Withheld;  // conversations the factory does not offer
    bool ThrowOnNextRead = false;

private:
    std::shared_ptr<FakeProtocol> Make(const std::shared_ptr<Meter>& meter, const QString& kind)
    {
        auto protocol = std::make_shared<FakeProtocol>(meter, kind);
        protocol->Request = Request;
        Made.push_back(protocol);
        return protocol;
    }
};

// Installs a fresh fake factory for its lifetime.
class ScopedFakeFactory {
public:
    ScopedFakeFactory() : Factory(std::make_shared<FakeFactory>()) { MeterProtocolFactory::Install(Factory); }
    ~ScopedFakeFactory() { MeterProtocolFactory::Install(nullptr); }
    FakeFactory* operator->() const { return Factory.get(); }
    std::shared_ptr<FakeFactory> Factory;
};

// Records the names of the notifications a meter tells its observers.
class RecordingObserver final : public core::ObserverInterface {
public:
    void ObserverInterface_Update(core::SubjectInterface&, const core::Notification& notification) override
    {
        Messages.append(notification.Name());
    }
    QStringList Messages;
};

// Records notifications of the notification centre, by name.
class RecordingReceiver final : public core::NotificationReceiver {
public:
    explicit RecordingReceiver(const QStringList& names)
    {
        for (const QString& name : names)
            core::NotificationCenterSingleton::NotificationManager().AddReceiver(this, name);
    }
    ~RecordingReceiver() override { core::NotificationCenterSingleton::NotificationManager().RemoveReceiver(this); }
    void Notify(const core::Notification& notification) override
    {
        Names.append(notification.Name());
        Data.push_back(notification.Data() ? *notification.Data() : QVariantList());
    }
    QStringList Names;
    std::vector<QVariantList> Data;
};

}  // namespace lumo::meters::test
