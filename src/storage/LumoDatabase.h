#pragma once

#include "core/tasks/WorkStop.h"
#include "storage/DatabaseVersion.h"
#include "storage/PersistentDatabase.h"
#include "storage/PersistentDatabasePreparedStatement.h"

#include <QDateTime>
#include <QHash>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace lumo::storage {

class LumoDatabaseSummaryTask;
class MigrationSteps;
struct MigrationEnvironment;

// The application database: one object (GetInstance), connected to the application's SQLite
// file by Initialize. Meters and readings are above this library, so operations that take a
// meter here take its row Id (table Meter, column Id) and, where needed, what else they use of
// it; readings come back as record sets that the reading record converts.
//
// Threads: like PersistentDatabase, any thread. Completions of asynchronous work run on the
// main thread. A worker never shows a dialog: a full disk is reported through StorageHooks,
// which queues the message to the main thread.
class LumoDatabase : public PersistentDatabase {
public:
    // Period of a summary.
    enum class GroupingType : qint64 { Monthly = 0, Daily = 1, Hourly = 2 };
    // Completion of a summary: period key to total; none when the query failed.
    using SummariesDelegate = std::function<void(std::optional<QHash<QString, double>> summaries)>;

    // The one instance; created on the first call with `create` true, else null until then.
    static LumoDatabase* GetInstance(bool create = true);
    // The database identity read at the end of start-up (crash reports).
    static QString DatabaseIdStr();
    static void SetDatabaseIdStr(const QString& id);

    ~LumoDatabase() override;

    // Opens (or creates, with the whole schema) the file and applies the connection settings.
    // An instance that was initialised before is closed and opened on the new file.
    bool Initialize(const QString& file);
    // Brings a database of an older release to the current layout in one transaction (the steps
    // in src/storage/migrations). True when it was current already or the upgrade committed;
    // false when it was rolled back and the file holds what it held before (ErrorCode and
    // ErrorMessage then say why). The caller holds the exclusive access.
    bool UpdateDatabase(const MigrationEnvironment& environment);

    // --- errors (also of the last failed schema migration) ---
    qint64 ErrorCode() override;
    QString ErrorMessage() override;
    // The failure that ended the last migration run: its number and message; cleared by
    // ClearUpdateException at the start of a run.
    void SetUpdateException(qint64 number, const QString& message);
    void ClearUpdateException();

    // --- schema (creation texts, steps, probes, index operations) ---
    static QString MeterCreationSQL();
    static QString MeterDataCreationSQL();
    static QString DefaultPulseSettingsText(const QString& pulseName);
    void CreateMeterTable();
    // The readings table; `withIndexes` false leaves its own indexes to CreateMeterDataIndexes,
    // for a rebuild that fills the table first (indexes made once over the rows are far cheaper
    // than indexes kept while every row goes in).
    bool CreateMeterDataTable(bool withIndexes = true);
    bool CreateMeterDataIndexes();
    bool CreateSMTPTables();
    void CreateDatabaseVersionTable();
    bool CreateReportingTables();
    bool CreateDataTriggerTables();
    bool AddMeterGroups();
    bool CreateVariablesTable();
    bool HasTable(const QString& tableName);
    bool DoesIndexExist(const QString& indexName);
    bool HasColumnInTable(const QString& columnName, const QString& tableName);
    // Drops every index of the table (exact name) and returns the statements that made them;
    // none on failure.
    std::optional<QStringList> DropIndexesForTable(const QString& tableName);
    bool CreateReplacementIndexes(const std::optional<QStringList>& statements);
    // The indexes that a current database adds to its tables' own (unique meter numbers, the
    // readings' instants, which also order the pages of a meter's readings); false when one
    // cannot be made.
    bool CreateCurrentIndexes();
    // The statement of the index of the readings whose `flag` (DiffsCalculated or
    // PulseDiffsCalculated) is 0, as a current file holds it.
    static QString WaitingDifferenceIndexSQL(const QString& flag);

