#pragma once

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include "storage/LumoDatabase.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace lumo::core {
class Clock;
class ClockTimer;
} // namespace lumo::core

namespace lumo::events {

class MeterReport;

// The registry of the report definitions and their schedule. It owns the definitions (loaded
// from table "Reports"), hands out clones only and stores clones of what it is given. It reads
// the rows again whenever the database's own count of report changes differs from the one they
// were read with (LumoDatabase::ReportChangeStamp): checked at every tick of the schedule and at
// every Refresh, so a meter renumbered or removed (whose reports the database's cascades move or
// delete), a start that finishes an owed renumbering, and any other writer are all followed. While the
// schedule runs, a timer on the program's clock ticks once a minute and starts every enabled,
// complete definition whose meter exists, whose schedule is on and whose cron pattern matches a
// minute, in the meter's own zone at that minute.
//
// Every minute is checked once: a tick that comes late checks the minutes since the last tick too
// (up to a day back), and each report remembers the last minute it ran for, so it runs neither
// twice for one minute nor not at all for a minute a late tick skipped over. Minutes while the
// schedule is paused are not made up. A report whose pattern is malformed is skipped (told once
// through ScheduleProblem) and the others are still checked. A scheduled e-mail report whose
// recipients are refused is not run either; the activity list is told once which and why.
//
// Main thread. Runs are produced on worker threads (MeterReportWorker) on copies of the
// definitions, so the registry is never touched by them.
class Reporter final : public QObject {
    Q_OBJECT
public:
    // Starts one run of a definition (the default: a threaded MeterReportWorker on the clock).
    using RunStarter = std::function<void(const MeterReport& report)>;

    // Loads the stored definitions of `database`, whose count of report changes tells when to
    // read them again; the schedule is off until ResumeSchedule.
    Reporter(storage::LumoDatabase& database, const core::Clock& clock, RunStarter start = {},
             QObject* parent = nullptr);
    ~Reporter() override;
    Reporter(const Reporter&) = delete;
    Reporter& operator=(const Reporter&) = delete;

    // The registry of the running program: the first one made that still exists; null before.
    static Reporter* GetInstance();

    // Clones of every definition, in the registry's order (sorted by name as they were added).
    std::vector<std::shared_ptr<MeterReport>> AllReports() const;
    // Stores the definition (a new row, or the row of the same RowID) and keeps a clone of it;
    // the caller's object then carries its RowID. False, with the registry unchanged, when the row
    // could not be written.
    bool SaveReport(MeterReport& report);
    // Removes the definition of the same RowID and deletes its row; nothing for an unknown one.
    void DestroyReport(const MeterReport& report);

    // The outcome of a save or a removal beside the window: empty when it was written, else the
    // engine's reason.
    using Outcome = std::function<void(const QString& failure)>;
    // The window's save: a clone of `report` is stored on the database's write lane, after what
    // was handed in before, so the calling thread neither writes nor waits for the database. The
    // new definition of a stored report is the registry's at once (AllReports shows it, the
    // schedule runs it); a new report joins the registry once its row is written. `done` comes
    // on the main thread unless `context` has gone by then; when stored, `report` (while it
    // lives) carries its RowID. Refused, the registry holds again what was last stored.
    void SaveReportAsync(const std::shared_ptr<MeterReport>& report, Outcome done = {},
                         QObject* context = nullptr);
    // The window's removal: the definition leaves the registry at once and its row is deleted on
    // the write lane; refused, the definition comes back. `done` as for SaveReportAsync (empty
    // text at once, posted, for a report the registry does not hold).
    void DestroyReportAsync(const MeterReport& report, Outcome done = {}, QObject* context = nullptr);
    // Destroys every definition of the meter with this number.
    void RemoveReportsForMeter(qint64 meterNumber);
    // Reads the stored definitions again when their rows may have changed since they were read
    // (each keeps its place; a definition whose save or removal is under way stays as shown).
    // What the main thread may call after a meter's renumbering or removal, and before it lists
    // the definitions.
    void Refresh();

    void PauseSchedule();
    void ResumeSchedule();
    bool ScheduleRunning() const;
    // The schedule's tick (what the timer calls every minute).
    void ScheduleTimerAction();
    // The quit path: the schedule stops and the runs under way end.
    void Stop();

signals:
    // A definition that cannot be scheduled (a malformed pattern): once per report and pattern.
    void ScheduleProblem(const QString& reportName, const QString& message);

private:
    // A stored report with saves under way: what was last stored, and how many saves are open.
    struct OpenSaves {
        std::shared_ptr<MeterReport> stored;
        int count = 0;
    };
    // The registry's side of a save's outcome (main thread): `shown` is the entry it put in place
    // (none for a new report), `saved` the copy that the lane wrote or tried to write.
    void SaveEnded(qint64 rowId, const std::shared_ptr<MeterReport>& shown,
                   const std::shared_ptr<MeterReport>& saved, bool stored);
    void SortReports();
    // The first minute in [first, last] (UTC, whole minutes) at which `report` is due; null when none.
    QDateTime DueMinute(MeterReport& report, const QDateTime& first, const QDateTime& last);
    // Posts "NotificationReportNotRun" once per report and address when the recipients of a
    // scheduled e-mail report are refused: the report is then never due.
    void TellIfRecipientRefused(MeterReport& report);

    storage::LumoDatabase& mDatabase;
    const core::Clock& mClock;
    RunStarter mStart;
    std::vector<std::shared_ptr<MeterReport>> CachedReports;
    core::ClockTimer* ScheduleRunner;
    QDateTime mLastCheckedMinute;            // UTC; invalid until the schedule first runs
    QHash<qint64, QDateTime> mLastRunMinute; // RowID -> the last minute a run was started for
    QSet<QString> mToldProblems;
    QSet<QString> mToldRecipients;
    QHash<qint64, OpenSaves> mOpenSaves; // RowID -> the saves of a stored report under way
    QSet<qint64> mRemoving;              // RowIDs whose removal is under way
    // The stamp the cached rows were read at; none: read them again at the next look.
    std::optional<storage::LumoDatabase::TriggerStamp> mLoadedStamp;
    bool mRead = false; // the rows have been read once
};

} // namespace lumo::events
