// A report definition as one row of table "Reports".
#include "events/reports/MeterReport.h"

#include "core/util/RuntimeException.h"
#include "core/util/StringUtils.h"
#include "events/actions/ActionHooks.h"
#include "storage/MeterReference.h"
#include "storage/PersistentDatabase.h"

#include <QDebug>
#include <QRegularExpression>

namespace lumo::events {

using Json = nlohmann::ordered_json;

namespace {

const QString kComputerDate = QStringLiteral("Computer Date");
// Dates are local date and time to the second.
const QString kDateForm = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// A null value stands for no date. LoadFromRecSet fills such a gap with a default, so a report
// stored without a SinceDate comes back with one about a year old.
QVariant DateValue(const std::optional<QDateTime>& date)
{
    if (!date || !date->isValid())
        return {};
    return date->toLocalTime().toString(kDateForm);
}

// Text that is no date counts as no date, so one damaged value does not cost the whole row. Import
// is stricter and refuses such a file.
std::optional<QDateTime> ReadDate(const storage::RecordSet& row, const QString& column)
{
    const QVariant value = row.Field(column);
    if (value.isNull())
        return std::nullopt;
    QDateTime date = QDateTime::fromString(value.toString().trimmed(), kDateForm);
    if (!date.isValid())
        return std::nullopt;
    date.setTimeSpec(Qt::LocalTime);
    return date;
}

QStringList SplitNames(const QString& text)
{
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char(','));
}

// Every column of the row but ID and SingleFile, from the report's fields. One table serves
// insert and update.
template <typename Write>
void WriteColumns(const MeterReport& report, const QString& schedule, const QString& destination, Write write)
{
    // The schedule and the destination come in as finished text because the functions that build
    // them are private to the class. A column added here also needs reading in LoadFromRecSet, and
    // an entry in its list of required columns if rows without it are to be refused.
    write(QStringLiteral("SelectedColumns"), report.ColumnNames.join(QLatin1Char(',')));
    write(QStringLiteral("RecordCount"), report.MaximumRecordCount);
    write(QStringLiteral("Name"), report.Name);
    write(QStringLiteral("MeterNumber"), storage::MeterNumberReference(report.MeterNumber));
    write(QStringLiteral("Schedule"), schedule);
    write(QStringLiteral("Action"), qint64(report.Action()));
    write(QStringLiteral("Destination"), destination);
    write(QStringLiteral("OutputFormat"), qint64(report.Format));
    write(QStringLiteral("Enabled"), report.Enabled ? 1 : 0);
    write(QStringLiteral("RecordRange"), report.RecordRange);
    write(QStringLiteral("SinceDate"), DateValue(report.SinceDate));
    write(QStringLiteral("BetweenFromDate"), DateValue(report.BetweenFromDate));
    write(QStringLiteral("BetweenToDate"), DateValue(report.BetweenToDate));
    write(QStringLiteral("SelectedColumnSummaryTypes"),
          core::StringUtils::JoinFromInts(report.ColumnSummaryTypes, QStringLiteral(",")));
    // Empty texts are stored as they are; the "*" mark belongs to the definition file only.
    write(QStringLiteral("SummaryKey"), report.SummaryKey);
    write(QStringLiteral("SummaryBreak"), report.SummaryBreak);
    write(QStringLiteral("SummaryRangeFrom"), report.SummaryRangeFrom);
    write(QStringLiteral("SummaryRangeStep"), report.SummaryRangeStep);
    write(QStringLiteral("IncludeCountColumn"), report.IncludeCountColumn ? 1 : 0);
    write(QStringLiteral("SummaryMaxLines"), report.SummaryMaxLines);
}

}  // namespace

storage::DatabaseRecord MeterReport::ToDatabaseRecord() const
{
    storage::DatabaseRecord record;
    WriteColumns(
        *this, ScheduleEnhanced(), ActionParamsText(),
        [&record](const QString& column, const QVariant& value) { record.SetColumn(column, value); });
    return record;
}

void MeterReport::PersistentObjectInterface_UpdateRecordSet(storage::RecordSet& recordSet) const
{
    WriteColumns(
        *this, ScheduleEnhanced(), ActionParamsText(),
        [&recordSet](const QString& column, const QVariant& value) { recordSet.SetField(column, value); });
}

// The row is taken to have the current layout, and one that lacks a required column throws. Rows
// of the older layout have to go through ConvertPerSchema.
void MeterReport::FromRecordSet(const storage::RecordSet& recordSet)
{
    LoadFromRecSet(recordSet);
}