    // --- the change count of the stored triggers ---
    // Table "DataTriggerChanges" holds a count per meter number that the file's own SQL triggers
    // raise on every insert, update and deletion of a row of "DataTriggers",
    // "DataTriggerCriteria" or "DataTriggerActions" of that meter (a trigger moved to another
    // meter raises both), foreign-key cascades of a meter deleted or renumbered included,
    // whoever writes: this program, an older release, another tool. Made for new files and at
    // the end of every upgrade (CreateCurrentIndexes); false when it cannot be made.
    bool CreateTriggerChangeCounts();
    // What tells whether a meter number's trigger rows may have changed: the opening of the
    // connection, the schema's version (a table dropped or made again, the counting triggers
    // among them) and the count. Two equal stamps read on the same database mean the same rows.
    struct TriggerStamp {
        quint64 openings = 0;
        qint64 schemaVersion = 0;
        qint64 changes = 0;
        bool operator==(const TriggerStamp&) const = default;
    };
    // The stamp of the meter number's trigger rows as the calling thread's connection sees them
    // now (inside its transaction: that transaction's snapshot). None when the file keeps no
    // count (an older file before its upgrade, the counting triggers gone) or a statement failed.
    // Any thread; a caller that compares two stamps holds the exclusive access between them.
    std::optional<TriggerStamp> TriggerChangeStamp(qint64 meterNumber);

    // --- the change count of the stored reports ---
    // Table "ReportChanges" holds one count that the file's own SQL triggers raise on every
    // insert, update and deletion of a row of "Reports", the cascades of a meter renumbered or
    // deleted included, whoever writes. Made as the trigger counts are; false when it cannot be.
    bool CreateReportChangeCount();
    // The stamp of the report rows, as TriggerChangeStamp is of a meter's trigger rows: two equal
    // stamps read on the same database mean the same rows. None when the file keeps no count or a
    // statement failed. Any thread.
    std::optional<TriggerStamp> ReportChangeStamp();

    // --- reading instants ---
    // A reading's Date and ComputerDate are stored as text in the offset of their moment (or as
    // UTC text without one), and those texts stay as written: files and other installations
    // read them. Text order is not time order (the autumn clock change, a meter's zone moved
    // west), so each reading also keeps both as instants, Unix seconds, in columns of MeterData
    // indexed with the meter. Every query that orders or bounds readings by one of those times
    // uses its instant. Triggers in the file fill them for writers that leave them out (older
    // releases, imports, other tools) and follow a time written back.
    // The instant of Date.
    static QString InstantColumn();
    // The instant of ComputerDate: the order of the readings list's pages.
    static QString ComputerInstantColumn();
    // The instant columns of the readings, which files of other installations never carry.
    static const QStringList& InstantColumns();
    // The instant column of a reading-time column ("" for a column without one).
    static QString InstantColumnFor(const QString& column);
    // The SQL of the instant of a stored date text (`expression`): strftime applies the text's
    // own offset and takes a text without one as UTC, as the readings are read back.
    static QString InstantOfText(const QString& expression);
    // True when MeterData lacks an instant column (AddReadingInstants then passes over every
    // reading once).
    bool LacksReadingInstants();
    // Adds the instant columns that are missing, filled from the stored texts in one pass over
    // the readings, which also makes the assignments of `alongside` (none when no column is
    // missing); then the indexes and triggers that are missing. A database that has them all
    // costs a few look-ups, no scan.
    bool AddReadingInstants(const QStringList& alongside = {});

    // --- version and Variables store ---
    DatabaseVersion ReturnDatabaseVersion();
    bool NeedsUpdate();
    QString DatabaseID();
    // The stored text of a key (letter case ignored), or none.
    std::optional<QString> PropertyValue(const QString& key);
    void SetPropertyValue(const QString& key, const QVariant& value);

