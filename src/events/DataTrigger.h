#pragma once

#include "events/DataTriggerCriteria.h"
#include "events/actions/DataTriggerAction.h"
#include "storage/PersistentObjectInterface.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

struct _xmlNode;

namespace lumo::core {
class Clock;
}
namespace lumo::meters {
class Meter;
}
namespace lumo::readings {
class MeterData;
}
namespace lumo::storage {
class PersistentDatabase;
}

namespace lumo::events {

class DataTrigger;
class LeakDetector;
class ReadingWindows;

// One action to run for a firing or a test run: after a reading (`reading` set) or after a
// communication error (`error` set, the reading null). `causes` are the trigger's cause texts.
struct ActionRun {
    const DataTrigger& trigger;
    std::shared_ptr<DataTriggerAction> action;
    std::shared_ptr<meters::Meter> meter;
    std::shared_ptr<const readings::MeterData> reading;
    std::optional<qint64> error;
    QStringList causes;
};

// What a trigger reaches outside itself while it is evaluated and fired: the clock, the history
// log, the announcement of a firing and the running of its actions. The defaults are the
// application's own; tests give their own. Shared, read-only once made; any thread.
struct TriggerEnvironment {
    const core::Clock* clock = nullptr;  // null: the system clock
    // A history log line ("<name> triggered"); null: the shared history store.
    std::function<void(const QString& line)> addLog;
    // "TriggerFiredNotification" with the trigger's name; null: posted to the notification centre.
    std::function<void(const QString& name)> postFired;
    // Runs one action of a firing or test run, one after another in list order. Null: the
    // actions' own Perform on the main thread, with what they read of the trigger taken when it
    // fired: at once when the trigger is handled there (a test run from the editor), else queued
    // in firing order. A failure of one action ends that firing's remaining actions.
    std::function<void(const ActionRun& run)> performAction;

    const core::Clock& Clock() const;
    static std::shared_ptr<const TriggerEnvironment> Default();
};

// One data trigger on one meter, stored in table "DataTriggers" with its rules
// ("DataTriggerCriteria") and actions ("DataTriggerActions"): type 0 rules over the meter's
// recent readings, 1 leak detection over its pulse counts, 2 communication errors.
//
// What one evaluation leaves for the next (restart mark, period count, hold-off end) is stored in
// the row; the engine keeps the objects of a meter only while the rows are unchanged (see
// DataTriggerManager). One object is used by one thread at a time.
class DataTrigger final : public storage::PersistentObjectInterface {
public:
    enum IgnoreDurations : qint64 {
        Immediately = 0,
        OneHour = 1,
        OneDay = 2,
        OneWeek = 3,
        OneMonth = 4,
        Never = 5,
        TenMinutes = 6,
    };
    enum TriggerTypes : qint64 { Rules = 0, Leak = 1, CommunicationErrors = 2 };

    DataTrigger();
    // A copy with its own rules, actions and leak detector; row Ids (also the children's) only
    // with `keepIds`. Not copied: the period count, the last results, the in-memory identity.
    DataTrigger(const DataTrigger& source, bool keepIds);
    ~DataTrigger() override;
    DataTrigger& operator=(const DataTrigger&) = delete;

    // ---- description and checks ----
    QString HumanString() const;
    // Complete enough to be saved: a meter with that number exists, the type's settings are
    // complete and there is at least one action.
    bool ReadyToSave() const;
    // The watched meter (by MeterNumber), or null.
    std::shared_ptr<meters::Meter> Meter() const;
    // Orders by row Id; a trigger never equals none (1).
    int Operator_Compare(const DataTrigger* other) const;

    // ---- actions ----
    const std::shared_ptr<DataTriggerAction>& Action(qint64 index) const;  // throws OutOfBounds
    qint64 ActionsUbound() const { return qint64(mActions.size()) - 1; }
    void AppendAction(std::shared_ptr<DataTriggerAction> action);
    void RemoveAction(qint64 index);  // throws OutOfBounds

