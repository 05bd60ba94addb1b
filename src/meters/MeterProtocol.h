#pragma once

#include "meters/SixMonthData.h"
#include "meters/TimeOfUseData.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

namespace lumo::readings {
class MeterData;
}

namespace lumo::meters {

class Meter;

// One setting change handed to a change protocol: which setting and its new value.
struct MeterChange {
    enum Kind {
        CTRatio,
        DateAndTime,
        DemandPeriod,
        MeterNumber,
        Password,
        PulseRatio1,
        PulseRatio2,
        PulseRatio3,
        ResetMaxDemand,  // Value: a maximum-demand reset frequency, 999 = reset now
        TimeOfUseHolidays,
        TimeOfUseSchedule,  // Value: the schedule number 1..6
        TimeOfUseSchedules,  // Value: weekend schedule, SecondValue: holiday schedule
        TimeOfUseSeasons,
        PulseOutputRatio,
        Relay1,  // Value: seconds the new state holds (0 counts); SecondValue: 1 on, 0 off
        Relay2,
        LcdDisplay,  // DisplayItems: the display item keys, in display order (may be empty)
        ResetResettableEnergy,
    };
    Kind What = CTRatio;
    qint64 Value = 0;
    qint64 SecondValue = 0;
    QDateTime Moment;
    std::shared_ptr<Schedule> NewSchedule;
    std::vector<std::shared_ptr<Season>> Seasons;
    std::vector<std::shared_ptr<HolidayDate>> Holidays;
    std::vector<qint64> DisplayItems;
};

// A protocol object bound to one meter for one conversation, as the meter drives it. Main thread.
//
// The protocol layer makes these through MeterProtocolFactory. The meter connects the outcome
// signals (one success signal of the conversation's kind, and Error), starts the exchange with the
// matching Send call, and at the end calls SendStopCommand and then Destructor. Every conversation
// ends with exactly one success signal or one Error; a time-out is Error with kind 1, number 0.
class MeterProtocol : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~MeterProtocol() override;

    // Regular, time-of-use and six-month reads.
    virtual void SendCommand() = 0;
    // The password check, with the password to try.
    virtual void SendPasswordCheck(qint64 password);
    // A setting change, checked with the meter's current password first.
    virtual void SendChange(const MeterChange& change, qint64 password);
    // Stops the time-out and sends the meter's stop frame where the kind and connection call for
    // one; never fails for want of a connection.
    virtual void SendStopCommand() = 0;
    // Unbinds the protocol from the meter's connection and sets the meter idle; a second call
    // does nothing.
    virtual void Destructor() = 0;
    // Whether a change may have reached the meter: its write frame has been handed to the
    // meter's transport, so an ending without the meter's answer (a time-out, a broken line)
    // leaves it unknown whether the meter took it. A protocol that cannot tell says true.
    virtual bool ChangeMayHaveReachedMeter() const { return true; }
    // Whether the meter's answer to the change was its refusal (a NAK, a zTower response code):
    // the meter did not take it. An answer that is neither the acknowledgement nor the refusal
    // (garbled, endless) leaves it as unknown as no answer does. A protocol that cannot tell
    // says false.
    virtual bool ChangeRefused() const { return false; }

signals:
    void ReadSuccess(QList<std::shared_ptr<lumo::readings::MeterData>> readings);
    void TimeOfUseSuccess(std::shared_ptr<lumo::meters::TimeOfUseData> data);
    void SixMonthSuccess(std::shared_ptr<lumo::meters::SixMonthData> data);
    // End of a password check or of a change.
    void Success();
    void Error(qint64 kind, qint64 number, QString message);
};

// Makes the protocol object of each kind of conversation, bound to the meter. The protocol
// library installs the program's factory at start-up; tests install their own. A factory that
// cannot serve a conversation returns null, and the meter ends that job with a connection error;
// the meter manager asks Offers first and starts no job of a conversation not offered.
class MeterProtocolFactory {
public:
    enum class Conversation { Read, VerifyPassword, Change, SixMonth, TimeOfUse };

    virtual ~MeterProtocolFactory();

    // Whether the factory makes protocols of that kind of conversation at all.
    virtual bool Offers(Conversation) const { return true; }

    // Request A (secondRequest false; `latest` is the meter's previous reading, or null) or the
    // two-request read A then B (secondRequest true).
    virtual std::shared_ptr<MeterProtocol> ReadRegularData(
        const std::shared_ptr<Meter>& meter, std::shared_ptr<readings::MeterData> latest,
        bool secondRequest) = 0;
    virtual std::shared_ptr<MeterProtocol> VerifyPassword(const std::shared_ptr<Meter>& meter) = 0;
    virtual std::shared_ptr<MeterProtocol> Change(const std::shared_ptr<Meter>& meter) = 0;
    virtual std::shared_ptr<MeterProtocol> ReadSixMonthData(const std::shared_ptr<Meter>& meter) = 0;
    // withHolidays: the holiday-dates read (protocol version 3 models); else schedules 1-6 only.
    virtual std::shared_ptr<MeterProtocol> ReadTimeOfUse(const std::shared_ptr<Meter>& meter,
                                                         bool withHolidays) = 0;

    // The installed factory, or null. Main thread.
    static MeterProtocolFactory* Installed();
    static void Install(std::shared_ptr<MeterProtocolFactory> factory);
};

}  // namespace lumo::meters