    bool HasCleanedOrphans();
    void SetHasCleanedOrphans(bool value);
    double LastBenchmarkTime();
    bool NeedsDiffCalculation();
    void SetNeedsDiffCalculation(bool value);
    bool NeedsPulseDiffCalculation();
    void SetNeedsPulseDiffCalculation(bool value);
    bool RemoveMeterData();
    void SetRemoveMeterData(bool value);
    bool RemoveMeterDataAtStartup();
    void SetRemoveMeterDataAtStartup(bool value);
    qint64 RemoveMeterDataDays();
    void SetRemoveMeterDataDays(qint64 value);
    bool ShouldOptimize();
    void SetShouldOptimize(bool value);
    // The optimise dialog's choices (RemoveMeterData, RemoveMeterDataDays,
    // RemoveMeterDataAtStartup) with ShouldOptimize set, written in one transaction: empty when
    // stored, else the engine's reason (and nothing of them written). Any thread.
    QString StoreOptimizeChoices(bool removeMeterData, qint64 days, bool atStartup);

    // --- reading and look-up queries ---
    // The meter's newest reading (latest instant of Date), a one-row record set; null when none.
    RecordSetPtr ReturnLatestMeterData(qint64 meterId);
    // The newest `count` readings (by Date) newest first; null when the query fails or finds none.
    RecordSetPtr ReturnLatestMeterDatas(qint64 meterId, qint64 count);
    // Its statement, for a read over another connection: the values are the meter's Id and the count.
    static QString ReturnLatestMeterDatasSQL();
    RecordSetPtr ReturnMeterData(qint64 readingId);
    // The same beside the caller's thread: the statement is made and run on a storage worker (the
    // window's thread never waits for the connection or the disk), the answer comes on the main
    // thread (no row: an empty record set).
    void ReturnMeterData(qint64 readingId, QueryFinishedDelegate callback, QObject* context = nullptr);
    PersistentObjectIterator ReturnAllReadingsForMeter(qint64 meterId);
    // The pages of the readings list: the meter's readings from row `offset`, at most `count`,
    // in the order of their ComputerDate's instant, then Id (newest first or oldest first).
    PersistentObjectIterator ReturnXReadingsForMeter(qint64 meterId, qint64 offset, qint64 count, bool newestFirst);
    void ReturnXReadingsForMeter(qint64 meterId, qint64 offset, qint64 count, bool newestFirst,
                                 QueryFinishedDelegate callback, QObject* context = nullptr);
    // The `count` readings that follow the reading `afterReadingId` in the newest-first order of
    // the pages, or the newest ones when it is 0 or less. Paging by the last row shown, not by a
    // row offset, lists each reading once while new ones are stored meanwhile.
    static QString ReturnReadingsForMeterAfterSQL(bool first);
    void ReturnReadingsForMeterAfter(qint64 meterId, qint64 afterReadingId, qint64 count,
                                     QueryFinishedDelegate callback, QObject* context = nullptr);
    // The statement text of a page; its values are ReturnXReadingsForMeterValues.
    static QString ReturnXReadingsForMeterSQL(bool newestFirst);
    static QVariantList ReturnXReadingsForMeterValues(qint64 meterId, qint64 offset, qint64 count);
    quint64 NumberOfReadsForMeter(qint64 meterId);
    // Whether the meter with that row Id has any stored reading (without counting them).
    bool HasReadsForMeter(qint64 meterId);
    quint64 NumberOfReadsForMeterNumber(qint64 meterNumber);
    // The number of the meter's readings, as NumberOfReadsForMeter, counted on a query-only
    // connection of its own to `databaseFile` (any thread; the database's exclusive access is
    // not taken); none when the file cannot be read (`error` then says why).
    static std::optional<quint64> NumberOfReadsForMeter(const QString& databaseFile, qint64 meterId,
                                                        QString* error);
    // The UTC year of the meter's oldest reading; 0 without readings or without a meter (id <= 0).
    qint64 FirstYear(qint64 meterId);
    qint64 LookupMeterIDForNumber(qint64 meterNumber);
    qint64 LookupMeterNumberForID(qint64 meterId);
    QStringList AllCarriers();
    QString LookupCarrierForDomain(const QString& domain);
    QString LookupDomainForCarrier(const QString& carrierName);
    RecordSetPtr ReturnSMTPSettings();
    RecordSetPtr ReturnSMTPReport(qint64 meterId);
    RecordSetPtr ReturnLatestSMTPLog(qint64 meterId);
    std::optional<PersistentObjectIterator> ReturnAllSMTPLog(qint64 meterId);

