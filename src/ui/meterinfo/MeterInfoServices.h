#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace lumo::meters {
class Meter;
class MeterManager;
class NimboMeter;
}

namespace lumo::ui::meterinfo {

using NimboMeterList = std::vector<std::shared_ptr<meters::NimboMeter>>;

// The Setup panel's client of the Nimbo cloud gateway: the meters of a user key and the read
// interval the gateway allows for a meter. Requests run in the background; every event arrives
// on the main thread. Each request ends in exactly one event, except LookupInterval for a
// number the meter manager does not hold, which sends nothing and raises nothing.
class NimboMeterLookup : public QObject {
    Q_OBJECT
public:
    // The request that an Error answers.
    enum Methods : qint64 { Interval = 1, Meters = 2 };
    using QObject::QObject;
    ~NimboMeterLookup() override;
    virtual void LookupMeters(const QString& userKey) = 0;
    virtual void LookupInterval(qint64 meterNumber, const QString& userKey) = 0;
signals:
    void Error(qint64 method, QString message);
    void IntervalReceived(qint64 meterNumber, qint64 interval);
    void MetersFound(lumo::ui::meterinfo::NimboMeterList meters);
};

// The Control and Rates panels' client of the cloud gateway (version 3) for one cloud meter:
// switches one of its relays for a time, or reads its settings. Each request ends in at most one
// event, on the main thread, carrying the request name ("V3ChangeRelay" and the relay number,
// or "V3RequestMeterSettings"): Success whatever the reply, Error with the transfer's failure
// code, or Timeout; Disconnect stops a request in progress without an event.
class NimboGatewayCommand : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~NimboGatewayCommand() override;
    // Closes (on) or opens relay 1 or 2 for `seconds` (0: no duration).
    virtual void ChangeRelay(qint64 meterNumber, const QString& apiKey, int relay, bool on, qint64 seconds) = 0;
    // Reads the meter's settings (request "V3RequestMeterSettings"; Success carries the reply).
    virtual void RequestMeterSettings(qint64 meterNumber, const QString& apiKey) = 0;
    virtual void Disconnect() = 0;
signals:
    void Success(QString requestName, QString reply);
    void Error(qint64 code, QString requestName);
    void Timeout(QString requestName);
};

// What the meter settings window needs of the rest of the program, installed once at start-up
// (ProgramWiring) on the main thread. Until a lookup is installed, every lookup reports the
// gateway unreachable; until a bulk chooser is installed, nothing is ticked.
class MeterInfoServices final {
public:
    using LookupFactory = std::function<std::unique_ptr<NimboMeterLookup>(QObject* parent)>;
    // Shows the found cloud meters in a modal window within `parent`; the ticked ones.
    using BulkChooser = std::function<NimboMeterList(QWidget* parent, const NimboMeterList& found)>;

    static void InstallMeterManager(std::weak_ptr<meters::MeterManager> manager);
    static std::shared_ptr<meters::MeterManager> Manager();
    // The window's and its panels' one road to store a meter: MeterManager::SaveMeter, whose
    // `told` (unless `context` has gone) hears how the save ended, a failure thrown on the way as a
    // refusal in its own words. Without a meter manager nothing is stored and nothing is told.
    static void SaveMeter(const std::shared_ptr<meters::Meter>& meter,
                          std::function<void(const QString& failure)> told, QObject* context);
    static void InstallLookup(LookupFactory factory);
    static std::unique_ptr<NimboMeterLookup> MakeLookup(QObject* parent);
    using GatewayCommandFactory = std::function<std::unique_ptr<NimboGatewayCommand>(QObject* parent)>;
    // Null until a gateway client is installed.
    static void InstallGatewayCommand(GatewayCommandFactory factory);
    static std::unique_ptr<NimboGatewayCommand> MakeGatewayCommand(QObject* parent);
    static void InstallBulkChooser(BulkChooser chooser);
    static NimboMeterList ChooseBulkMeters(QWidget* parent, const NimboMeterList& found);
};

// The lookup in place until the cloud client is installed: every request answers, from the event
// loop, with Error "socket error" and the message that the gateway cannot be reached.
class UnreachableNimboMeterLookup final : public NimboMeterLookup {
    Q_OBJECT
public:
    using NimboMeterLookup::NimboMeterLookup;
    void LookupMeters(const QString& userKey) override;
    void LookupInterval(qint64 meterNumber, const QString& userKey) override;
    static QString Message();
};

}  // namespace lumo::ui::meterinfo

Q_DECLARE_METATYPE(lumo::ui::meterinfo::NimboMeterList)
