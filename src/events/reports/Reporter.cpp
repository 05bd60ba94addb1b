/*
 * Keeps the report definitions in memory in step with their database rows and, at each tick of a
 * timer, starts a run for the definitions that are due. Direct saves and removals touch the
 * database on the calling thread; queued ones change the list, write on the database's write lane
 * and post the outcome back to the main thread. Work still queued is marked in mOpenSaves and
 * mRemoving, which Refresh consults before it replaces or adds an entry. A tick refreshes the
 * list, works out which minutes are unchecked and asks DueMinute about each enabled definition.
 */
#include "events/reports/Reporter.h"

#include "core/notify/NotificationCenter.h"
#include "core/notify/NotificationNames.h"
#include "core/notify/Notifications.h"
#include "core/timers/ClockTimer.h"
#include "core/util/Clock.h"
#include "core/util/RuntimeException.h"
#include "events/Cron.h"
#include "events/reports/MeterReport.h"
#include "events/reports/MeterReportWorker.h"
#include "meters/Meter.h"
#include "storage/LumoDatabase.h"
#include "storage/PersistentDatabase.h"
#include "storage/StorageWorkers.h"

#include <QDebug>
#include <QPointer>

#include <algorithm>

namespace lumo::events {

namespace {

constexpr qint64 kTickMs = 60'000;
// A tick later than this (a computer that slept) checks only the last day's minutes.
constexpr qint64 kLongestCatchUpMinutes = 24 * 60;

QPointer<Reporter> gInstance;

// Cuts a moment down to its whole UTC minute, so 14:07:42 at two hours ahead of UTC becomes
// 12:07:00. The tick compares these values and steps them by 60 seconds, which needs the seconds
// gone.
QDateTime MinuteOf(const QDateTime& moment)
{
    const QDateTime utc = moment.toUTC();
    return QDateTime(utc.date(), QTime(utc.time().hour(), utc.time().minute()), Qt::UTC);
}

} // namespace

Reporter::Reporter(storage::LumoDatabase& database, const core::Clock& clock, RunStarter start,
                   QObject* parent)
    : QObject(parent), mDatabase(database), mClock(clock), mStart(std::move(start)),
      ScheduleRunner(new core::ClockTimer(clock, kTickMs, this))
{
    // The default starter holds the clock by reference, as mClock does, so the clock must outlive
    // this object.
    if (!mStart)
        mStart = [&clock](const MeterReport& report) { MeterReportWorker::Create(report, clock)->Run(true); };
    connect(ScheduleRunner, &core::ClockTimer::Action, this, &Reporter::ScheduleTimerAction);
    Refresh();
    // The pointer turns null by itself when its Reporter is destroyed; one made after that takes
    // the place, while one made beside a living instance does not.
    if (!gInstance)
        gInstance = this;
}

Reporter::~Reporter() = default;

Reporter* Reporter::GetInstance()
{
    return gInstance.data();
}

std::vector<std::shared_ptr<MeterReport>> Reporter::AllReports() const
{
    std::vector<std::shared_ptr<MeterReport>> copies;
    copies.reserve(CachedReports.size());
    for (const auto& report : CachedReports)
        copies.push_back(report->Clone());
    return copies;
}

bool Reporter::SaveReport(MeterReport& report)
{
    for (auto& cached : CachedReports) {
        if (cached->Operator_Compare(&report) == 0) {
            if (!report.Save(mDatabase))
                return false;
            cached = report.Clone(); // keeps its place, even under a new name
            return true;
        }
    }
    // Saved first and cloned after, so that the cached copy carries the RowID that later lookups
    // and the last-run minutes go by.
    if (!report.Save(mDatabase))
        return false;
    CachedReports.push_back(report.Clone());
    SortReports();
    return true;
}

void Reporter::DestroyReport(const MeterReport& report)
{
    std::shared_ptr<MeterReport> found;
    // Walking backwards lets an entry be erased without shifting those still to be visited. The
    // shared pointer in `found` keeps the definition alive for the deletion of its row below.
    for (auto i = qsizetype(CachedReports.size()) - 1; i >= 0; --i) {
        if (CachedReports[std::size_t(i)]->Operator_Compare(&report) == 0) {
            found = CachedReports[std::size_t(i)];
            CachedReports.erase(CachedReports.begin() + i);
        }
    }
    if (found) {
        mLastRunMinute.remove(found->RowID);
        mDatabase.DeletePersistentObject(*found, true);
    }
}

void Reporter::SaveReportAsync(const std::shared_ptr<MeterReport>& report, Outcome done, QObject* context)
{
    if (!report)
        return;
    const qint64 rowId = report->RowID;
    std::shared_ptr<MeterReport> shown;
    if (rowId != 0) {
        for (auto& cached : CachedReports) {
            if (cached->Operator_Compare(report.get()) == 0) {
                // Must be taken before the entry is replaced: the first open save notes what to
                // return to. Say A is stored and B, then C, are saved. If B is written, SaveEnded
                // makes B the fallback; if C then fails, the list goes back to B. If both fail, it
                // goes back to A.
                OpenSaves& open = mOpenSaves[rowId];
                if (open.count++ == 0)
                    open.stored = cached;
                cached = report->Clone(); // keeps its place, even under a new name
                shown = cached;
                break;
            }
        }
    }
    // A second clone, apart from the one shown in the list: the lane's thread works on this one
    // while the main thread goes on using the other.
    std::shared_ptr<MeterReport> copy = report->Clone();
    storage::PersistentDatabase* database = &mDatabase;
    // Held weakly, so a queued save does not keep the caller's report alive; it is given its row
    // only if it still exists at the end.
    std::weak_ptr<MeterReport> original = report;
    QPointer<Reporter> self(this);
    QPointer<QObject> guard(context);
    // A null `guard` may mean that no context was given or that it has been destroyed. This flag
    // tells the two apart: without a context the outcome is still delivered.
    const bool guarded = context != nullptr;
    storage::StorageWorkers::RunInOrder(
        mDatabase.WriteLane(), [=, copy = std::move(copy), done = std::move(done)]() mutable {
            QString failure;
            const bool stored = copy->Save(*database, &failure);
            // The list, the caller's report and `done` belong to the main thread, so the lane
            // hands over its result instead of touching them.
            storage::StorageWorkers::PostToMain([=, copy = std::move(copy), done = std::move(done)] {
                if (self)
                    self->SaveEnded(rowId, shown, copy, stored);
                if (const auto kept = original.lock(); kept && stored)
                    kept->AdoptRowOf(*copy);
                if (done && (!guarded || guard))
                    done(stored ? QString() : failure);
            });
        });
}

void Reporter::SaveEnded(qint64 rowId, const std::shared_ptr<MeterReport>& shown,
                         const std::shared_ptr<MeterReport>& saved, bool stored)
{
    if (rowId == 0 || !shown) {
        // A new report (or one the registry did not hold) joins once its row is written, unless
        // a reading of the rows has brought it already.
        if (stored) {
            // Looked up by RowID, because a Refresh between the write and this call may have
            // loaded the same row; adding it blindly would list the report twice.
            const auto held = std::find_if(CachedReports.begin(), CachedReports.end(),
                                           [&](const auto& cached) { return cached->RowID == saved->RowID; });
            if (held != CachedReports.end()) {
                *held = saved->Clone();
            } else {
                CachedReports.push_back(saved->Clone());
                SortReports();
            }
        }
        return;
    }
    auto open = mOpenSaves.find(rowId);
    if (open == mOpenSaves.end())
        return;
    // `shown` is the very object in the list unless a later save has replaced it, so these changes
    // appear there at once. It also becomes the fallback for the saves still open.
    if (stored) {
        // As written: the number its meter has now, should the meter have been renumbered.
        shown->MeterNumber = saved->MeterNumber;
        shown->AdoptRowOf(*saved);
        open->stored = shown;
    } else {
        // A later save of the report, still under way, decides what is shown; else the last
        // stored definition comes back (unless the report was removed meanwhile).
        for (auto& cached : CachedReports)
            if (cached == shown)
                cached = open->stored;
    }
    // With the last open save ended the mark goes, and Refresh takes this report from its row
    // again.
    if (--open->count == 0)
        mOpenSaves.erase(open);
}

void Reporter::DestroyReportAsync(const MeterReport& report, Outcome done, QObject* context)
{
    QPointer<QObject> guard(context);
    const bool guarded = context != nullptr;
    std::shared_ptr<MeterReport> found;
    for (auto i = qsizetype(CachedReports.size()) - 1; i >= 0; --i) {
        if (CachedReports[std::size_t(i)]->Operator_Compare(&report) == 0) {
            found = CachedReports[std::size_t(i)];
            CachedReports.erase(CachedReports.begin() + i);
        }
    }
    if (!found) {
        // Posted rather than called directly, so the caller gets its answer after this function
        // has returned, as it does when a row is deleted.
        if (done)
            storage::StorageWorkers::PostToMain([done = std::move(done), guard, guarded] {
                if (!guarded || guard)
                    done(QString());
            });
        return;
    }
    mLastRunMinute.remove(found->RowID);
    // The row exists until the lane has deleted it; without this mark a Refresh in between would
    // list the report again.
    mRemoving.insert(found->RowID);
    std::shared_ptr<MeterReport> doomed = found->Clone();
    storage::PersistentDatabase* database = &mDatabase;
    QPointer<Reporter> self(this);
    storage::StorageWorkers::RunInOrder(
        mDatabase.WriteLane(), [=, doomed = std::move(doomed), done = std::move(done)]() mutable {
            QString failure;
            {
                // Access is taken before the transaction opens and, as locals are destroyed in
                // reverse, is released after the transaction's scope has ended.
                storage::ExclusiveAccess access(*database, QStringLiteral("Reporter.DestroyReport"));
                storage::TransactionScope transaction(*database, storage::TransactionScope::Kind::Writing);
                database->DeletePersistentObject(*doomed, false);
                if (database->Error()) {
                    failure = database->ErrorMessage();
                    transaction.Rollback();
                } else {
                    transaction.Commit();
                    // Asked again after the commit, since the deletion can succeed and the commit
                    // still fail.
                    if (database->Error())
                        failure = database->ErrorMessage();
                }
            }
            if (!failure.isEmpty())
                qWarning().noquote() << "The report" << doomed->Name << "could not be deleted:" << failure;
            storage::StorageWorkers::PostToMain([=, done = std::move(done)] {
                // Cleared whatever the outcome: after a refusal the row is a normal one again and
                // Refresh may list it.
                if (self)
                    self->mRemoving.remove(found->RowID);
                if (self && !failure.isEmpty()) {
                    // The row stays, and so does the report.
                    const bool held =
                        std::any_of(self->CachedReports.begin(), self->CachedReports.end(),
                                    [&](const auto& cached) { return cached->RowID == found->RowID; });
                    // An entry with this RowID may have joined meanwhile, for instance through a
                    // save that ended, and must not be doubled.
                    if (!held) {
                        self->CachedReports.push_back(found);
                        self->SortReports();
                    }
                }
                if (done && (!guarded || guard))
                    done(failure);
            });
        });
}

void Reporter::RemoveReportsForMeter(qint64 meterNumber)
{
    // Collected first, because DestroyReport erases from CachedReports and would invalidate a loop
    // running over it.
    std::vector<std::shared_ptr<MeterReport>> doomed;
    for (const auto& report : CachedReports)
        if (report->MeterNumber == meterNumber)
            doomed.push_back(report);
    for (const auto& report : doomed)
        DestroyReport(*report);
}

void Reporter::Refresh()
{
    // The stamp first: a change that lands while the rows are read makes the next look read them again.
    const auto stamp = mDatabase.ReportChangeStamp();
    // Both stamps must be present and equal to skip the reading; when the database gives none, the
    // rows are read at every call.
    if (stamp && mLoadedStamp && *stamp == *mLoadedStamp)
        return;
    bool complete = false;
    std::vector<std::shared_ptr<MeterReport>> loaded = MeterReport::LoadAll(mDatabase, &complete);
    if (!complete)
        return; // kept as they are, and read again at the next look
    mLoadedStamp = stamp;
    // Rows are struck off as cached entries claim them, so what remains is new. With 3, 7 and 9
    // cached and rows 3, 9 and 12 loaded, 3 and 9 are replaced in place, 7 is dropped and 12 is
    // left to be added.
    QHash<qint64, std::shared_ptr<MeterReport>> rows;
    for (auto& report : loaded)
        rows.insert(report->RowID, report);
    std::vector<std::shared_ptr<MeterReport>> kept;
    for (const auto& cached : CachedReports) {
        const auto row = rows.find(cached->RowID);
        if (mOpenSaves.contains(cached->RowID)) {
            // Its save decides; the rows are read again once it has ended.
            kept.push_back(cached);
            // Forgetting the stamp forces another reading at the next call, even if the change
            // count stands still.
            mLoadedStamp.reset();
        } else if (row != rows.end()) {
            kept.push_back(*row);
        } else {
            mLastRunMinute.remove(cached->RowID); // gone: with its meter, or by another writer
        }
        // Struck off for an entry with an open save too, otherwise the loop below would add it a
        // second time.
        if (row != rows.end())
            rows.erase(row);
    }
    bool added = false;
    // Goes through `loaded` and not the hash, which has no dependable order.
    for (const auto& report : loaded)
        if (rows.contains(report->RowID) && !mRemoving.contains(report->RowID)) {
            kept.push_back(report);
            added = true;
        }
    // The first reading keeps the rows' order; definitions that join later are sorted in.
    const bool first = !mRead;
    mRead = true;
    CachedReports = std::move(kept);
    if (added && !first)
        SortReports();
}

void Reporter::PauseSchedule()
{
    ScheduleRunner->SetMode(core::ClockTimer::Mode::Off);
}

// Setting the last checked minute one back makes the current minute count: resumed at 10:15:30 it
// becomes 10:14, so a tick at 10:16 checks 10:15 and 10:16. A schedule already running is left
// alone, as a reset would drop minutes it has yet to check.
void Reporter::ResumeSchedule()
{
    if (ScheduleRunning())
        return;
    // The minutes while paused are not made up; the current one still counts.
    mLastCheckedMinute = MinuteOf(mClock.Now()).addSecs(-60);
    ScheduleRunner->SetMode(core::ClockTimer::Mode::Multiple);
}

bool Reporter::ScheduleRunning() const
{
    return ScheduleRunner->RunMode() != core::ClockTimer::Mode::Off;
}

void Reporter::Stop()
{
    // Turned off before the wait, so that no further tick adds a run to those being waited for.
    PauseSchedule();
    MeterReportWorker::WaitForRuns();
}

void Reporter::ScheduleTimerAction()
{
    const QDateTime now = MinuteOf(mClock.Now());
    QDateTime first = now;
    // After 10:00, a tick at 10:03 starts from 10:01. The other bound lies 1439 minutes before
    // now, which makes 1440 minutes with the current one included. If the clock stood still or
    // went back, just the current minute is checked.
    if (mLastCheckedMinute.isValid() && mLastCheckedMinute < now)
        first = std::max(mLastCheckedMinute.addSecs(60), now.addSecs(-60 * (kLongestCatchUpMinutes - 1)));
    mLastCheckedMinute = now;
    // Each run is of the definitions as their rows are now.
    Refresh();

    // A run started here never changes the list, but the bound is read anew all the same.
    for (std::size_t i = 0; i < CachedReports.size(); ++i) {
        const std::shared_ptr<MeterReport> report = CachedReports[i];
        if (!report->Enabled)
            continue;
        TellIfRecipientRefused(*report);
        const QDateTime lastRun = mLastRunMinute.value(report->RowID);
        // A report that ran at 10:03 is next checked from 10:04, so a second tick in 10:03 passes
        // it by. If the clock is set back from 10:30 to 10:10, it likewise waits until 10:31.
        const QDateTime from = lastRun.isValid() && lastRun >= first ? lastRun.addSecs(60) : first;
        if (from > now)
            continue;
        QDateTime due;
        try {
            due = DueMinute(*report, from, now);
        } catch (const core::RuntimeException& error) {
            // The pattern is part of the key, so a corrected pattern that is malformed again is
            // told anew.
            const QString key = QString::number(report->RowID) + QLatin1Char('\n') + report->Schedule;
            if (!mToldProblems.contains(key)) {
                mToldProblems.insert(key);
                qWarning().noquote() << "The schedule of report" << report->Name
                                     << "cannot be used:" << error.Message();
                emit ScheduleProblem(report->Name, error.Message());
            }
            continue;
        }
        if (!due.isValid())
            continue;
        // Notes the tick's minute, not the one that matched: a pattern matching 10:01, 10:02 and
        // 10:03 gives one run at a late 10:03 tick, not three.
        mLastRunMinute.insert(report->RowID, now);
        mStart(*report);
    }
}

void Reporter::TellIfRecipientRefused(MeterReport& report)
{
    if (!report.ScheduleEnabled)
        return;
    const QString problem = report.RecipientProblem();
    // Keyed by address as well as report, so a changed address that is refused again is told
    // again.
    const QString key = QString::number(report.RowID) + QLatin1Char('\n') + report.DestinationAddress();
    if (problem.isEmpty() || mToldRecipients.contains(key))
        return;
    // An address an older release accepted: the report stays as stored, and the user learns
    // which one will not run, and why.
    mToldRecipients.insert(key);
    qWarning().noquote() << "The report" << report.Name << "is not run:" << problem;
    core::NotificationCenterSingleton::NotificationManager().Post(
        std::make_shared<core::Notifications::ReportNotRun>(QVariantList{report.Name, problem}));
}

// Returns at the first match, and a null date also stands for a definition that is incomplete,
// unscheduled or without its meter. A core::RuntimeException raised on the way is left to
// ScheduleTimerAction, which reports it and goes on with the next report.
QDateTime Reporter::DueMinute(MeterReport& report, const QDateTime& first, const QDateTime& last)
{
    if (!report.ReadyToSave() || !report.ScheduleEnabled)
        return {};
    const auto meter = report.SelectedMeter();
    if (!meter)
        return {};
    // The offset is asked for at each minute, because a late tick's span may cross a change of the
    // meter's clock.
    for (QDateTime minute = first; minute <= last; minute = minute.addSecs(60))
        if (Cron::TestAt(report.Schedule, meter->GMTOffsetAtDate(minute), minute))
            return minute;
    return {};
}

void Reporter::SortReports()
{
    // Stable, so names equal but for letter case keep their order. A report renamed by a save
    // keeps its old place until a later addition brings the list through here.
    std::stable_sort(CachedReports.begin(), CachedReports.end(), [](const auto& a, const auto& b) {
        return a->Name.compare(b->Name, Qt::CaseInsensitive) < 0;
    });
}

} // namespace lumo::events