    // --- searches over ranges and several meters (meters by row Id) ---
    // Reading times are stored either as local text with the reading's own offset
    // ("yyyy-MM-dd HH:mm:ss +hh:mm", a new row) or as UTC text without one (a row written back).
    // Text order and instant order differ by less than this many hours either way.
    static constexpr int kStoredTextSlackHours = 20;
    // The UTC text of a stored reading time as SQL: the stored offset applied, a text without
    // one taken as UTC, whatever the computer's zone.
    static QString InstantOf(const QString& column);
    // " AND ..." conditions and their values: the readings of `column` within the range, both
    // ends included, by instant: on the instant column where the column has one (index on meter
    // and instant), else on the text widened so that the index on the column serves, and then
    // on the instant of the text.
    static QString RangeClause(const QString& column, const std::optional<QDateTime>& start,
                               const std::optional<QDateTime>& end, QVariantList& values);
    // The condition (no leading AND) and its values: readings of `column` before `date`, by
    // instant; the widened text bound lets the index on the column alone serve across meters.
    static QString OlderThanClause(const QString& column, const QDateTime& date, QVariantList& values);
    // Its second half: the test of the instant alone, which decides.
    static QString OlderThanInstantClause(const QString& column, const QDateTime& date, QVariantList& values);
    // The ORDER BY terms (no keywords) that put readings in time order by `column`, ascending or
    // descending; ties by row Id.
    static QString TimeOrder(const QString& column, bool ascending);
    // Moves the start to 00:00:00 and the end to 23:59:59 in their own offsets, unless respectTime.
    static void PrepareRange(std::optional<QDateTime>& start, std::optional<QDateTime>& end, bool respectTime);
    // The statement of one meter's readings within a range (ReturnReadingsForMeter): its values
    // are the meter's row Id, then `values` (the range's, appended here). `columns`: its result
    // columns (every column of the readings table by default).
    static QString ReadingsInRangeSQL(std::optional<QDateTime> start, std::optional<QDateTime> end, bool respectTime,
                                      bool useComputerDate, QVariantList& values,
                                      const QString& columns = QStringLiteral("*"));
    // The statement of one meter's newest readings (ReturnReadingsForMeter with a count): its
    // values are the meter's row Id and the count.
    static QString NewestReadingsSQL(bool ascending, const QString& columns = QStringLiteral("*"));
    std::optional<PersistentObjectIterator> ReturnReadingsForMeters(const QList<qint64>& meterIds,
                                                                    std::optional<QDateTime> start,
                                                                    std::optional<QDateTime> end, bool respectTime,
                                                                    bool useComputerDate);
    void ReturnReadingsForMeters(const QList<qint64>& meterIds, std::optional<QDateTime> start,
                                 std::optional<QDateTime> end, bool respectTime, bool useComputerDate,
                                 LookupFinishedDelegate callback, QObject* context = nullptr);
    std::optional<PersistentObjectIterator> ReturnReadingsForMeters(const QList<qint64>& meterIds, qint64 numRecords,
                                                                    bool sortAscending);
    void ReturnReadingsForMeters(const QList<qint64>& meterIds, qint64 numRecords, bool sortAscending,
                                 LookupFinishedDelegate callback, QObject* context = nullptr);
    std::optional<PersistentObjectIterator> ReturnReadingsForMeter(qint64 meterId, std::optional<QDateTime> start,
                                                                   std::optional<QDateTime> end, bool respectTime,
                                                                   bool useComputerDate);
    std::optional<PersistentObjectIterator> ReturnReadingsForMeter(qint64 meterId, qint64 numRecords,
                                                                   bool sortAscending);
    std::optional<PersistentObjectIterator> ReturnReadingsForMetersByComputerDate(const QList<qint64>& meterIds,
                                                                                  std::optional<QDateTime> start,
                                                                                  std::optional<QDateTime> end,
                                                                                  bool respectTime);
    // Sets first and last to the rows of the earliest and latest reading in the range when it
    // holds at least two readings; leaves them unchanged otherwise.
    void ReturnFirstAndLastReading(qint64 meterId, std::optional<QDateTime> start, std::optional<QDateTime> end,
                                   RecordSetPtr& first, RecordSetPtr& last, bool respectTime, bool useComputerDate);