    // ---- hold-off and restart mark ----
    std::optional<QDateTime> IgnoreUntil() const { return mIgnoreUntil; }
    void SetIgnoreUntil(std::optional<QDateTime> end) { mIgnoreUntil = std::move(end); }
    // True while a stored hold-off end lies strictly after the current time.
    bool Ignored() const;
    // Removes the hold-off end and the restart mark; does not save.
    void ClearIgnore();
    bool Fulfilled() const { return mFulfilled; }
    void SetFulfilled(bool value) { mFulfilled = value; }
    qint64 PeriodCount() const { return periodCount; }

    // ---- communication errors ----
    // "5", "5,1,2", "7.5,3": minutes, then the watched error kinds.
    QString ErrorDetection() const;
    void SetErrorDetection(const QString& text);
    // The current error run of the meter with that row Id (not its number, which a renumbered or
    // deleted meter hands on): (error kind, start in monotonic microseconds); (0, 0) when none.
    // Shared by all triggers, kept for the run of the program only. Thread-safe.
    static std::pair<qint64, double> LastError(qint64 meterId);
    static void SetLastError(qint64 meterId, std::pair<qint64, double> run);
    static void ClearLastErrors();

    // ---- evaluation and firing ----
    // Handles the readings just saved for the meter (in one transaction of the application
    // database): rules with schedule, hold-off and restart rule; leak detection; the end of an
    // error run. `gmtOffset`: the meter's present offset from GMT in hours (the computer's when
    // there is no meter). `windows`: the reads shared by the triggers of one notification.
    void ProcessNotification(const QList<std::shared_ptr<readings::MeterData>>& readings, double gmtOffset,
                             ReadingWindows* windows = nullptr);
    // One reported communication error of the trigger's meter.
    void ProcessError(const std::shared_ptr<meters::Meter>& meter, qint64 error);
    // The editor's "Test Trigger": runs the actions now with a placeholder cause. False when
    // nothing ran (no meter, or no reading yet for a rule or leak trigger); `notDone` then has
    // what the actions that ran could not do (their reasons), when run on the main thread, and
    // `mails`, when given, hears what became of each message handed to the sender.
    bool Test(QStringList* notDone = nullptr, std::shared_ptr<MailOutcomes> mails = nullptr);
    const QStringList& TriggerResults() const { return triggerResults; }

    // ---- storage ----
    // The stored trigger with its rules and actions; none when the row is missing, a rules
    // trigger has no rules or any trigger has no actions.
    static std::shared_ptr<DataTrigger> Load(storage::PersistentDatabase& db, qint64 id);
    // Every stored trigger of the meter with one of `types` (all types when empty), in row order,
    // with three statements in all; the same triggers that Load gives one by one. `complete`, when
    // given, tells whether all three statements succeeded (else the list may lack triggers).
    static std::vector<std::shared_ptr<DataTrigger>> LoadForMeter(storage::PersistentDatabase& db, qint64 meterNumber,
                                                                  const QList<qint64>& types,
                                                                  bool* complete = nullptr);
    // Stores the trigger, its rules and actions in one transaction (rows of removed children
    // deleted). False, with everything rolled back and every row Id as it was, when a row
    // could not be written; `failure` (when given) then holds the engine's reason.
    bool Save(storage::PersistentDatabase* db = nullptr, QString* failure = nullptr);
    // A copy that Save stores in this trigger's place on another thread: everything a save of
    // this trigger writes, row Ids (its rules' and actions' too) and run state included.
    std::shared_ptr<DataTrigger> CopyToSave() const;
    // Takes what a save of `saved` (made by CopyToSave of this trigger) gave it: its row Id and
    // stored state, and the row Ids of its rules and actions, which go to `rules` and `actions`,
    // this trigger's own as they were when the copy was made (in the same order).
    void AdoptSaved(const DataTrigger& saved, const std::vector<std::shared_ptr<DataTriggerCriteria>>& rules,
                    const std::vector<std::shared_ptr<DataTriggerAction>>& actions);
    // The actions in list order.
    const std::vector<std::shared_ptr<DataTriggerAction>>& Actions() const { return mActions; }

