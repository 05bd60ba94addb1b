#pragma once

#include "preferences/FolderItem.h"
#include "storage/PersistentObjectInterface.h"

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <optional>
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

// One scheduled report definition: the meter it reads, its value columns with their summary
// functions, which readings it takes, how it summarises them, the output format, what happens to
// the output (e-mailed or saved into a folder) and a five-field cron schedule. Stored as one row
// of table "Reports"; exchanged as a report definition file (see ReportDefinitionFile.h).
//
// Threads: definitions are read and edited on the main thread. A run works on the very object it
// was started for, on the report worker's thread; the registry and the editor only ever hand
// out and edit clones, so no field is written by two threads. The action parameters are the one
// exception (the address getter may store the default recipient from either thread): they are
// guarded by their own mutex.
class MeterReport final : public storage::PersistentObjectInterface {
public:
    enum Actions : qint64 { Email = 0, File = 1 };
    enum Formats : qint64 { CSV = 0, ExcelCSV = 1 };
    // The layout of a "Reports" row: `Legacy` the layout before reports were keyed by meter
    // number (a list of meter Ids in "Meters"); any other value the current one.
    enum DBSchemaUpdates : qint64 { Legacy = 0, Current = 1 };

    // A new report: one column "Computer Date" (summary code 1), e-mailed to the ContactAddress
    // preference, 1000 most recent readings, schedule "0 * * * *" switched off, dates today at
    // 00:00:00 local time.
    MeterReport();
    ~MeterReport() override;
    MeterReport(const MeterReport&) = delete;
    MeterReport& operator=(const MeterReport&) = delete;

    // ---- stored fields ----
    std::optional<QDateTime> BetweenFromDate;
    std::optional<QDateTime> BetweenToDate;
    // Reading-key display names, in output order; parallel to ColumnSummaryTypes.
    QStringList ColumnNames;
    // Filled while summarising: per column the names of its summary functions joined by a tab.
    // Never stored, never copied.
    QStringList ColumnSummaryTypeName;
    // Per column a bit set of summary functions (bit j: entry j of the key type's summary menu).
    QList<qint64> ColumnSummaryTypes;
    bool Enabled = true;
    Formats Format = CSV;
    bool IncludeCountColumn = false;
    qint64 MaximumRecordCount = 1000;
    qint64 MeterNumber = 0;
    QString Name;
    // 0 the most recent MaximumRecordCount readings, 1 since SinceDate, 2 between the two dates.
    qint64 RecordRange = 0;
    qint64 RowID = 0;
    QString Schedule = QStringLiteral("0 * * * *");
    bool ScheduleEnabled = false;
    std::optional<QDateTime> SinceDate;
    QString SummaryBreak;
    QString SummaryKey;
    qint64 SummaryMaxLines = 0;
    double SummaryRangeFrom = 0.0;
    double SummaryRangeStep = 0.0;

    // ---- computed properties (the action and its parameters) ----
    Actions Action() const;
    void SetAction(Actions action);
    // A deep copy of the action parameters; setting stores a deep copy (none: an empty object).
    nlohmann::ordered_json ActionParams() const;
    void SetActionParams(const nlohmann::ordered_json* params);
    // Member "Address"; a missing or blank address gives (and stores) the ContactAddress
    // preference. Set only while the action is Email.
    QString DestinationAddress();
    void SetDestinationAddress(const QString& address);
    // Member "SaveInfo" resolved to a folder; none when missing or unresolvable. Set only while the
    // action is File; none removes the member.
    std::optional<preferences::FolderItem> DestinationFolder() const;
    void SetDestinationFolder(const std::optional<preferences::FolderItem>& folder);
    // Member "Format" with the platform's line endings, or the default body. Texts beginning
    // "Application Error occurred!" when there are no parameters or no meter.
    QString EmailBodyFormat() const;
    void SetEmailBodyFormat(const QString& format);
    bool EmailIncludeDateInFilename() const;  // "IncludeFilename"; false when missing
    void SetEmailIncludeDateInFilename(bool value);
    bool EmailIncludeFullReport() const;  // "FullReport"; true when missing
    void SetEmailIncludeFullReport(bool value);
    // The row Id of the meter whose number is MeterNumber (0 when none); setting an Id takes that
    // meter's number, or leaves MeterNumber when no meter has the Id.
    qint64 MeterID() const;
    void SetMeterID(qint64 id);
    // SummaryKey is neither empty nor "None".
    bool Summarizing() const;