    // --- differences and summaries ---
    // Whether every stored reading of the meter has its differences (energy and pulses); none
    // when the file cannot be read (`error` then says why). Any thread: it runs on a query-only
    // connection of its own to `databaseFile`, so the database's exclusive access is not taken
    // and the window's queries never wait for it. A look-up in the index of the flag, so it
    // reads the readings still waiting, not all the meter's readings.
    static std::optional<bool> DeltasReadyForMeter(const QString& databaseFile, qint64 meterId,
                                                   QString* error);
    static QString DeltasReadyForMeterSQL();
    // The summed column of a reading key ("" when unknown) and the pattern of a grouping.
    static QString SummaryColumnForKey(const QString& key);
    static QString SummaryPattern(GroupingType grouping);
    // The summary statement for a meter whose present UTC offset is `gmtOffsetHours`.
    // Parameters: meter row Id, first and last (the range in the meter's offset), then the text
    // window of SummaryWindow.
    static QString SummarySQL(const QString& column, const QString& pattern, double gmtOffsetHours);
    static QVariantList SummaryWindow(const QDateTime& first, const QDateTime& last, double gmtOffsetHours);
    // Starts the summary on a worker; the callback runs on the main thread. Null when the meter
    // is missing (id <= 0) or the statement cannot be prepared (the callback is then never called).
    std::shared_ptr<LumoDatabaseSummaryTask> LookupSummaries(qint64 meterId, double gmtOffsetHours, const QString& key,
                                                             GroupingType grouping, const QDateTime& first,
                                                             const QDateTime& last, SummariesDelegate callback,
                                                             QObject* context = nullptr);

