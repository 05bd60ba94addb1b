#pragma once

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QtGlobal>

#include <memory>
#include <optional>

namespace lumo::core {
class Clock;
}

namespace lumo::readings {
class MeterData;
}

namespace lumo::events {

// The leak detector of a leak trigger: it watches one pulse counter of the trigger's meter during
// a daily active period and judges from the spacing of the counter's rises whether a slow or a
// fast leak is under way. Its settings travel as one text ("V2.2;..."), stored in the trigger's
// row and in trigger files. A detector is used by one thread at a time (the trigger engine's lane);
// FromText may be called from any thread.
//
// The trigger engine, for each successful read of the trigger's meter: Accumulate(reading, false)
// for every reading, then LeakDetected(first reading's meter number, false); when VerdictFires
// it performs the actions (they read LastLeakDetected and LeakData). After any verdict other than
// 0, fired or not, it starts the next period with Initialise("...", false), so that a verdict that
// does not fire the trigger does not leave the detector on a finished period for good.
class LeakDetector {
public:
    enum Verdict : qint64 { VerdictNone = 0, NoLeak = 1, Leak = 2 };

    LeakDetector();  // every setting 0; not yet initialised
    // Copies the nine settings and starts watching the next period; the run-time state is new.
    LeakDetector(const LeakDetector& other);
    LeakDetector& operator=(const LeakDetector&) = delete;
    virtual ~LeakDetector() = default;

    // The detector of one trigger for a stored text. The same trigger (row Id above 0) of the same
    // database (its file) and the same text give the same object again, with its collected
    // pulses; a trigger that was never stored (Id 0) gets a detector of its own every time. The
    // shared detectors belong to one database (`database`: what tells it apart, its file and the
    // opening of its connection): asking for another database's starts them afresh,
    // so that a trigger of a newly opened database never meets the pulses of an earlier one's.
    static std::shared_ptr<LeakDetector> FromText(const QString& text, qint64 triggerId, const QString& database);
    // A detector made from a text without the shared cache.
    static std::shared_ptr<LeakDetector> Parse(const QString& text);

    // The text form: "V2.2" and the nine settings, joined by ";", decimals with a point.
    QString ToText() const;
    // Replaces the settings with those of a text form (see ToText); an unknown version tag keeps
    // them. Starts watching the next period in any case.
    void FromTextForm(const QString& text);

    // ---- settings; a setter that changes its value starts watching the next period
    double PeriodStart() const { return mPeriodStart; }
    void SetPeriodStart(double value);
    double PeriodEnd() const { return mPeriodEnd; }
    void SetPeriodEnd(double value);
    qint64 LeakType() const { return mLeakType; }  // 0 slow, 1 fast
    void SetLeakType(qint64 value);
    double MinimumPeriodForSlowLeak() const { return mMinimumPeriodForSlowLeak; }
    void SetMinimumPeriodForSlowLeak(double value);
    double MaximumPeriodForFastLeak() const { return mMaximumPeriodForFastLeak; }
    void SetMaximumPeriodForFastLeak(double value);
    double UsagePeriod() const { return mUsagePeriod; }
    void SetUsagePeriod(double value);
    qint64 TriggerIf() const { return mTriggerIf; }  // 0 leak, 1 no leak, 2 either
    void SetTriggerIf(qint64 value);
    qint64 PulseSource() const { return mPulseSource; }
    void SetPulseSource(qint64 value);
    bool TriggerFastLeakImmediately() const { return mTriggerFastLeakImmediately; }
    void SetTriggerFastLeakImmediately(bool value);

    QString HumanString() const;
    QString PulseSourceString() const;

    // True when a verdict fires a trigger with these settings.
    bool VerdictFires(qint64 verdict) const;

    // ---- run time
    QPair<QDateTime, QDateTime> NextActivePeriod(bool previous) const;
    void Initialise(const QDateTime& start, const QDateTime& end);
    void Initialise(const QString& reason, bool previous);
    void SetupForTest();
    double GetValue(const readings::MeterData& reading) const;
    void Accumulate(const readings::MeterData& reading, bool quiet);
    // Accumulate with the reading's time and counter value given directly.
    void Accumulate(const QDateTime& time, double value, qint64 meterNumber, bool quiet);
    qint64 LeakDetected(qint64 meterNumber, bool quiet);
    // The collected pulse events as a two-column text table, or "None".
    QString LeakData() const;

    QDateTime PeriodStartDate() const { return dStart; }
    QDateTime PeriodEndDate() const { return dEnd; }
    const QList<QPair<QDateTime, double>>& Pulses() const { return pulses; }
    qint64 LastLeakDetected() const { return lastLeakDetected; }
    bool AccumulationUnderway() const { return accumulationUnderway; }

    // The clock the periods and verdicts read (the system clock unless set). Tests only.
    static void SetClock(const core::Clock* clock);

private:
    QDateTime Now() const;
    // Posts the notification of the class Notice with the meter's number, unless quiet.
    template <class Notice>
    void Post(qint64 meterNumber, bool quiet) const;
    // Records the verdict and posts its notification of the class Notice.
    template <class Notice>
    qint64 Judge(qint64 verdict, qint64 meterNumber, bool quiet);

    double mPeriodStart = 0;
    double mPeriodEnd = 0;
    qint64 mLeakType = 0;
    double mMinimumPeriodForSlowLeak = 0;
    double mMaximumPeriodForFastLeak = 0;
    double mUsagePeriod = 0;
    qint64 mTriggerIf = 0;
    qint64 mPulseSource = 0;
    bool mTriggerFastLeakImmediately = false;

    QDateTime dStart;
    QDateTime dEnd;
    QList<QPair<QDateTime, double>> pulses;
    double lastValue = -999;
    std::optional<QDateTime> killLeakDetectionUntil;
    qint64 lastLeakDetected = -1;
    bool accumulationUnderway = false;
};

using LeakDetectorPtr = std::shared_ptr<LeakDetector>;

}  // namespace lumo::events