void MeterReport::ConvertPerSchema(DBSchemaUpdates schema, const storage::RecordSet& recordSet)
{
    if (schema == Legacy)
        LoadFromRecSet_v1908(recordSet);
    else
        LoadFromRecSet(recordSet);
}

// Adding comes before removing repeats, so the date column is present whatever the row held. Both
// row readers call this after giving each name a code, because a repeated name is removed together
// with the code at its position.
void MeterReport::RepairColumns()
{
    if (!ColumnNames.contains(kComputerDate, Qt::CaseInsensitive)) {
        ColumnNames.append(kComputerDate);
        ColumnSummaryTypes.append(1);
    }
    DeleteDuplicateColumns();
}

void MeterReport::LoadFromRecSet(const storage::RecordSet& recordSet)
{
    // A row missing a column of the current layout (other than MeterNumber) is not read as a
    // report with made-up values.
    static const QStringList kRequired{QStringLiteral("ID"),
                                       QStringLiteral("SelectedColumns"),
                                       QStringLiteral("RecordCount"),
                                       QStringLiteral("Name"),
                                       QStringLiteral("Schedule"),
                                       QStringLiteral("Action"),
                                       QStringLiteral("Destination"),
                                       QStringLiteral("OutputFormat"),
                                       QStringLiteral("Enabled"),
                                       QStringLiteral("RecordRange"),
                                       QStringLiteral("SinceDate"),
                                       QStringLiteral("BetweenFromDate"),
                                       QStringLiteral("BetweenToDate"),
                                       QStringLiteral("SelectedColumnSummaryTypes"),
                                       QStringLiteral("SummaryKey"),
                                       QStringLiteral("SummaryBreak"),
                                       QStringLiteral("SummaryRangeFrom"),
                                       QStringLiteral("SummaryRangeStep"),
                                       QStringLiteral("IncludeCountColumn"),
                                       QStringLiteral("SummaryMaxLines")};
    // All columns are checked before the first field is changed, so a refused row leaves the
    // report as it was.
    for (const QString& column : kRequired)
        if (!recordSet.HasColumn(column))
            throw core::UnsupportedFormatException(QStringLiteral("The report row has no column ") + column +
                                                   '.');

    // 1. Reset: the fields of a new report.
    {
        // Resetting first means that nothing of an earlier content survives when a report that was
        // already in use is filled again. The copier leaves ColumnSummaryTypeName alone, hence the
        // separate clear.
        const MeterReport fresh;
        CopyFieldsFrom(fresh);
        ColumnSummaryTypeName.clear();
    }
    // 2-7. Columns and their summary codes, repaired.
    ColumnNames = SplitNames(recordSet.StringValue(QStringLiteral("SelectedColumns")));
    // A code is a bit set, so 5 selects functions 0 and 2, while 0 would select none; codes of
    // zero or less therefore become 1, the first function. Three names with codes "2,0" give 2,1
    // and then, after the padding, 2,1,1.
    ColumnSummaryTypes = core::StringUtils::SplitToInt(
        recordSet.StringValue(QStringLiteral("SelectedColumnSummaryTypes")), QStringLiteral(","));
    for (qint64& code : ColumnSummaryTypes)
        if (code <= 0)
            code = 1;
    while (ColumnSummaryTypes.size() < ColumnNames.size())
        ColumnSummaryTypes.append(1);
    RepairColumns();
    // 8. The plain fields.
    ReadPlainFields(recordSet);
    // The fields from here on are read outside ReadPlainFields because the older layout does not
    // have them.
    RecordRange = recordSet.IntegerValue(QStringLiteral("RecordRange"));
    SinceDate = ReadDate(recordSet, QStringLiteral("SinceDate"));
    BetweenFromDate = ReadDate(recordSet, QStringLiteral("BetweenFromDate"));
    BetweenToDate = ReadDate(recordSet, QStringLiteral("BetweenToDate"));
    SummaryKey = recordSet.StringValue(QStringLiteral("SummaryKey"));
    SummaryBreak = recordSet.StringValue(QStringLiteral("SummaryBreak"));
    SummaryRangeFrom = recordSet.DoubleValue(QStringLiteral("SummaryRangeFrom"));
    SummaryRangeStep = recordSet.DoubleValue(QStringLiteral("SummaryRangeStep"));
    IncludeCountColumn = recordSet.BooleanValue(QStringLiteral("IncludeCountColumn"));
    SummaryMaxLines = recordSet.IntegerValue(QStringLiteral("SummaryMaxLines"));
    // 9. Dates the row does not give.
    const QDateTime now = QDateTime::currentDateTime();
    // 31 536 000 seconds are 365 days of 86 400 seconds. The time of day is dropped, so the
    // default span starts at midnight and, with the end set below, covers whole days up to the
    // last second of today.
    const QDateTime yearAgo(now.addSecs(-31'536'000).date(), QTime(0, 0), Qt::LocalTime);
    if (!SinceDate)
        SinceDate = yearAgo;
    if (!BetweenFromDate)
        BetweenFromDate = yearAgo;
    if (!BetweenToDate)
        BetweenToDate = QDateTime(now.date(), QTime(23, 59, 59), Qt::LocalTime);
    // 10-12.
    ReadDestination(recordSet.StringValue(QStringLiteral("Destination")));
    // The meter and the destination come after the plain fields; the destination needs the action,
    // which decides how an older plain text is understood.
    ReadMeter(recordSet);
}