    // --- maintenance ---
    // True while the file is not in incremental vacuum mode, or holds readings whose meter is
    // gone (looked for until none is found once).
    bool NeedsCleanup() override;
    // The step of the search for readings without their meter: the lowest meter Id of the
    // readings (after the bound one when `after`) and whether table Meter has that meter.
    static QString OrphanStepSQL(bool after);
    void CleanUp() override;
    double Benchmark();
    // The long work below takes the stop of the work that carries it (its WorkControl): asked
    // between steps, and handed what ends the statement under way where that is said.
    //
    // Rebuilds the indexes, compacts the file and refreshes the planner's statistics, then notes
    // the time and clears the request. Ends before a statement once `stop` is asked, or when
    // a statement was interrupted (Interrupt): each statement is its own transaction, so the file
    // stays whole, and the request stays for the next start. False when it ended early.
    bool Optimize(const core::WorkStop& stop = core::WorkStop::Never());
    // The readings older than the days to keep, in batches; ends before a batch once `stop` is asked.
    void RemoveData(const core::WorkStop& stop = core::WorkStop::Never());
    // In batches of their own transaction, on a connection of its own to the file: neither this
    // connection nor its exclusive access is held, so that the window's statements go on beside
    // it (a statement that writes waits for one batch at most). Ends before a batch once `stop`
    // is asked. Not within a transaction of this connection.
    void DeleteAllMeterDataOlderThanThisDate(const QDateTime& date,
                                             const core::WorkStop& stop = core::WorkStop::Never());
    void DeleteMeterDataOlderThanThisDate(const QDateTime& date, qint64 count);
    // Deletes every reading of the meter with that row Id, in batches on a connection of its own
    // as the removal by date does (each batch as long as a few steps of the engine's own pace, a
    // statement of the program that waits for the write lock going before the next step), from
    // its newest row Id down. Ends before a step once `stop` asks it to, or at once when the
    // stop's interrupt ends the step under way (that step's batch is rolled back, the batches
    // before stay deleted): what is left is the meter's oldest readings, every one below where
    // the last committed step ended, none missing among them. True when no
    // reading of the meter is left; otherwise `failure` (when given) says why, in the system's
    // words for a full disk, or is empty for a stop. Any thread but the main thread's transactions.
    bool DeleteMeterData(qint64 meterId, const core::WorkStop& stop = core::WorkStop::Never(),
                         QString* failure = nullptr);
    void DeleteMeterChartSettings(qint64 meterId);
    // The first step of removing a meter, in one transaction on a connection of its own: its row
    // takes the number -Id, the mark of a meter being deleted (kept at the next start and removed
    // then), and the rows of other tables that follow the meter's number by reference (its
    // triggers, its reports) follow it; its readings keep theirs (they go by the meter's row Id),
    // so that no reading is rewritten. A row marked already, or none, is left as it is. Empty on
    // success, else the engine's reason. While another connection holds the write lock it waits,
    // beyond the busy timeout, until `stop` asks to end; `waiting` (when given) is called once, on
    // the caller's thread, when the wait goes beyond the busy timeout. A stop that ends the wait
    // marks nothing: empty, and `stopped` (when given) set. Any thread.
    QString MarkMeterDeleted(qint64 meterId, const core::WorkStop& stop = core::WorkStop::Never(),
                             const std::function<void()>& waiting = {}, bool* stopped = nullptr);
    // Writes the changed columns of the meter's row (`changes`, names checked against table Meter)
    // in one transaction on a connection of its own, with the references enforced: a changed
    // number is carried to its readings, triggers and reports by the references themselves, once.
    // Waits for the write lock while another connection holds it, until `stop` asks it to end;
    // a stop before the commit leaves the row and its readings as they were.
    struct RowUpdate {
        bool committed = false;
        QString failure; // the engine's reason; empty when committed or stopped
    };
    // An update that assigns the number also clears the row's owed number (MarkMeterNumberOwed),
    // in the same transaction.
    RowUpdate UpdateMeterRow(qint64 meterId, const std::vector<std::pair<QString, QVariant>>& changes,
                             const core::WorkStop& stop = core::WorkStop::Never());
    // After a long work that wrote much on a connection of its own to `file` (a renumbering, an
    // import): the journal that the work grew is written back into the file and its file cut back
    // (platform::GiveBackJournal), on a connection and a lane of the storage workers of its own,
    // beside the window and the write lane; a journal within the size limit is left to the next
    // commit that starts it again. Any thread.
    static void GiveBackJournalLater(const QString& file);
    // Notes, in one short transaction on a connection of its own (in table Variables), that the
    // meter's row owes the number `number`: the meter itself answers to it already, and the row,
    // its readings, triggers and reports are to follow it (UpdateMeterRow, which clears the note
    // once committed). The note outlives a stop, a quit and a kill; the next start finishes the
    // move (OwedMeterNumbers). The note also names the number the row holds as it is written.
    // Empty on success, else the engine's reason. Any thread.
    QString MarkMeterNumberOwed(qint64 meterId, qint64 number);
    // The numbers that meter rows owe (row Id, number), of rows that exist, are not being deleted
    // and still hold the number they held when the note was written (a note of an earlier
    // release, without it, counts whatever the row holds); none when the note's table is missing
    // or unreadable.
    std::vector<std::pair<qint64, qint64>> OwedMeterNumbers();
    // The same note, written before the frame that sets the number is sent: the meter may have
    // taken `number` though its answer has not come. It is not owed (OwedMeterNumbers leaves it)
    // until the answer makes it so (MarkMeterNumberOwed); a refusal clears it
    // (ForgetUnansweredMeterNumber), and an answer that never came leaves it for the next start,
    // which asks the meter which number it answers to. Empty on success, else the engine's reason.
    // While another connection holds the write lock it waits, as MarkMeterDeleted does, beyond
    // the busy timeout until `stop` asks to end (`waiting`, when given, called once then); a stop
    // that ends the wait notes nothing and is told as a reason of its own.
    QString MarkMeterNumberUnanswered(qint64 meterId, qint64 number,
                                      const core::WorkStop& stop = core::WorkStop::Never(),
                                      const std::function<void()>& waiting = {});
    // Clears the row's note of `number` while it still waits for the meter's answer; a note the
    // answer has made owed stays. Empty on success, else the engine's reason. Any thread.
    QString ForgetUnansweredMeterNumber(qint64 meterId, qint64 number);
    struct NotedNumber {
        qint64 rowId = 0;
        qint64 number = 0; // the number sent to the meter
        qint64 held = 0;   // the number the row holds, as when the note was written
        bool operator==(const NotedNumber&) const = default;
    };
    // The numbers sent to meters whose answer never came, of rows that exist, are not being
    // deleted and still hold the number they held when the note was written.
    std::vector<NotedNumber> UnansweredMeterNumbers();
    // The last step of removing a meter: its marked row goes, with the references enforced, and
    // with it whatever still refers to it (a reading saved behind the batches, its triggers and
    // reports), in one transaction. A row that is not marked stays (and counts as committed).
    RowUpdate DeleteMarkedMeterRow(qint64 meterId, const core::WorkStop& stop = core::WorkStop::Never());
    qint64 ReturnNumberOfMeterDataOlderThanThisDate(const QDateTime& date);

