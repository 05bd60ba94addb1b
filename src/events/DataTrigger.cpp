/*
 * Keeps a trigger's settings with its rules, actions and run state, and moves them between memory
 * and three database tables. Loading joins trigger, rule and action rows by trigger row Id and
 * drops incomplete triggers. Saving writes the trigger first, then its children, in one
 * transaction, and puts the row Ids back when that fails. SaveRunState writes the run state alone
 * and skips the write when mStored shows the row already holds it. CopyToSave and AdoptSaved let a
 * copy be saved while the live trigger takes over the Ids afterwards. Row Id 0 means not yet
 * stored.
 */
#include "events/DataTrigger.h"

#include "core/notify/NotificationCenter.h"
#include "core/notify/NotificationNames.h"
#include "core/util/Clock.h"
#include "core/util/DateExtensions.h"
#include "core/util/RuntimeException.h"
#include "core/util/StringUtils.h"
#include "events/HistoryManager.h"
#include "events/TriggerNumbers.h"
#include "events/actions/LeakDetector.h"
#include "meters/Meter.h"
#include "protocol/CommunicationProtocol.h"
#include "readings/MeterLookup.h"
#include "storage/LumoDatabase.h"
#include "storage/MeterReference.h"
#include "storage/PersistentDatabase.h"

#include <QHash>

#include <atomic>
#include <mutex>