void MeterReport::LoadFromRecSet_v1908(const storage::RecordSet& recordSet)
{
    // The caller hands in a new report; the fields this layout lacks keep a new report's values.
    ColumnNames = SplitNames(recordSet.StringValue(QStringLiteral("SelectedColumns")));
    // This layout has no summary codes, so each column gets the first function.
    ColumnSummaryTypes.clear();
    for (qsizetype i = 0; i < ColumnNames.size(); ++i)
        ColumnSummaryTypes.append(1);
    RepairColumns();
    ReadPlainFields(recordSet);
    ReadDestination(recordSet.StringValue(QStringLiteral("Destination")));
    ReadMeter(recordSet);
}

void MeterReport::ReadPlainFields(const storage::RecordSet& recordSet)
{
    MaximumRecordCount = recordSet.IntegerValue(QStringLiteral("RecordCount"));
    Name = recordSet.StringValue(QStringLiteral("Name"));
    RowID = recordSet.IntegerValue(QStringLiteral("ID"));
    // The action must be set before ReadDestination runs, which chooses between a recipient and a
    // folder by it.
    SetAction(Actions(recordSet.IntegerValue(QStringLiteral("Action"))));
    Format = Formats(recordSet.IntegerValue(QStringLiteral("OutputFormat")));
    Enabled = recordSet.BooleanValue(QStringLiteral("Enabled"));
    SetScheduleEnhanced(recordSet.StringValue(QStringLiteral("Schedule")));
}

void MeterReport::ReadDestination(const QString& text)
{
    // Only an object is a parameter object: an older plain text may read as another JSON value (a
    // recipient or a folder reference made of digits alone).
    Json parsed;
    // Valid JSON alone is not enough. The folder reference "12345678" parses as a number, so the
    // object test sends it on to the older forms, where it is read as hexadecimal text.
    bool isJson = true;
    try {
        parsed = Json::parse(text.toStdString());
        isJson = parsed.is_object();
    } catch (const Json::parse_error&) {
        isJson = false;
    }
    if (isJson) {
        SetActionParams(&parsed);
    } else if (mAction == Email) {
        // A row written before the parameters were JSON: the bare recipient.
        SetDestinationAddress(text);
    } else if (mAction == File) {
        // ... or the bare folder reference as hexadecimal text.
        static const QRegularExpression hexPairs(QStringLiteral("^([A-F0-9a-f]{2})+$"));
        // Only complete pairs of hexadecimal digits are decoded: "12345678" gives the four bytes
        // 12 34 56 78. A text such as "123", with an odd number of digits, is passed on as its own
        // UTF-8 bytes.
        const QByteArray reference =
            hexPairs.match(text).hasMatch() ? QByteArray::fromHex(text.toLatin1()) : text.toUtf8();
        SetDestinationFolder(preferences::FolderItem::FromReference(reference));
    }
    if (DestinationAddress().trimmed().isEmpty())
        SetDestinationAddress(ActionHooks::ContactAddress());
}

void MeterReport::ReadMeter(const storage::RecordSet& recordSet)
{
    if (recordSet.HasColumn(QStringLiteral("MeterNumber"))) {
        MeterNumber = recordSet.IntegerValue(QStringLiteral("MeterNumber"));
        // Save compares against this number to tell whether the definition still names the meter
        // of its row. The older layout has no such number, so a new report read from it keeps 0
        // and its first Save skips that comparison.
        mStoredMeterNumber = MeterNumber;
        return;
    }
    // A row that names its meters by row Id: the first one.
    const QString first =
        recordSet.StringValue(QStringLiteral("Meters")).section(QLatin1Char(','), 0, 0).trimmed();
    // From "3, 8, 12" only the 3 is used. SetMeterID turns the row Id into that meter's number, or
    // leaves MeterNumber as it is when no meter has the Id.
    if (!first.isEmpty())
        SetMeterID(qint64(first.toDouble()));
}