    // ---- definition files ----
    void Export(_xmlNode* node) const;
    // Reads a definition file's elements into this (newly made) trigger; "" or the error text.
    QString Import(const _xmlNode* node);

    // ---- stored record ----
    storage::DatabaseRecord ToDatabaseRecord() const override;
    void FromRecordSet(const storage::RecordSet& recordSet) override;
    qint64 PersistentObjectInterface_Id() const override { return mRowID; }
    void SetPersistentObjectInterface_Id(qint64 id) override { mRowID = id; }
    QString PersistentObjectInterface_TableName() const override { return QStringLiteral("DataTriggers"); }
    void PersistentObjectInterface_UpdateRecordSet(storage::RecordSet& recordSet) const override;

    void SetEnvironment(std::shared_ptr<const TriggerEnvironment> environment);
    // The readings its rules look at now: how many, and for an hours period from which instant
    // (the whole hours of PeriodHours back from the clock). None for another period type.
    std::optional<std::pair<qint64, std::optional<QDateTime>>> RulesWindow() const;
    // The leak detector's stored text ("V2.2;...").
    QString LeakDetectionText() const;
    // The detector for a stored text: for a stored trigger the one it had at its last load with
    // the same text, with what it has collected (LeakDetector::FromText); never null. It is made
    // when first asked for, so that loading a hundred rules triggers makes no detector.
    void SetLeakDetectionText(const QString& text);
    const std::shared_ptr<LeakDetector>& LeakDetection() const;

    std::vector<std::shared_ptr<DataTriggerCriteria>> Criteria;
    QList<qint64> EDErrors;
    double EDTriggerTime = 0;
    bool Enabled = true;
    qint64 IDCode = 0;
    qint64 IgnoreDuration = Immediately;
    bool MatchAllCriteria = true;
    qint64 MeterNumber = 0;
    QString Name;
    qint64 NumberOfReads = 5;
    double PeriodHours = 0;
    qint64 PeriodType = 0;
    qint64 RestartTrigger = 0;
    QString Schedule = QStringLiteral("* * * * *");
    QStringList triggerResults;
    qint64 TriggerType = Rules;

private:
    bool IsSatisfiedBy(const readings::MeterData& reading, double gmtOffset, ReadingWindows* windows);
    void PerformActions(const std::shared_ptr<readings::MeterData>& reading);
    void PerformActions(qint64 error);
    // What the actions could not do, when they ran here, on the main thread.
    QStringList RunActions(const std::shared_ptr<meters::Meter>& meter,
                           const std::shared_ptr<const readings::MeterData>& reading,
                           std::optional<qint64> error, bool forTest,
                           const std::shared_ptr<MailOutcomes>& mails = nullptr);
    void Announce(const QString& historyLine) const;
    void MarkAndHoldOff();
    // Writes the run state (restart mark, period count, hold-off end) when it differs from the
    // stored row. False when the write failed.
    bool SaveRunState(storage::PersistentDatabase& db);
    // True when the stored row holds the run state as it is now (SaveRunState would write nothing).
    bool SaveRunStateIsCurrent() const;
    bool DeleteOrphans(storage::PersistentDatabase& db, const QString& tableName, const std::vector<qint64>& keep);
    const core::Clock& Clock() const;

    std::vector<std::shared_ptr<DataTriggerAction>> mActions;
    bool mFulfilled = false;
    std::optional<QDateTime> mIgnoreUntil;
    qint64 mRowID = 0;
    qint64 periodCount = 0;
    QString mLeakText;
    mutable std::shared_ptr<LeakDetector> mLeakDetection;  // made from mLeakText when first asked for
    // The database the trigger was loaded from or last saved to, as its file and the opening of
    // the connection (a file replaced at the same path, or opened again, is another): a stored
    // trigger shares its leak detector only with loads of the same row from the same database.
    QString mDatabase;
    std::shared_ptr<const TriggerEnvironment> mEnvironment;
    // The run state as last read from or written to the row.
    struct StoredState {
        bool fulfilled = false;
        qint64 periodCount = 0;
        QString ignoreUntil;
    };
    std::optional<StoredState> mStored;
};

}  // namespace lumo::events