namespace lumo::events {

using storage::PersistentDatabase;
using storage::RecordSet;

namespace {

// Numbers trigger objects within this process, starting at 1 and unrelated to row Ids. Copies get
// a new number too, because the copying constructor delegates to the default one.
std::atomic<qint64> gNextIDCode{0};

std::mutex gLastErrorMutex;
// Hands out the one map that all triggers share, keyed by meter Id. It does not lock, so a caller
// must hold gLastErrorMutex for as long as it uses the reference.
QHash<qint64, std::pair<qint64, double>>& LastErrors()
{
    static QHash<qint64, std::pair<qint64, double>> runs;
    return runs;
}

// The database as the leak detectors' cache tells one from another: its file and the opening
// of its connection.
QString DatabaseIdentity(const PersistentDatabase& db)
{
    return db.DatabaseFile() + QLatin1Char('\n') + QString::number(db.Openings());
}

// The text form of the hold-off end, empty when there is none. StoredState keeps this text, so
// comparing run states compares what the row would hold and not the exact QDateTime.
QString IgnoreUntilText(const std::optional<QDateTime>& end)
{
    return end ? core::DateExtensions::SQLDateTimeWithOffset(*end) : QString();
}

}  // namespace

// ---- environment ----------------------------------------------------------------------------

const core::Clock& TriggerEnvironment::Clock() const
{
    return clock ? *clock : core::Clock::System();
}

std::shared_ptr<const TriggerEnvironment> TriggerEnvironment::Default()
{
    // Built once on first use and shared by the triggers that have no environment of their own.
    static const auto environment = std::make_shared<const TriggerEnvironment>();
    return environment;
}

// ---- construction ---------------------------------------------------------------------------

DataTrigger::DataTrigger() : IDCode(++gNextIDCode), mEnvironment(TriggerEnvironment::Default())
{
    SetLeakDetectionText(QString());
}

// Copies the settings, the fulfilled flag and the hold-off, and makes new rule and action objects,
// so editing the copy's children leaves the source's alone. periodCount and mStored are not copied
// here; CopyToSave adds them. A new setting has to be added to this list as well as to the record
// methods.
DataTrigger::DataTrigger(const DataTrigger& source, bool keepIds) : DataTrigger()
{
    Enabled = source.Enabled;
    MatchAllCriteria = source.MatchAllCriteria;
    Name = source.Name;
    NumberOfReads = source.NumberOfReads;
    PeriodType = source.PeriodType;
    PeriodHours = source.PeriodHours;
    MeterNumber = source.MeterNumber;
    IgnoreDuration = source.IgnoreDuration;
    RestartTrigger = source.RestartTrigger;
    Schedule = source.Schedule;
    TriggerType = source.TriggerType;
    EDTriggerTime = source.EDTriggerTime;
    mFulfilled = source.mFulfilled;
    EDErrors = source.EDErrors;
    mLeakText = source.mLeakText;
    // Asking the source builds its detector if it has none yet. The copy gets a detector of its
    // own instead of sharing that one.
    mLeakDetection = std::make_shared<LeakDetector>(*source.LeakDetection());
    mIgnoreUntil = source.mIgnoreUntil;
    mEnvironment = source.mEnvironment;
    // Without keepIds the copy claims no stored row, so saving it does not overwrite the source's
    // row.
    if (keepIds) {
        mRowID = source.mRowID;
        mDatabase = source.mDatabase;
    }
    for (const auto& rule : source.Criteria)
        Criteria.push_back(std::make_shared<DataTriggerCriteria>(*rule, keepIds));
    for (const auto& action : source.mActions)
        AppendAction(std::make_shared<DataTriggerAction>(*action, keepIds));
}

DataTrigger::~DataTrigger() = default;

void DataTrigger::SetEnvironment(std::shared_ptr<const TriggerEnvironment> environment)
{
    // Null goes back to the default environment, which keeps mEnvironment non-null; Clock()
    // dereferences it without a check.
    mEnvironment = environment ? std::move(environment) : TriggerEnvironment::Default();
}

const core::Clock& DataTrigger::Clock() const
{
    return mEnvironment->Clock();
}

QString DataTrigger::LeakDetectionText() const
{
    // The text comes from the detector and not from mLeakText, so a save stores what the detector
    // itself reports.
    return LeakDetection()->ToText();
}

void DataTrigger::SetLeakDetectionText(const QString& text)
{
    // Only the text is kept; dropping the detector makes LeakDetection() build a new one at its
    // next use.
    mLeakText = text;
    mLeakDetection.reset();
}

const std::shared_ptr<LeakDetector>& DataTrigger::LeakDetection() const
{
    // Built late on purpose of order: FromText needs mRowID and mDatabase, and the loaders set
    // mDatabase only after FromRecordSet has supplied the text. Calling this between those two
    // steps would fix the detector to the earlier identity.
    if (!mLeakDetection)
        mLeakDetection = LeakDetector::FromText(mLeakText, mRowID, mDatabase);
    return mLeakDetection;
}

// ---- description and checks -----------------------------------------------------------------

QString DataTrigger::HumanString() const
{
    switch (TriggerType) {
    case Rules: {
        QStringList rules;
        for (const auto& rule : Criteria)
            rules << rule->HumanString();
        // Two rules with MatchAllCriteria set and NumberOfReads 3 read as "first and second for 3
        // reads". A PeriodType other than 0 is described in hours.
        QString text = rules.join(MatchAllCriteria ? QStringLiteral(" and ") : QStringLiteral(" or "));
        if (PeriodType == 0)
            text += QStringLiteral(" for %1 reads").arg(NumberOfReads);
        else
            text += QStringLiteral(" for all reads in the last ") +
                    core::StringUtils::DoubleToString(PeriodHours, -2, false) + QStringLiteral(" hours");
        return text;
    }
    case Leak:
        return LeakDetection()->HumanString();
    case CommunicationErrors: {
        const auto meter = Meter();
        QStringList lines;
        for (qint64 error : EDErrors)
            lines << protocol::CommunicationProtocol::ErrorMessage(error, meter.get());
        return QStringLiteral("Triggered by error/s: \n") + lines.join(QLatin1Char('\n'));
    }
    default:
        return {};
    }
}

// Tells whether the trigger is complete enough to store: its meter must be found, the part
// belonging to its type must be filled in, and it must have an action. An unknown type, or a
// PeriodType other than 0 or 1 in a rules trigger, is refused.
bool DataTrigger::ReadyToSave() const
{
    if (!Meter())
        return false;
    bool complete = false;
    switch (TriggerType) {
    case Rules:
        complete = !Criteria.empty() &&
                   ((PeriodType == 0 && NumberOfReads >= 1) || (PeriodType == 1 && PeriodHours > 0));
        break;
    case Leak:
        complete = true;
        break;
    case CommunicationErrors:
        complete = EDTriggerTime > 0 && !EDErrors.isEmpty();
        break;
    default:
        break;
    }
    return complete && ActionsUbound() >= 0;
}

std::shared_ptr<meters::Meter> DataTrigger::Meter() const
{
    // Gives null when no lookup is installed, so callers must be ready for a trigger without a
    // meter.
    const auto lookup = readings::InstalledMeterLookup();
    return lookup ? lookup->ReturnMeterByMeterNumber(MeterNumber) : nullptr;
}

int DataTrigger::Operator_Compare(const DataTrigger* other) const
{
    // A trigger ranks above null. The rest is decided by row Id alone, so two triggers not yet
    // stored, both with Id 0, compare as equal.
    if (!other)
        return 1;
    return mRowID > other->mRowID ? 1 : mRowID < other->mRowID ? -1 : 0;
}

// ---- actions and hold-off -------------------------------------------------------------------

const std::shared_ptr<DataTriggerAction>& DataTrigger::Action(qint64 index) const
{
    if (index < 0 || index > ActionsUbound())
        throw core::OutOfBoundsException(QStringLiteral("No action at index %1").arg(index));
    return mActions[std::size_t(index)];
}

void DataTrigger::AppendAction(std::shared_ptr<DataTriggerAction> action)
{
    mActions.push_back(std::move(action));
}

// Takes the action out of memory only. Its row stays until the next Save, where DeleteOrphans
// removes rows whose Ids are no longer in the list.
void DataTrigger::RemoveAction(qint64 index)
{
    if (index < 0 || index > ActionsUbound())
        throw core::OutOfBoundsException(QStringLiteral("No action at index %1").arg(index));
    mActions.erase(mActions.begin() + index);
}

bool DataTrigger::Ignored() const
{
    // The comparison is strict, so the hold-off is already over at its exact end. Without an end
    // the trigger is not ignored.
    return mIgnoreUntil && *mIgnoreUntil > Clock().Now();
}

void DataTrigger::ClearIgnore()
{
    // The fulfilled flag goes with the hold-off. Both changes stay in memory until SaveRunState or
    // Save writes them.
    mIgnoreUntil.reset();
    mFulfilled = false;
}

// ---- communication-error settings -----------------------------------------------------------

QString DataTrigger::ErrorDetection() const
{
    QStringList fields{PlainNumber(EDTriggerTime, 6)};
    for (qint64 error : EDErrors)
        fields << QString::number(error);
    return fields.join(QLatin1Char(','));
}

void DataTrigger::SetErrorDetection(const QString& text)
{
    // The first field is the time and the rest are error codes: "5,3,12" gives EDTriggerTime 5 and
    // EDErrors 3 and 12. Empty text counts as "5", a time with no codes, which ReadyToSave refuses
    // for a communication-error trigger.
    const QStringList fields = (text.isEmpty() ? QStringLiteral("5") : text).split(QLatin1Char(','));
    EDTriggerTime = LeadingNumber(fields.first());
    EDErrors.clear();
    for (qsizetype i = 1; i < fields.size(); ++i)
        EDErrors << LeadingInteger(fields[i]);
}

std::pair<qint64, double> DataTrigger::LastError(qint64 meterId)
{
    std::lock_guard lock(gLastErrorMutex);
    // A meter without an entry gives 0 and 0.0, so a caller cannot tell it from a stored pair of
    // zeros.
    return LastErrors().value(meterId, {0, 0.0});
}

void DataTrigger::SetLastError(qint64 meterId, std::pair<qint64, double> run)
{
    std::lock_guard lock(gLastErrorMutex);
    LastErrors().insert(meterId, run);
}

void DataTrigger::ClearLastErrors()
{
    std::lock_guard lock(gLastErrorMutex);
    LastErrors().clear();
}

// ---- stored record --------------------------------------------------------------------------

storage::DatabaseRecord DataTrigger::ToDatabaseRecord() const
{
    storage::DatabaseRecord record;
    record.Column(QStringLiteral("Name"), Name);
    record.BooleanColumn(QStringLiteral("MatchAllCriteria"), MatchAllCriteria);
    record.BooleanColumn(QStringLiteral("Enabled"), Enabled);
    record.IntegerColumn(QStringLiteral("Period"), NumberOfReads);
    record.IntegerColumn(QStringLiteral("PeriodType"), PeriodType);
    record.DoubleColumn(QStringLiteral("PeriodHours"), PeriodHours);
    record.BooleanColumn(QStringLiteral("Fulfilled"), mFulfilled);
    record.SetColumn(QStringLiteral("MeterNumber"), storage::MeterNumberReference(MeterNumber));
    record.IntegerColumn(QStringLiteral("IgnoreDuration"), IgnoreDuration);
    // The column is left out when there is no hold-off. That is enough for a new row, but an
    // existing one needs the explicit null that PersistentObjectInterface_UpdateRecordSet writes.
    if (mIgnoreUntil)
        record.Column(QStringLiteral("IgnoreUntil"), IgnoreUntilText(mIgnoreUntil));
    record.Column(QStringLiteral("Schedule"), Schedule);
    record.IntegerColumn(QStringLiteral("RestartTrigger"), RestartTrigger);
    record.IntegerColumn(QStringLiteral("PeriodCount"), periodCount);
    record.IntegerColumn(QStringLiteral("TriggerType"), TriggerType);
    record.Column(QStringLiteral("LeakDetection"), LeakDetectionText());
    record.Column(QStringLiteral("ErrorDetection"), ErrorDetection());
    return record;
}

void DataTrigger::PersistentObjectInterface_UpdateRecordSet(RecordSet& recordSet) const
{
    const storage::DatabaseRecord record = ToDatabaseRecord();
    for (const auto& [column, value] : record.Columns())
        recordSet.SetField(column, value);
    // Without this, a row whose hold-off has been cleared would keep its old end and be ignored
    // again after the next load.
    if (!mIgnoreUntil)
        recordSet.SetField(QStringLiteral("IgnoreUntil"), QVariant());
}

void DataTrigger::FromRecordSet(const RecordSet& rs)
{
    mRowID = rs.IntegerValue(QStringLiteral("ID"));
    Name = rs.StringValue(QStringLiteral("Name"));
    MatchAllCriteria = rs.BooleanValue(QStringLiteral("MatchAllCriteria"));
    Enabled = rs.BooleanValue(QStringLiteral("Enabled"));
    NumberOfReads = rs.IntegerValue(QStringLiteral("Period"));
    PeriodType = rs.IntegerValue(QStringLiteral("PeriodType"));
    PeriodHours = rs.DoubleValue(QStringLiteral("PeriodHours"));
    mFulfilled = rs.BooleanValue(QStringLiteral("Fulfilled"));
    MeterNumber = rs.IntegerValue(QStringLiteral("MeterNumber"));
    IgnoreDuration = rs.IntegerValue(QStringLiteral("IgnoreDuration"));
    const QVariant until = rs.Field(QStringLiteral("IgnoreUntil"));
    mIgnoreUntil = until.isNull() ? std::nullopt : core::DateExtensions::ParseSQLDateTime(until.toString());
    Schedule = rs.StringValue(QStringLiteral("Schedule"));
    RestartTrigger = rs.IntegerValue(QStringLiteral("RestartTrigger"));
    periodCount = rs.IntegerValue(QStringLiteral("PeriodCount"));
    TriggerType = rs.IntegerValue(QStringLiteral("TriggerType"));
    SetLeakDetectionText(rs.StringValue(QStringLiteral("LeakDetection")));
    SetErrorDetection(rs.StringValue(QStringLiteral("ErrorDetection")));
    // Remembers the run state as just read, so a SaveRunState with nothing changed since writes
    // nothing.
    mStored = StoredState{mFulfilled, periodCount, IgnoreUntilText(mIgnoreUntil)};
}

// ---- loading and saving ---------------------------------------------------------------------

namespace {

// Rules and actions of a set of triggers, by trigger row Id, in the database's row order.
template <class Child>
QHash<qint64, std::vector<std::shared_ptr<Child>>> ChildrenByTrigger(const storage::RecordSetPtr& rows)
{
    QHash<qint64, std::vector<std::shared_ptr<Child>>> children;
    if (!rows)
        return children;
    for (rows->MoveFirst(); !rows->AtEOF(); rows->MoveNext()) {
        auto child = std::make_shared<Child>();
        child->FromRecordSet(*rows);
        // The Id is read while `child` still owns its object; the move takes place inside
        // push_back.
        children[child->TriggerID()].push_back(std::move(child));
    }
    return children;
}

// Joins the three row sets into whole triggers. A missing trigger set gives an empty result, while
// a missing child set counts as having no rows, which drops the triggers that need those rows.
std::vector<std::shared_ptr<DataTrigger>> Assemble(const storage::RecordSetPtr& triggerRows,
                                                   const storage::RecordSetPtr& ruleRows,
                                                   const storage::RecordSetPtr& actionRows)
{
    std::vector<std::shared_ptr<DataTrigger>> triggers;
    if (!triggerRows)
        return triggers;
    auto rules = ChildrenByTrigger<DataTriggerCriteria>(ruleRows);
    auto actions = ChildrenByTrigger<DataTriggerAction>(actionRows);
    for (triggerRows->MoveFirst(); !triggerRows->AtEOF(); triggerRows->MoveNext()) {
        auto trigger = std::make_shared<DataTrigger>();
        trigger->FromRecordSet(*triggerRows);
        const qint64 id = trigger->PersistentObjectInterface_Id();
        // Rules are attached to this type alone. The other types are loaded with empty Criteria,
        // so a later Save of one deletes rule rows still stored under its Id.
        if (trigger->TriggerType == DataTrigger::Rules) {
            if (rules.value(id).empty())
                continue;  // a rules trigger without rules is never loaded
            trigger->Criteria = rules.value(id);
        }
        const auto ownActions = actions.value(id);
        if (ownActions.empty())
            continue;  // nor is a trigger without actions
        for (const auto& action : ownActions) {
            // The action's MeterNumber is set from its trigger here, after its own row has been
            // read.
            action->MeterNumber = trigger->MeterNumber;
            trigger->AppendAction(action);
        }
        triggers.push_back(std::move(trigger));
    }
    return triggers;
}

}  // namespace

std::shared_ptr<DataTrigger> DataTrigger::Load(PersistentDatabase& db, qint64 id)
{
    // Held across the three selects, so that the trigger and its children are read together. The
    // result is null for an unknown Id and also when Assemble drops the trigger as incomplete.
    storage::ExclusiveAccess access(db, QStringLiteral("DataTrigger.Load"));
    const auto triggers =
        Assemble(db.SQLSelect(QStringLiteral("SELECT * FROM DataTriggers WHERE ID = ?;"), {id}),
                 db.SQLSelect(QStringLiteral("SELECT * FROM DataTriggerCriteria WHERE TriggerID = ?;"), {id}),
                 db.SQLSelect(QStringLiteral("SELECT * FROM DataTriggerActions WHERE TriggerID = ?;"), {id}));
    if (triggers.empty())
        return nullptr;
    triggers.front()->mDatabase = DatabaseIdentity(db);
    return triggers.front();
}

std::vector<std::shared_ptr<DataTrigger>> DataTrigger::LoadForMeter(PersistentDatabase& db, qint64 meterNumber,
                                                                    const QList<qint64>& types, bool* complete)
{
    QString filter;
    QVariantList values{meterNumber};
    if (!types.isEmpty()) {
        QStringList marks;
        // Two types give "AND TriggerType IN (?,?)" with the meter number and both types as
        // values. No types means no filter.
        for (qint64 type : types) {
            marks << QStringLiteral("?");
            values << type;
        }
        filter = QStringLiteral(" AND TriggerType IN (") + marks.join(QLatin1Char(',')) + QStringLiteral(")");
    }
    storage::ExclusiveAccess access(db, QStringLiteral("DataTrigger.LoadForMeter"));
    const auto triggerRows =
        db.SQLSelect(QStringLiteral("SELECT * FROM DataTriggers WHERE MeterNumber = ?") + filter + QStringLiteral(";"),
                     values);
    // The children are chosen by the same condition as their triggers, so the same list of values
    // fits the placeholders in all three statements.
    const QString children = QStringLiteral(
        " WHERE TriggerID IN (SELECT ID FROM DataTriggers WHERE MeterNumber = ?%1);").arg(filter);
    const auto ruleRows = db.SQLSelect(QStringLiteral("SELECT * FROM DataTriggerCriteria") + children, values);
    const auto actionRows = db.SQLSelect(QStringLiteral("SELECT * FROM DataTriggerActions") + children, values);
    // Lets the caller tell a failed read from a meter that has no triggers, as both may return an
    // empty list. Triggers dropped by Assemble do not make it false.
    if (complete)
        *complete = triggerRows && ruleRows && actionRows;
    auto triggers = Assemble(triggerRows, ruleRows, actionRows);
    for (const auto& trigger : triggers)
        trigger->mDatabase = DatabaseIdentity(db);
    return triggers;
}

bool DataTrigger::DeleteOrphans(PersistentDatabase& db, const QString& tableName, const std::vector<qint64>& keep)
{
    // Only the placeholders can be bound as values; the table name cannot, so it is quoted as an
    // identifier.
    QString sql = QStringLiteral("DELETE FROM ") + PersistentDatabase::QuoteIdentifier(tableName) +
                  QStringLiteral(" WHERE TriggerID = ?");
    QVariantList values{mRowID};
    // With nothing to keep, the extra condition is left out and all of this trigger's rows in the
    // table go. Keeping Ids 4 and 9 adds "AND ID NOT IN (?,?)".
    if (!keep.empty()) {
        QStringList marks;
        for (qint64 id : keep) {
            marks << QStringLiteral("?");
            values << id;
        }
        sql += QStringLiteral(" AND ID NOT IN (") + marks.join(QLatin1Char(',')) + QStringLiteral(")");
    }
    db.SQLExecute(sql, values);
    return !db.Error();
}

// Writes the trigger and its children as one unit: removed children are deleted, then the trigger
// is saved, then each child under the trigger's Id. The first failing step stops the rest, and
// `failure`, when given, receives its reason.
bool DataTrigger::Save(PersistentDatabase* db, QString* failure)
{
    if (!db)
        db = storage::LumoDatabase::GetInstance(true);
    // Row Ids handed out by a save that is then rolled back must not stay behind: the objects
    // would claim rows that do not exist.
    const qint64 ownId = mRowID;
    // Plain pointers are enough here, as Criteria and mActions own the children until the method
    // returns.
    std::vector<std::pair<storage::PersistentObjectInterface*, qint64>> childIds;
    for (const auto& rule : Criteria)
        childIds.emplace_back(rule.get(), rule->PersistentObjectInterface_Id());
    for (const auto& action : mActions)
        childIds.emplace_back(action.get(), action->PersistentObjectInterface_Id());
    const auto restore = [&] {
        mRowID = ownId;
        for (auto& [child, id] : childIds)
            child->SetPersistentObjectInterface_Id(id);
    };

    storage::ExclusiveAccess access(*db, QStringLiteral("DataTrigger.Save"));
    // Declared after `access`, so it is destroyed first and the transaction has ended before the
    // exclusive access is given up.
    storage::TransactionScope transaction(*db, storage::TransactionScope::Kind::Writing);
    // The first refusal's reason, taken before the rollback can give the connection another one.
    QString reason;
    const auto held = [&](bool stepOk) {
        if (!stepOk && reason.isEmpty())
            reason = db->Error() ? db->ErrorMessage() : QString();
        return stepOk;
    };
    bool ok = true;
    // Only a trigger with a row can have stored children to remove. Children with Id 0 are new and
    // are left out of the lists; their rows are added after the deletion, which therefore cannot
    // touch them.
    if (mRowID != 0) {
        std::vector<qint64> rules, actions;
        for (const auto& rule : Criteria)
            if (rule->PersistentObjectInterface_Id() != 0)
                rules.push_back(rule->PersistentObjectInterface_Id());
        for (const auto& action : mActions)
            if (action->PersistentObjectInterface_Id() != 0)
                actions.push_back(action->PersistentObjectInterface_Id());
        ok = ok && held(DeleteOrphans(*db, QStringLiteral("DataTriggerCriteria"), rules)) &&
             held(DeleteOrphans(*db, QStringLiteral("DataTriggerActions"), actions));
    }
    if (ok) {
        db->SavePersistentObject(this);
        // The Id is checked along with the error, because the children are about to be stored
        // under it and 0 would leave them without a trigger.
        ok = held(!db->Error() && mRowID != 0);
    }
    for (const auto& rule : Criteria) {
        if (!ok)
            break;
        rule->SetTriggerID(mRowID);
        db->SavePersistentObject(rule.get());
        ok = held(!db->Error());
    }
    for (const auto& action : mActions) {
        if (!ok)
            break;
        action->SetTriggerID(mRowID);
        db->SavePersistentObject(action.get());
        ok = held(!db->Error());
    }
    if (ok) {
        transaction.Commit();
        // The commit can fail as well, and then the Ids are put back just as after a rollback.
        ok = held(!db->Error());
    } else {
        transaction.Rollback();
    }
    if (!ok) {
        restore();
        if (failure)
            *failure = reason.isEmpty() ? QStringLiteral("The database refused the change.") : reason;
        return false;
    }
    // Set only after the commit. Set earlier, a failed save would make SaveRunState believe the
    // row was current and skip a write it needs.
    mStored = StoredState{mFulfilled, periodCount, IgnoreUntilText(mIgnoreUntil)};
    mDatabase = DatabaseIdentity(*db);
    return true;
}

// Makes a copy that can be saved while the live trigger stays untouched, carrying row Ids, run
// state and mStored.
std::shared_ptr<DataTrigger> DataTrigger::CopyToSave() const
{
    auto copy = std::make_shared<DataTrigger>(*this, true);
    copy->periodCount = periodCount;
    copy->mStored = mStored;
    // The children made by the constructor are replaced by copies that also get their source's
    // TriggerID. Their order stays that of the source, which AdoptSaved relies on.
    copy->Criteria.clear();
    for (const auto& rule : Criteria) {
        copy->Criteria.push_back(std::make_shared<DataTriggerCriteria>(*rule, true));
        copy->Criteria.back()->SetTriggerID(rule->TriggerID());
    }
    copy->mActions.clear();
    for (const auto& action : mActions) {
        copy->AppendAction(std::make_shared<DataTriggerAction>(*action, true));
        copy->mActions.back()->SetTriggerID(action->TriggerID());
    }
    return copy;
}

// Takes over the result of saving a copy from CopyToSave. `rules` and `actions` must be the live
// children in the order they had when the copy was made, since they are paired by index. They are
// passed in because this trigger's own lists may differ by now. Settings are not taken from the
// copy.
void DataTrigger::AdoptSaved(const DataTrigger& saved,
                             const std::vector<std::shared_ptr<DataTriggerCriteria>>& rules,
                             const std::vector<std::shared_ptr<DataTriggerAction>>& actions)
{
    mRowID = saved.mRowID;
    // This is the run state the copy wrote, not the one held here. If the live one has changed
    // since, SaveRunStateIsCurrent is false and the next SaveRunState writes it.
    mStored = saved.mStored;
    mDatabase = saved.mDatabase;
    for (size_t i = 0; i < rules.size() && i < saved.Criteria.size(); ++i) {
        rules[i]->SetPersistentObjectInterface_Id(saved.Criteria[i]->PersistentObjectInterface_Id());
        rules[i]->SetTriggerID(mRowID);
    }
    for (size_t i = 0; i < actions.size() && i < saved.mActions.size(); ++i) {
        actions[i]->SetPersistentObjectInterface_Id(saved.mActions[i]->PersistentObjectInterface_Id());
        actions[i]->SetTriggerID(mRowID);
    }
}

bool DataTrigger::SaveRunStateIsCurrent() const
{
    return mRowID != 0 && mStored && mStored->fulfilled == mFulfilled && mStored->periodCount == periodCount &&
           mStored->ignoreUntil == IgnoreUntilText(mIgnoreUntil);
}

bool DataTrigger::SaveRunState(PersistentDatabase& db)
{
    // Without a row there is nothing to update, so the whole trigger is saved instead.
    if (mRowID == 0)
        return Save(&db);
    if (SaveRunStateIsCurrent())
        return true;  // the row holds this already
    // Taken once, so the values written and the values remembered in mStored are the same. The
    // update touches three columns, so other settings changed in memory still need a full Save.
    const StoredState now{mFulfilled, periodCount, IgnoreUntilText(mIgnoreUntil)};
    db.SQLExecute(QStringLiteral("UPDATE DataTriggers SET Fulfilled = ?, PeriodCount = ?, IgnoreUntil = ? WHERE ID = ?;"),
                  {now.fulfilled ? 1 : 0, now.periodCount,
                   now.ignoreUntil.isEmpty() ? QVariant() : QVariant(now.ignoreUntil), mRowID});
    // mStored keeps its old value here, so the next call tries the write again.
    if (db.Error())
        return false;
    mStored = now;
    return true;
}

}  // namespace lumo::events