bool MeterReport::Save(storage::PersistentDatabase& db, QString* failure)
{
    // A row that was not written leaves no trace: no Id of a row that does not exist, and the
    // caller learns of it, in the engine's words.
    const qint64 ownId = RowID;
    const qint64 ownNumber = MeterNumber;
    // Each failure path goes through here, so RowID and MeterNumber are put back whether the
    // failure came before, during or after the write. The caller rolls back first where the
    // transaction is still open.
    const auto refused = [&](const QString& message) {
        RowID = ownId;
        MeterNumber = ownNumber;
        qWarning().noquote() << "The report" << Name << "could not be saved:" << message;
        if (failure)
            *failure =
                message.isEmpty() ? QStringLiteral("The database did not write the report's row.") : message;
        return false;
    };
    // The access is taken before the transaction and, as locals are destroyed in reverse order,
    // given up after it. Reading the row's number and writing the row thus happen under one hold
    // on the database.
    storage::ExclusiveAccess access(db, QStringLiteral("MeterReport.Save"));
    storage::TransactionScope transaction(db, storage::TransactionScope::Kind::Writing);
    // Suppose the row held 1001 when it was read and now holds 2002. A definition still at 1001
    // takes 2002 here. If the user chose 3003 meanwhile, the numbers differ, the lookup is skipped
    // and 3003 is written.
    if (RowID != 0 && mStoredMeterNumber > 0 && MeterNumber == mStoredMeterNumber) {
        // The meter is the one the row named: the row's number is the meter's now.
        const storage::RecordSetPtr row =
            db.SQLSelect(QStringLiteral("SELECT MeterNumber FROM Reports WHERE ID = ?"), {RowID});
        if (!row || db.Error()) {
            // The message is copied before the rollback, which is itself a database call and could
            // replace it.
            const QString message = db.ErrorMessage();
            transaction.Rollback();
            return refused(message);
        }
        // A query that finds no row is not a database error, so a removed report needs its own
        // test.
        if (row->RecordCount() == 0) {
            transaction.Rollback();
            return refused(QStringLiteral("The report has been removed with its meter."));
        }
        MeterNumber = row->FieldAt(1).toLongLong();
    }
    db.SavePersistentObject(this);
    // For a new report, a RowID still at 0 after the call means that no row was made even though
    // no error was raised. The message is then empty, and the caller gets the general sentence
    // from the handler above.
    if (db.Error() || RowID == 0) {
        const QString message = db.Error() ? db.ErrorMessage() : QString();
        transaction.Rollback();
        return refused(message);
    }
    transaction.Commit();
    // The commit can fail as well, and a new RowID must not outlive that.
    if (db.Error())
        return refused(db.ErrorMessage());
    // This moves only after a successful commit; otherwise the next Save would compare with a
    // number that the row never held.
    mStoredMeterNumber = MeterNumber;
    return true;
}

void MeterReport::AdoptRowOf(const MeterReport& stored)
{
    // Taking the row Id makes the next Save update that row instead of adding a second one. When
    // the numbers differ, the old comparison value stays: if the copy went from 1001 to 2002 and
    // this one still has 1001 in both fields, its next Save looks up the row and takes 2002 too.
    RowID = stored.RowID;
    if (MeterNumber == stored.MeterNumber)
        mStoredMeterNumber = stored.mStoredMeterNumber;
}

std::vector<std::shared_ptr<MeterReport>> MeterReport::LoadAll(storage::PersistentDatabase& db,
                                                               bool* complete)
{
    std::vector<std::shared_ptr<MeterReport>> reports;
    const MeterReport probe;
    storage::PersistentObjectIterator rows = db.ReturnAll(probe);
    // This tells only whether the table could be read. Rows skipped further down do not make it
    // false.
    if (complete)
        *complete = rows.HasRecordSet();
    for (; rows.HasRecordSet() && !rows.AtEOF(); rows.MoveNext()) {
        auto report = std::make_shared<MeterReport>();
        // The exception is caught for each row, so one bad row does not cost the ones after it;
        // the loop still moves on to the next row after the continue.
        try {
            report->FromRecordSet(*rows.CurrentItem());
        } catch (const std::exception& failure) {
            qWarning().noquote() << "A stored report could not be read:" << failure.what();
            continue;
        }
        reports.push_back(std::move(report));
    }
    return reports;
}

}  // namespace lumo::events