    // --- time zones (the attached "timezones" schema) ---
    QString CurrentTimeZone(const QString& countryCode);

    // The UTC text "yyyy-MM-dd HH:mm:ss" of an instant.
    static QString SQLDateTimeInGMT(const QDateTime& date);

protected:
    void LogError() override;

private:
    QString NoteMeterNumber(qint64 meterId, qint64 number, bool unanswered, const core::WorkStop* stop = nullptr,
                            const std::function<void()>& waiting = {});
    std::vector<NotedNumber> NotedMeterNumbers(bool unanswered);
    friend class MigrationSteps;
    LumoDatabase();
    // AddReadingInstants inside the transaction that is open, with no savepoint of its own: for
    // the upgrade, which rolls its whole transaction back when this fails. An open savepoint makes
    // the engine's index builds over all the readings markedly slower. With no transaction open,
    // as AddReadingInstants.
    bool AddReadingInstantsInTransaction(const QStringList& alongside);
    // The work of AddReadingInstants in the transaction that is open; false at the first failed
    // statement (logged, its error kept), whatever ran before it left to the caller's rollback.
    bool FillReadingInstants(const QStringList& alongside);
    // The indexes of the readings whose differences wait, made or brought to their current form;
    // false when one cannot be (logged, its error kept).
    bool CreateWaitingDifferenceIndexes();
    std::optional<PersistentObjectIterator> MergeSearch(const QStringList& texts, const QList<QVariantList>& values,
                                                        const QString& finalOrder, const QVariantList& finalValues);

    std::mutex mUpdateMutex;
    std::optional<std::pair<qint64, QString>> mUpdateException;
};

}  // namespace lumo::storage