    // ---- operations ----
    // Runs the report (Run(true)) when it is complete, its meter exists, its schedule is on and
    // the pattern matches the current minute in the meter's zone. A malformed pattern throws
    // core::UnsupportedFormatException. Main thread.
    void CheckSchedule(const core::Clock& clock);
    // The test of CheckSchedule without the run.
    bool IsDue(const core::Clock& clock);
    // A new, independent definition equal to this one (ColumnSummaryTypeName left empty).
    std::shared_ptr<MeterReport> Clone() const;
    // The bit positions set in ColumnSummaryTypes[index], lowest first.
    QList<qint64> ColumnSummaryTypesList(qint64 index) const;
    // Fills this report from a row of the given layout.
    void ConvertPerSchema(DBSchemaUpdates schema, const storage::RecordSet& recordSet);
    // Removes later repeats of a column name (letter case ignored) with their summary codes.
    void DeleteDuplicateColumns();
    // Appends the twenty report elements to `node` (report definition file).
    void Export(_xmlNode* node) const;
    // Reads the twenty report elements from the children of `node` into this new report: "" or
    // the problem ("Parameter missing from report format file!" for the first missing element).
    QString Import(const _xmlNode* node);
    // 1 when `other` is none; otherwise orders by RowID (0: the same stored report).
    int Operator_Compare(const MeterReport* other) const;
    // "Analog Input 1" to "Analog Input 8": value / 4095; any other key: the value.
    static double PrescaleForKey(const QString& key, double value);
    // Complete enough to be saved and run. Shows nothing.
    bool ReadyToSave();
    // Why an e-mailed report's recipients are refused (they must pass the sender's address check);
    // empty when they pass or the report is not e-mailed.
    QString RecipientProblem();
    // Produces the report once: threaded on the worker's own thread, else on the calling thread.
    // Nothing while a database backup runs.
    void Run(bool threaded);
    // The loaded meter whose Number is MeterNumber, looked up at every call; null when none.
    std::shared_ptr<meters::Meter> SelectedMeter() const;
    // When summarising, replaces the readings in place by one summary reading per group.
    void Summarize(std::vector<std::shared_ptr<readings::MeterData>>& readings);

    // ---- storage ----
    // Stores the report in one transaction: a new row for RowID 0 (RowID then takes its Id), else
    // its row. False, with RowID as it was and nothing written, when the row could not be written;
    // `failure` (when given) then takes the engine's reason. A definition that still names the
    // meter its row named when it was read or last stored takes the number its row holds now (the
    // meter was renumbered meanwhile), and is refused when its row has gone (its meter was
    // removed): it never writes back a number its meter no longer has. Any thread, on a report no
    // other thread uses meanwhile.
    bool Save(storage::PersistentDatabase& db, QString* failure = nullptr);
    // After `stored`, a copy of this definition, was stored: this one carries its row (and, while
    // it names the same meter, the number that row holds).
    void AdoptRowOf(const MeterReport& stored);
    // Every stored report, in row order; a row that cannot be read is skipped. Empty when the
    // table cannot be read (`complete`, when given, is then false).
    static std::vector<std::shared_ptr<MeterReport>> LoadAll(storage::PersistentDatabase& db,
                                                             bool* complete = nullptr);

    storage::DatabaseRecord ToDatabaseRecord() const override;
    void FromRecordSet(const storage::RecordSet& recordSet) override;
    qint64 PersistentObjectInterface_Id() const override { return RowID; }
    void SetPersistentObjectInterface_Id(qint64 id) override { RowID = id; }
    QString PersistentObjectInterface_TableName() const override { return QStringLiteral("Reports"); }
    void PersistentObjectInterface_UpdateRecordSet(storage::RecordSet& recordSet) const override;

private:
    void ConstructProperties();
    // Every stored field and the action with its parameters, in the copier's order (the action
    // before the parameters); ColumnSummaryTypeName is left alone.
    void CopyFieldsFrom(const MeterReport& source);
    void LoadFromRecSet(const storage::RecordSet& recordSet);
    void LoadFromRecSet_v1908(const storage::RecordSet& recordSet);
    // Steps shared by both row readers.
    void RepairColumns();
    // The count, name, row, action, format, enabling and schedule.
    void ReadPlainFields(const storage::RecordSet& recordSet);
    void ReadDestination(const QString& text);
    void ReadMeter(const storage::RecordSet& recordSet);
    QString ScheduleEnhanced() const;
    void SetScheduleEnhanced(const QString& text);
    QString ActionParamsText() const;

    Actions mAction = Email;
    // The meter number its row held when it was read or last stored (0: never stored).
    qint64 mStoredMeterNumber = 0;
    mutable std::mutex mParamsMutex;
    nlohmann::ordered_json mActionParams = nlohmann::ordered_json::object();
};

}  // namespace lumo::events
