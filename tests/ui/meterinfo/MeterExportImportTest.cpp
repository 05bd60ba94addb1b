// Single-meter export and import through the window, into a fresh database, compared row by row.
#include "MeterInfoFixture.h"

#include "platform/SecretStore.h"
#include "storage/PersistentDatabase.h"
#include "storage/StorageWorkers.h"
#include "support/MainThreadPlans.h"
#include "support/SavedMeters.h"
#include "support/SmallDisk.h"
#include "support/SqlFiles.h"
#include "support/StatementSteps.h"
#include "core/tasks/WorkCarrier.h"
#include "ui/controls/WindowMenuWindow.h"
#include "ui/controls/NumberField.h"
#include "ui/controls/OKCancelControl.h"
#include "ui/controls/PopupMenuBase.h"
#include "ui/meterinfo/ContainerControlMeterInfoSetup.h"
#include "ui/meterinfo/MeterExportDialog.h"
#include "maintenance/MeterExportFile.h"
#include "ui/meterinfo/MeterExportProgress.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QTest>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <sqlcipher/sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lumo::ui::meterinfo::test {
namespace {

using lumo::test::Dialogs;
using platform::DialogResult;

// Every row of a table as column -> value, in the given order.
std::vector<QVariantMap> Rows(storage::PersistentDatabase& database, const QString& sql, const QVariantList& values = {})
{
    // The guard is made before the record set, so it is destroyed after it: the select and the
    // walk over its rows both run while the statements count as the test's own.
    const lumo::test::TestsOwnStatements own;
    std::vector<QVariantMap> rows;
    // A select that gives no record set returns an empty vector, just like a table without rows. A
    // test that goes on to index into the result should therefore assert its size first.
    storage::RecordSetPtr set = database.SQLSelect(sql, values);
    if (!set)
        return rows;
    for (set->MoveFirst(); !set->AtEOF(); set->MoveNext()) {
        QVariantMap row;
        // Column names are counted from 0 but FieldAt from 1, so the name at index 0 belongs to
        // FieldAt(1). The map is keyed by name: two result columns of the same name would leave
        // only the later value.
        for (int column = 0; column < set->ColumnNames().size(); ++column)
            row.insert(set->ColumnNames().at(column), set->FieldAt(column + 1));
        rows.push_back(row);
    }
    return rows;
}

// Changes a meter file through a connection of the test's own, which `change` is handed.
void ChangeFile(const QString& path, const std::function<void(storage::PersistentDatabase&)>& change)
{
    const lumo::test::TestsOwnStatements own;
    storage::PersistentDatabase file;
    file.SetDatabaseFile(path);
    // A failed ASSERT returns from this helper alone, not from the test that called it. That is
    // why callers wrap the call in ASSERT_NO_FATAL_FAILURE. An ASSERT failing inside the change
    // function likewise leaves only that function, and the file is still closed below.
    ASSERT_TRUE(file.Connect());
    change(file);
    file.Close();
}

// A way out of a progress sheet a user has, and what it does to the sheet.
struct SheetWay {
    const char* label;
    // May be empty: the import test below adds a "quit" entry without a function and tests for
    // that before calling it.
    std::function<void(MeterExportProgress&)> take;
};

// Cancel, Escape, Ctrl+W and the close box.
std::vector<SheetWay> SheetWays()
{
    // The four ways reach the sheet by different paths: a button click, two key presses sent to
    // the sheet itself, and a direct close. Tests that loop over them expect the same outcome from
    // each, so a way added here is at once checked by the file check, the import and the plain
    // sheet test.
    return {
        {"Cancel", [](MeterExportProgress& sheet) { sheet.CancelButton->click(); }},
        {"Escape", [](MeterExportProgress& sheet) { QTest::keyClick(&sheet, Qt::Key_Escape); }},
        {"Ctrl+W", [](MeterExportProgress& sheet) { QTest::keySequence(&sheet, QKeySequence::Close); }},
        {"close box", [](MeterExportProgress& sheet) { sheet.close(); }},
    };
}

// Holds the first statement of the program's own connections to `file` whose text contains
// `statement` where it runs, until released (the statement then goes on).
class HeldStatement {
public:
    // The callback blocks the thread that runs the statement, while the test goes on in its own
    // thread and decides when to let go. It captures this, so the object has to stay where it was
    // built for as long as statements are being watched.
    HeldStatement(const QString& file, const QByteArray& statement)
        : mSteps(file, [this, statement](const QByteArray& running) {
              if (!running.contains(statement))
                  return;
              // Set before the wait loop, since WaitUntilReached looks at this flag while the
              // statement is still held.
              mReached = true;
              // Nothing but Release ends this loop. The flag is never cleared again, so after one
              // Release later statements with the same text run through without a stop, and a
              // second Release changes nothing.
              while (!mReleased)
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
          })
    {
    }
    // qWaitFor keeps the event loop turning while it polls, so the sheet and the window stay alive
    // during the wait. It gives false if the statement has not come within the guard time, which
    // the tests turn into a failure with ASSERT_TRUE.
    bool WaitUntilReached() { return QTest::qWaitFor([this] { return bool(mReached); }, lumo::test::kHangGuardMs); }
    void Release() { mReleased = true; }

private:
    std::atomic<bool> mReached = false;
    std::atomic<bool> mReleased = false;
    // Declared last on purpose: both flags are initialised before the watching begins, and on
    // destruction the watching ends before the flags go.
    lumo::test::StatementSteps mSteps;
};

// The helpers follow one path: Source stores a meter, MeterExportFile::Write or the window writes
// its file, then the database is changed or the meter removed, and a window reads the file in and
// saves it. Expected dialogs are queued before the call that opens them, because Export,
// ImportFile and Save return only after their sheets have been answered. Queuing one afterwards
// would be too late.
class MeterExportImport : public MeterInfoFixture {
protected:
    // A stored meter with secrets and readings: its window, ready to export.
    std::shared_ptr<meters::Meter> Source(int readings)
    {
        auto meter = StoredLocal(10000777, 11, QStringLiteral("America/Denver"));
        // The password and the secret key are stored so that an export has something to leave out.
        // The key's text "very secret" is what the byte search over the file looks for, while the
        // API id "api" has to survive the trip.
        meter->SetPassword(4321);
        meter->WattVisionData = {QStringLiteral("sensor"), QStringLiteral("api"), QStringLiteral("very secret")};
        meter->LatestMeterData = std::make_shared<readings::MeterData>(meter->PersistentObjectInterface_Id());
        // Saved before the readings are stored, so that the password, the key and the latest
        // reading set above are in the database by the time a test exports.
        EXPECT_TRUE(lumo::test::SaveMeterAndWait(*Manager, meter));
        StoreReadings(meter, readings);
        return meter;
    }
    QString File(const QString& name) const { return QDir::homePath() + QLatin1Char('/') + name; }
    // More readings than one batch of the export: the stored ones copied `times` over by SQL.
    void MultiplyReadings(const std::shared_ptr<meters::Meter>& meter, int times)
    {
        const lumo::test::TestsOwnStatements own;
        // Each stored reading is joined with the numbers 1 to times. With 3 readings and times
        // 1000 this adds 3 * 1000 = 3000 rows, 3003 in all. A copy keeps the dates of its original
        // and differs in KilowattHour, which grows by n, so many rows share one date. SQLite
        // finishes the select before inserting when both use the same table, so copies are not
        // copied again.
        Database->SQLExecute(
            QStringLiteral("INSERT INTO MeterData (MeterId, MeterNumber, Date, ComputerDate, KilowattHour) "
                           "SELECT MeterId, MeterNumber, Date, ComputerDate, KilowattHour + n FROM MeterData, "
                           "(WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < ?) SELECT n FROM c) "
                           "WHERE MeterId = ?"),
            {times, meter->PersistentObjectInterface_Id()});
        ASSERT_FALSE(Database->Error()) << Database->ErrorMessage().toStdString();
    }
    // The export file of a source meter with 3 * (1 + times) readings; the source's database is
    // closed then.
    QString SourceFile(int times)
    {
        const QString path = File(QStringLiteral("Meter 10000777.mtr"));
        {
            // The inner block lets the test's pointer to the meter go before the database is
            // closed.
            auto meter = Source(3);
            MultiplyReadings(meter, times);
            // The last three arguments are what to export, how many, and how many there are. The
            // first of them is 0 for the settings only, 1 for all readings and 2 for the newest
            // ones; the count matters for 2, which is why 0 is passed with 1 here.
            const QString failure = MeterExportFile::Write(
                Database->DatabaseFile(), meter->PersistentObjectInterface_Id(), path, 1, 0, 3 * (1 + times));
            // EXPECT and not ASSERT, because the method returns a value and ASSERT macros work
            // only in functions that return nothing.
            EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
        }
        CloseDatabase();
        return path;
    }
    // The progress sheet of an export, answered by waiting until the file is written.
    static void ExpectExportProgress()
    {
        // The dialog that asks what to export has this same title. Where both appear, the order of
        // the expectations tells them apart, and the cast below fails the test if the wrong one
        // came.
        Dialogs().ExpectSheet(QStringLiteral("Export Meter Settings and Data"), [](QObject* sheet) {
            auto* progress = qobject_cast<MeterExportProgress*>(sheet);
            ASSERT_TRUE(progress);
            ASSERT_TRUE(QTest::qWaitFor([progress] { return !progress->Work().IsRunning(); }, lumo::test::kHangGuardMs));
        });
    }
    // The progress sheet of an import's readings, answered by waiting until they are stored.
    static void ExpectImportProgress()
    {
        // The import of readings has its own title, different from the file check's "Import Meter
        // Settings", so the two sheets of one import cannot be taken for each other.
        Dialogs().ExpectSheet(QStringLiteral("Import Meter Readings"), [](QObject* sheet) {
            auto* progress = qobject_cast<MeterExportProgress*>(sheet);
            ASSERT_TRUE(progress);
            ASSERT_TRUE(QTest::qWaitFor([progress] { return !progress->Work().IsRunning(); }, lumo::test::kHangGuardMs));
        });
    }
    // The meter removed from the manager and the database, as before an import of its file.
    template <class Kind>
    void RemoveAndWait(std::shared_ptr<Kind>& meter)
    {
        // The caller's pointer is reset through the reference, so the test no longer holds the
        // meter. Waiting for the storage workers lets the deletion reach the database first; an
        // import of the same number would otherwise risk being refused because the meter already
        // exists.
        Manager->DeleteMeter(meter);
        meter.reset();
        storage::StorageWorkers::WaitForIdle();
    }
    // The file read into the window as a meter to import (its check answered), the window idle.
    static void ReadIn(WindowMeterInfo* window, const QString& path)
    {
        // The check's sheet opens inside ImportFile, so it has to be expected beforehand. The
        // ASSERTs below return only from this helper, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE.
        ExpectFileCheck();
        window->ImportFile(path);
        ASSERT_TRUE(window->IsImporting());
        ASSERT_TRUE(Idle(window));
    }
    // The file refused as the window reads it in, with `told`: the window imports nothing.
    static void ExpectRefused(WindowMeterInfo* window, const QString& path, const QString& told)
    {
        // Two dialogs are expected in this order: the check reads the file, then the message gives
        // the reason. The window must hold no meter before the call, as the last check expects
        // none after it. It can be used again for the next file, which two tests do in a loop.
        ExpectFileCheck();
        Dialogs().ExpectMessage(told);
        window->ImportFile(path);
        EXPECT_FALSE(window->IsImporting());
        EXPECT_FALSE(window->GetSelfMeter());
    }
    static void ExportAndWait(WindowMeterInfo* window, const QString& path, qint64 what, qint64 count, qint64 available)
    {
        ExpectExportProgress();
        window->Export(path, what, count, available);
    }
};

TEST_F(MeterExportImport, FileHoldsTheChosenReadingsNewestFirstAndNoSecret)
{
    auto meter = Source(4);
    // The count only matters for choice 2: "all" passes 0 and still expects 4 readings, while
    // "newest none" passes 0 and expects 0. The label also names the export file, so the cases
    // write to separate files.
    struct Case {
        const char* label;
        qint64 what, count;
        int expected;
    } cases[] = {{"settings only", 0, 0, 0}, {"all", 1, 0, 4}, {"newest two", 2, 2, 2}, {"newest none", 2, 0, 0}};
    WindowMeterInfo* window = WindowMeterInfo::Present(meter, WindowMeterInfo::Setup);
    ASSERT_TRUE(Idle(window));
    // Sorted newest first, as the file's readings are below, so equal indexes mean the same
    // reading. For "newest two" the file's rows 0 and 1 are compared with source rows 0 and 1,
    // which fails if the export took the oldest instead.
    const auto source = Rows(*Database, QStringLiteral("SELECT * FROM MeterData WHERE MeterId = ? ORDER BY Date DESC"),
                             {meter->PersistentObjectInterface_Id()});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QString path = File(QString::fromLatin1(c.label) + QStringLiteral(".mtr"));
        ExportAndWait(window, path, c.what, c.count, 4);
        storage::PersistentDatabase file;
        file.SetDatabaseFile(path);
        ASSERT_TRUE(file.Connect());
        const auto meterRows = Rows(file, QStringLiteral("SELECT * FROM Meter"));
        ASSERT_EQ(meterRows.size(), 1u);
        EXPECT_EQ(meterRows[0].value(QStringLiteral("Number")).toLongLong(), 10000777);
        EXPECT_TRUE(meterRows[0].value(QStringLiteral("Password")).isNull());
        // Checked as text, so both NULL and an empty text pass here; the password above has to be
        // NULL. The API id below shows that only the secret part of the WattVision settings is
        // dropped.
        EXPECT_TRUE(meterRows[0].value(QStringLiteral("WattVisionSecretKey")).toString().isEmpty());
        EXPECT_EQ(meterRows[0].value(QStringLiteral("WattVisionApiID")).toString(), QStringLiteral("api"));
        const auto readings = Rows(file, QStringLiteral("SELECT * FROM MeterData ORDER BY Date DESC"));
        ASSERT_EQ(int(readings.size()), c.expected);
        // Every column of the readings but this database's own index keys, which files never carry.
        for (const QString& instant : storage::LumoDatabase::InstantColumns())
            EXPECT_FALSE(file.AllColumns(QStringLiteral("MeterData")).contains(instant, Qt::CaseInsensitive));
        // The walk goes over the source's columns, so a column the export lost shows up wherever
        // the source has a value. Id and MeterId are compared too: the file keeps the row ids of
        // the database it came from, which the import tests have to reckon with.
        for (int i = 0; i < c.expected; ++i)
            for (auto it = source[size_t(i)].cbegin(); it != source[size_t(i)].cend(); ++it) {
                if (storage::LumoDatabase::InstantColumns().contains(it.key(), Qt::CaseInsensitive))
                    continue;
                EXPECT_EQ(readings[size_t(i)].value(it.key()), it.value()) << "reading " << i << " " << it.key().toStdString()
                    << " file " << readings[size_t(i)].value(it.key()).toString().toStdString() << " source "
                    << it.value().toString().toStdString();
            }
        file.Close();
        // Nothing secret anywhere in the file's bytes.
        QFile bytes(path);
        // A search through the raw bytes also finds text that a select would not show, such as
        // remains in pages of the file that no row uses any more.
        ASSERT_TRUE(bytes.open(QIODevice::ReadOnly));
        EXPECT_FALSE(bytes.readAll().contains("very secret"));
    }
    window->Cancel();
}

TEST_F(MeterExportImport, ExportAsksWhatToExportAndWhere)
{
    auto meter = Source(3);
    WindowMeterInfo* window = WindowMeterInfo::Present(meter, WindowMeterInfo::Setup);
    ASSERT_TRUE(Idle(window));
    const QString path = File(QStringLiteral("chosen.mtr"));
    // The handler plays the user: it waits for the count, tries a number that is too high, then
    // one that fits, and clicks OK. The click ends this sheet, after which the window asks for the
    // file name and then shows the progress sheet. The three expectations are queued in that
    // order.
    Dialogs().ExpectSheet(QStringLiteral("Export Meter Settings and Data"), [](QObject* object) {
        auto* dialog = qobject_cast<MeterExportDialog*>(object);
        ASSERT_TRUE(dialog);
        // The count comes from beside the window while the sheet shows.
        ASSERT_TRUE(QTest::qWaitFor([dialog] { return dialog->ReadingsCounted(); }, lumo::test::kHangGuardMs));
        EXPECT_EQ(dialog->availableReadingsLabel->text(), QStringLiteral("3 meter data readings available"));
        auto* help = dialog->findChild<QWidget*>(QStringLiteral("info_exp_meter_settings"));
        ASSERT_TRUE(help);
        EXPECT_EQ(help->geometry(), QRect(393, 20, 20, 20));
        dialog->what->SetListIndex(2);
        // Three readings are stored, so 4 switches OK off and 1 switches it on again. The file
        // must then hold exactly one reading.
        dialog->nReadings->SetText(QStringLiteral("4"));  // more than stored
        EXPECT_FALSE(dialog->OKCancel->ActionButtonEnabled());
        dialog->nReadings->SetText(QStringLiteral("1"));
        EXPECT_TRUE(dialog->OKCancel->ActionButtonEnabled());
        dialog->OKCancel->ActionButton->click();
    });
    Dialogs().ExpectSaveFile(path);
    ExpectExportProgress();
    window->Export();
    storage::PersistentDatabase file;
    file.SetDatabaseFile(path);
    ASSERT_TRUE(file.Connect());
    EXPECT_EQ(Rows(file, QStringLiteral("SELECT * FROM MeterData")).size(), 1u);
    file.Close();
    window->Cancel();
}

TEST_F(MeterExportImport, ExportDialogOffersWhatTheMeterHoldsAndChecksTheCount)
{
    const QLocale previous;
    // The expected texts depend on the locale: "12,345" has a comma in US English and might be
    // grouped differently on another machine. The former default is put back at the end so that
    // later tests see their own.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    {
        MeterExportDialog none;
        none.SetAvailableReadings(0);
        EXPECT_EQ(none.availableReadingsLabel->text(), QStringLiteral("No meter data readings available"));
        // With nothing to export the choices for readings are removed and not just disabled, so
        // only index 0 is left and the number field is hidden.
        ASSERT_EQ(none.what->count(), 1);
        EXPECT_EQ(none.what->List(0), QStringLiteral("Meter settings only"));
        EXPECT_TRUE(none.nReadings->isHidden());
    }
    {
        // Until the count comes only the settings go; a count that fails says why and leaves them.
        MeterExportDialog counting;
        EXPECT_EQ(counting.availableReadingsLabel->text(), QStringLiteral("Counting meter data readings…"));
        ASSERT_EQ(counting.what->count(), 3);
        counting.what->SetListIndex(1);
        EXPECT_FALSE(counting.OKCancel->ActionButtonEnabled());
        counting.what->SetListIndex(2);
        EXPECT_FALSE(counting.OKCancel->ActionButtonEnabled());
        counting.what->SetListIndex(0);
        EXPECT_TRUE(counting.OKCancel->ActionButtonEnabled());
        // The choice "all" is made before the count is known. The count has to leave that choice
        // alone and switch OK on, without the user choosing again.
        counting.what->SetListIndex(1);
        counting.SetAvailableReadings(3);
        EXPECT_TRUE(counting.OKCancel->ActionButtonEnabled());

        // A number typed before the count comes is the user's: the count checks it, never replaces it.
        const struct {
            const char* typed;
            bool valid;
        } early[] = {{"7", true}, {"99999", false}};
        for (const auto& typing : early) {
            SCOPED_TRACE(typing.typed);
            MeterExportDialog dialog;
            dialog.show();
            dialog.what->SetListIndex(2);
            // The whole text is selected first, so the typed digits replace what the field held
            // and are not added to it. Real key presses are used, as the case is about the user's
            // own input and not a value set by code.
            dialog.nReadings->selectAll();
            QTest::keyClicks(dialog.nReadings, QString::fromLatin1(typing.typed));
            // With 12345 available, the typed 7 is allowed and 99999 is not. In both cases the
            // text stays as typed; only the OK button follows the count.
            dialog.SetAvailableReadings(12345);
            EXPECT_EQ(dialog.nReadings->Text(), QString::fromLatin1(typing.typed));
            EXPECT_EQ(dialog.OKCancel->ActionButtonEnabled(), typing.valid);
        }

        MeterExportDialog failed;
        // "All" is chosen before the count fails. That entry disappears with the failure, so the
        // dialog has to fall back to the settings only, with OK switched on.
        failed.what->SetListIndex(1);
        failed.ReadingsNotCounted(QStringLiteral("disk I/O error"));
        EXPECT_EQ(failed.availableReadingsLabel->text(),
                  QStringLiteral("The meter data readings could not be counted: disk I/O error"));
        ASSERT_EQ(failed.what->count(), 1);
        EXPECT_TRUE(failed.OKCancel->ActionButtonEnabled());
        EXPECT_EQ(failed.maxReadings, 0);
    }
    MeterExportDialog dialog;
    dialog.SetAvailableReadings(12345);
    EXPECT_EQ(dialog.availableReadingsLabel->text(), QStringLiteral("12,345 meter data readings available"));
    // Nobody has typed here, so the count itself becomes the proposed number. It is written
    // without a group separator, unlike the label above.
    EXPECT_EQ(dialog.nReadings->Text(), QStringLiteral("12345"));
    dialog.what->SetListIndex(2);
    EXPECT_FALSE(dialog.nReadings->isHidden());
    struct Case {
        const char* text;
        // Both ends of the range are allowed: 0 and 12345 pass, -1 and 12346 do not. An empty
        // field is not read as 0.
        bool valid;
    } cases[] = {{"0", true}, {"12345", true}, {"12346", false}, {"-1", false}, {"", false}, {"7", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        dialog.nReadings->SetText(QString::fromLatin1(c.text));
        EXPECT_EQ(dialog.OKCancel->ActionButtonEnabled(), c.valid);
    }
    dialog.nReadings->SetText(QStringLiteral("99999"));
    EXPECT_FALSE(dialog.OKCancel->ActionButtonEnabled());
    // A number out of range blocks OK only while the choice for the newest readings is active.
    // Changing to "all" hides the field and its 99999 no longer counts.
    dialog.what->SetListIndex(1);
    EXPECT_TRUE(dialog.OKCancel->ActionButtonEnabled());
    EXPECT_TRUE(dialog.nReadings->isHidden());
    QLocale::setDefault(previous);
}

TEST_F(MeterExportImport, ImportIntoAFreshDatabaseGivesTheSameMeterAndReadings)
{
    auto meter = Source(6);
    const QString path = File(QStringLiteral("Meter 10000777.mtr"));
    ASSERT_TRUE(MeterExportFile::Write(Database->DatabaseFile(), meter->PersistentObjectInterface_Id(), path, 1, 0, 6).isEmpty());
    // Read before the database is closed, with every column, its instants included. These rows are
    // what the imported ones are compared with later.
    const auto exported = Rows(*Database, QStringLiteral("SELECT * FROM MeterData WHERE MeterId = ? ORDER BY Date"),
                               {meter->PersistentObjectInterface_Id()});
    CloseDatabase();
    // Instants a file brings (written by hand or by another tool) are not taken: the database
    // derives its own from the file's times.
    ASSERT_NO_FATAL_FAILURE(ChangeFile(path, [](storage::PersistentDatabase& file) {
        // Each instant column is added to the file and set to 7. The rows compared at the end
        // include these columns as the source database had them, so an import that took over the 7
        // would fail there.
        for (const QString& column : storage::LumoDatabase::InstantColumns())
            for (const QString& statement :
                 {QStringLiteral("ALTER TABLE MeterData ADD COLUMN ") + column,
                  QStringLiteral("UPDATE MeterData SET ") + column + QStringLiteral(" = 7")}) {
                file.SQLExecute(statement);
                ASSERT_FALSE(file.Error()) << file.ErrorMessage().toStdString();
            }
    }));

    OpenDatabase(File(QStringLiteral("Other.db")));
    // This database's meter under the file's row Id keeps its secrets to itself.
    auto other = meters::LocalMeterV3::Create(QStringLiteral("Other"), 10000888, 11, QStringLiteral("/dev/ttyS2"), 60);
    other->SetPassword(9999);
    EXPECT_TRUE(lumo::test::SaveMeterAndWait(*Manager, other));
    // The first meter of each database gets the same row Id, so the file's Id belongs here to a
    // different meter. This is the trap the test is built on: an import that trusted the file's Id
    // would find the other meter's password or attach the readings to it.
    ASSERT_EQ(other->PersistentObjectInterface_Id(), meter->PersistentObjectInterface_Id());

    WindowMeterInfo* window = WindowMeterInfo::Present();
    ExpectFileCheck();
    window->ImportFile(path);
    ASSERT_TRUE(window->IsImporting());
    ASSERT_TRUE(window->GetSelfMeter());
    // -1 stands for no password. Getting 9999 here would mean that the password was looked up by
    // the file's row Id and came from the other meter.
    EXPECT_EQ(window->GetSelfMeter()->Password(), -1);
    EXPECT_EQ(window->ContainerControlMeterInfoSetup1->MeterNumber(), 10000777);
    ASSERT_TRUE(Idle(window));
    EXPECT_TRUE(window->ToolbarVisible());  // the file's newest reading is the meter's latest
    Dialogs().ExpectMessage(QStringLiteral("Also import 6 meter readings?"));
    ExpectImportProgress();
    window->Save(false);
    storage::StorageWorkers::WaitForIdle();

    const auto imported = Manager->ReturnMeterByMeterNumber(10000777);
    ASSERT_TRUE(imported);
    EXPECT_NE(imported->PersistentObjectInterface_Id(), other->PersistentObjectInterface_Id());
    EXPECT_EQ(imported->Password(), -1);
    EXPECT_EQ(imported->MtrClkTimezone(), QStringLiteral("America/Denver"));
    EXPECT_EQ(imported->WattVisionData.ApiID, QStringLiteral("api"));
    const auto rows = Rows(*Database, QStringLiteral("SELECT * FROM MeterData WHERE MeterId = ? ORDER BY Date"),
                           {imported->PersistentObjectInterface_Id()});
    ASSERT_EQ(rows.size(), exported.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        QVariantMap expected = exported[i];
        QVariantMap actual = rows[i];
        EXPECT_EQ(actual.value(QStringLiteral("MeterNumber")).toLongLong(), 10000777);
        // These two keys are given out anew by this database and so are left out. Everything else
        // has to match, the meter number and the derived instants included.
        for (const QString& own : {QStringLiteral("Id"), QStringLiteral("MeterId")}) {
            expected.remove(own);
            actual.remove(own);
        }
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            EXPECT_EQ(actual.value(it.key()), it.value()) << "reading " << i << " " << it.key().toStdString();
    }
    // The other meter has the Id the file's readings carry. A count above 0 would mean that the
    // import kept the file's MeterId.
    EXPECT_EQ(Database->NumberOfReadsForMeter(other->PersistentObjectInterface_Id()), 0u);
}

// A meter taken from a file has no stored readings here until it is added: a change of its number
// is asked without a word of stored readings, which a stored meter's change speaks of.
TEST_F(MeterExportImport, ANewNumberOfAMeterFromAFileSpeaksOfNoStoredReadings)
{
    auto meter = Source(2);
    const QString path = File(QStringLiteral("Meter 10000777.mtr"));
    ASSERT_TRUE(MeterExportFile::Write(Database->DatabaseFile(), meter->PersistentObjectInterface_Id(), path, 1, 0, 2).isEmpty());
    CloseDatabase();
    OpenDatabase(File(QStringLiteral("Other.db")));

    WindowMeterInfo* window = WindowMeterInfo::Present();
    ExpectFileCheck();
    window->ImportFile(path);
    ASSERT_TRUE(window->GetSelfMeter());
    ASSERT_TRUE(Idle(window));
    auto& setup = *window->ContainerControlMeterInfoSetup1;
    setup.ComboBoxMeterNumber->lineEdit()->selectAll();
    // Inserting with the whole text selected replaces 10000777 by 10000778, as typing over it
    // would.
    setup.ComboBoxMeterNumber->lineEdit()->insert(QStringLiteral("10000778"));
    // The expected text is only part of what is shown, which ends with a line break. The
    // comparison with the last shown text below is the strict one: it would fail if a sentence
    // about stored readings followed.
    Dialogs().ExpectMessage(QStringLiteral("Are you sure you want to change the meter number?"), DialogResult::Cancel);
    window->Save(false);
    ASSERT_FALSE(Dialogs().Shown().isEmpty());
    EXPECT_EQ(Dialogs().Shown().last(), QStringLiteral("Are you sure you want to change the meter number?\n"));
    Dialogs().VerifyAllUsed();
    window->Cancel();
    storage::StorageWorkers::WaitForIdle();
    // The question was answered with Cancel and then the window was cancelled, so the meter may
    // exist neither under the file's number nor under the typed one.
    EXPECT_FALSE(Manager->ReturnMeterByMeterNumber(10000777));
    EXPECT_FALSE(Manager->ReturnMeterByMeterNumber(10000778));
}

// Another installation writes a NULL of the source row as empty text; such a file is imported
// like one of ours.
TEST_F(MeterExportImport, AFileWithEmptyTextInPlaceOfNullsIsImported)
{
    auto meter = Source(3);
    meter->SetResetMaxDemandOnThisHour(-1);  // no daily reset: an empty column
    // Source has already saved the meter, so the changed hour needs a save of its own before the
    // file is written from the database.
    EXPECT_TRUE(lumo::test::SaveMeterAndWait(*Manager, meter));
    storage::StorageWorkers::WaitForIdle();
    lumo::test::AsTestsOwn([&] {
        // Gives a number column a NULL in every reading, so there is one for the file to turn into
        // empty text and for the import to turn back.
        Database->SQLExecute(QStringLiteral("UPDATE MeterData SET Power4 = NULL WHERE MeterId = ?"),
                             {meter->PersistentObjectInterface_Id()});
    });
    const QString path = File(QStringLiteral("Meter 10000777.mtr"));
    ASSERT_TRUE(MeterExportFile::Write(Database->DatabaseFile(), meter->PersistentObjectInterface_Id(), path, 1, 0, 3).isEmpty());
    const auto source = Rows(*Database, QStringLiteral("SELECT * FROM MeterData WHERE MeterId = ? ORDER BY Date"),
                             {meter->PersistentObjectInterface_Id()});
    ASSERT_NO_FATAL_FAILURE(ChangeFile(path, [](storage::PersistentDatabase& file) {
        // Every NULL in both tables becomes an empty text, whatever the column is meant for. The
        // check that follows needs both halves: a NULL would also read as empty text, and only the
        // second one shows that the change took hold.
        for (const QString& table : {QStringLiteral("Meter"), QStringLiteral("MeterData")})
            for (const QString& column : file.AllColumns(table))
                file.SQLExecute(QStringLiteral("UPDATE ") + table + QStringLiteral(" SET \"") + column +
                                QStringLiteral("\" = '' WHERE \"") + column + QStringLiteral("\" IS NULL"));
        const auto row = Rows(file, QStringLiteral("SELECT GroupID, Password FROM Meter"));
        ASSERT_EQ(row.size(), 1u);
        EXPECT_EQ(row[0].value(QStringLiteral("GroupID")).toString(), QString());
        EXPECT_FALSE(row[0].value(QStringLiteral("GroupID")).isNull());
    }));
    // The file and the expected rows were both taken before this, as the deletion removes the
    // meter and frees its number for the import.
    RemoveAndWait(meter);

    WindowMeterInfo* window = WindowMeterInfo::Present();
    ASSERT_NO_FATAL_FAILURE(ReadIn(window, path));
    Dialogs().ExpectMessage(QStringLiteral("Also import 3 meter readings?"));
    ExpectImportProgress();
    window->Save(false);
    storage::StorageWorkers::WaitForIdle();
    const auto imported = Manager->ReturnMeterByMeterNumber(10000777);
    ASSERT_TRUE(imported);
    EXPECT_EQ(imported->Name(), QStringLiteral("Kitchen"));
    EXPECT_EQ(imported->Model(), 11);
    EXPECT_EQ(imported->TimerInterval(), 300);
    EXPECT_EQ(imported->MtrClkTimezone(), QStringLiteral("America/Denver"));
    // An empty text has to be read like the NULL it replaced: group 0, no password (-1) and no
    // daily reset (-1). Otherwise it could pass for a real setting.
    EXPECT_EQ(imported->GroupID(), 0);
    EXPECT_EQ(imported->Password(), -1);
    EXPECT_EQ(imported->ResetMaxDemandOnThisHour(), -1);
    // Number and date columns are empty again; text columns hold the empty text.
    const auto rows = Rows(*Database, QStringLiteral("SELECT * FROM MeterData WHERE MeterId = ? ORDER BY Date"),
                           {imported->PersistentObjectInterface_Id()});
    ASSERT_EQ(rows.size(), source.size());
    for (size_t i = 0; i < rows.size(); ++i)
        for (auto it = source[i].cbegin(); it != source[i].cend(); ++it) {
            if (it.key() == QLatin1String("Id") || it.key() == QLatin1String("MeterId"))
                continue;
            const QVariant actual = rows[i].value(it.key());
            // A NULL in a column ending in "Sign" may come back as empty text, since that column
            // holds text. Any other column has to equal the source exactly, so a NULL number has
            // to be NULL again and not an empty text.
            if (it.value().isNull() && actual.typeId() == QMetaType::QString && it.key().endsWith(QLatin1String("Sign")))
                EXPECT_EQ(actual.toString(), QString()) << it.key().toStdString();
            else
                EXPECT_EQ(actual, it.value()) << "reading " << i << " " << it.key().toStdString();
        }
    EXPECT_TRUE(rows[0].value(QStringLiteral("Power4")).isNull());
    // Reads the newest reading back through the program's own conversion, which shows that the
    // stored rows are usable and not just equal column by column.
    const auto readings = readings::MeterData::ReadingsFromRecordSet(
        *Database->ReturnLatestMeterDatas(imported->PersistentObjectInterface_Id(), 1), imported->MtrClkTimezone());
    ASSERT_EQ(readings.size(), 1u);
    EXPECT_DOUBLE_EQ(readings.front()->KilowattHour, 1002.5);
}

// Readings of the file whose date names no moment are imported as the file holds them, and the
// import says how many have none.
TEST_F(MeterExportImport, ReadingsWithoutADateAreImportedAndCounted)
{
    auto meter = Source(3);
    const QString path = File(QStringLiteral("Meter 10000777.mtr"));
    ASSERT_TRUE(MeterExportFile::Write(Database->DatabaseFile(), meter->PersistentObjectInterface_Id(), path, 1, 0, 3).isEmpty());
    ASSERT_NO_FATAL_FAILURE(ChangeFile(path, [](storage::PersistentDatabase& file) {
        // Row 1 loses its date and row 2 gets a text that is no date; row 3 stays as it was. That
        // gives both kinds of unreadable date and one good reading, hence "2 of the 3" in the
        // message.
        file.SQLExecute(QStringLiteral("UPDATE MeterData SET Date = CASE WHEN rowid = 1 THEN NULL ELSE 'soon' END "
                                       "WHERE rowid IN (1, 2)"));
        ASSERT_FALSE(file.Error()) << file.ErrorMessage().toStdString();
    }));
    RemoveAndWait(meter);

    WindowMeterInfo* window = WindowMeterInfo::Present();
    ASSERT_NO_FATAL_FAILURE(ReadIn(window, path));
    Dialogs().ExpectMessage(QStringLiteral("Also import 3 meter readings?"));
    ExpectImportProgress();
    // Expected after the progress sheet, because the message comes once the readings are stored.
    // The question before it still offers all 3, as undated readings are not left out.
    Dialogs().ExpectMessage(QStringLiteral("2 of the 3 readings have no date the import could read; they were "
                                           "imported as the file holds them."));
    window->Save(false);
    storage::StorageWorkers::WaitForIdle();
    const auto imported = Manager->ReturnMeterByMeterNumber(10000777);
    ASSERT_TRUE(imported);
    const auto rows = Rows(*Database, QStringLiteral("SELECT Date, DateInstant FROM MeterData WHERE MeterId = ?"),
                           {imported->PersistentObjectInterface_Id()});
    ASSERT_EQ(rows.size(), 3u);
    int undated = 0;
    // DateInstant is derived from Date by this database, so it is NULL exactly where no moment
    // could be read. The rows need no order, as they are only counted.
    for (const QVariantMap& row : rows)
        undated += row.value(QStringLiteral("DateInstant")).isNull() ? 1 : 0;
    EXPECT_EQ(undated, 2);
}

// A meter file that another program left open with changes not finished (a hot journal beside
// it) is told as such, not as a file of another kind; nothing is read from it.
TEST_F(MeterExportImport, AFileLeftOpenByAnotherProgramIsToldAsInUse)
{
    auto meter = Source(1);
    const QString path = File(QStringLiteral("open.mtr"));
    ASSERT_TRUE(MeterExportFile::Write(Database->DatabaseFile(), meter->PersistentObjectInterface_Id(), path, 1, 0, 1).isEmpty());
    ASSERT_NO_FATAL_FAILURE(lumo::test::LeaveHotJournal(path));
    // SQLite takes a journal as hot only if it has content; an empty one beside the file would not
    // create the case under test.
    ASSERT_TRUE(QFileInfo(path + QStringLiteral("-journal")).size() > 0);

    WindowMeterInfo* window = WindowMeterInfo::Present();
    // The meter is still stored here under the same number, yet the message has to be the one
    // about the open file: its state is told before the number matters.
    ExpectRefused(window, path, QStringLiteral("Nothing was read from it."));
    window->Cancel();
}

TEST_F(MeterExportImport, RefusesFilesOfAnotherKindAndNumbersAlreadyHeld)
{
    auto meter = Source(1);
    const QString good = File(QStringLiteral("good.mtr"));
    ASSERT_TRUE(MeterExportFile::Write(Database->DatabaseFile(), meter->PersistentObjectInterface_Id(), good, 0, 0, 1).isEmpty());
    const QString extra = File(QStringLiteral("extra.mtr"));
    QFile::copy(good, extra);
    // A single table too many is enough to make a well-formed SQLite file one of another kind,
    // while the second file is no database at all. Both get the same message.
    ASSERT_NO_FATAL_FAILURE(ChangeFile(
        extra, [](storage::PersistentDatabase& file) { file.SQLExecute(QStringLiteral("CREATE TABLE Notes(x)")); }));
    const QString notSqlite = File(QStringLiteral("text.mtr"));
    {
        QFile text(notSqlite);
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write("just text");
    }
    WindowMeterInfo* window = WindowMeterInfo::Present();
    for (const QString& path : {extra, notSqlite})
        ExpectRefused(window, path, QStringLiteral("Selected file is not of the correct type!"));
    // This file passes the check and is refused only afterwards, because its meter is still stored
    // here. So the check's sheet comes first and then a message other than the one above.
    ExpectFileCheck();
    Dialogs().ExpectMessage(QStringLiteral("A meter with the same meter number (10000777) already exists!"));
    window->ImportFile(good);
    EXPECT_FALSE(window->IsImporting());
    window->Cancel();
}

// A file far beyond any meter file (a table of hundreds of extra columns, a name of 40,000 bytes)
// is refused with its reason before anything is read in or written.
TEST_F(MeterExportImport, RefusesFilesBeyondAnyMeterFileBeforeWritingAnything)
{
    auto meter = Source(1);
    const QString good = File(QStringLiteral("good.mtr"));
    ASSERT_TRUE(MeterExportFile::Write(Database->DatabaseFile(), meter->PersistentObjectInterface_Id(), good, 1, 0, 1).isEmpty());
    const QString wide = File(QStringLiteral("wide.mtr"));
    const QString longName = File(QStringLiteral("long.mtr"));
    const QString longReading = File(QStringLiteral("reading.mtr"));
    for (const QString& copy : {wide, longName, longReading}) {
        QFile::copy(good, copy);
        ASSERT_NO_FATAL_FAILURE(ChangeFile(copy, [&](storage::PersistentDatabase& file) {
            // The meter 10000777 is still stored, so the copies get another number. Otherwise a
            // refusal might come from the number and prove nothing about size.
            file.SQLExecute(QStringLiteral("UPDATE Meter SET Number = 555"));
            // Each copy breaks one limit alone. The wide one gets as many extra columns as are
            // allowed in total, on top of those it has, and so is over the limit. The others hold
            // one value of 40,000 bytes, in the meter's row or in a reading.
            if (copy == wide) {
                file.SQLExecute(QStringLiteral("BEGIN"));  // one commit for all the columns
                for (int i = 0; i < MeterExportFile::kMostColumns; ++i)
                    file.SQLExecute(QStringLiteral("ALTER TABLE MeterData ADD COLUMN Extra%1").arg(i));
                file.SQLExecute(QStringLiteral("COMMIT"));
            }
            else if (copy == longName)
                file.SQLExecute(QStringLiteral("UPDATE Meter SET Name = ?"), {QString(40'000, QLatin1Char('n'))});
            else
                file.SQLExecute(QStringLiteral("UPDATE MeterData SET Firmware = ?"), {QByteArray(40'000, 'x')});
            ASSERT_FALSE(file.Error()) << file.ErrorMessage().toStdString();
        }));
    }
    // Counted before any file is tried and compared at the end, so a refused file that still added
    // a meter row would show.
    const qint64 meters = Database->SQLSelect(QStringLiteral("SELECT COUNT(*) AS n FROM Meter"))->IntegerValue("n");
    WindowMeterInfo* window = WindowMeterInfo::Present();
    for (const QString& path : {wide, longName, longReading}) {
        // The engine's own check, which the window runs beside it on the carrier.
        const MeterExportFile::OpenedFile opened = lumo::test::AsTestsOwn([&] { return MeterExportFile::Open(path); });
        EXPECT_EQ(opened.status, MeterExportFile::OpenedFile::TooLarge) << path.toStdString();
        // On a refusal no open file is handed over, only a status and a reason.
        EXPECT_FALSE(opened.file);
        ExpectRefused(window, path, QStringLiteral("The file cannot be imported: it is not a meter file of Vantrel Lumo."));
    }
    const lumo::test::TestsOwnStatements own;
    // The window's message is the same for all three files; the exact cause is found only in the
    // reason. The good file opens although its number is taken, since that question belongs to the
    // window and not to the file check.
    EXPECT_TRUE(MeterExportFile::Open(wide).reason.contains(QStringLiteral("columns")));
    EXPECT_TRUE(MeterExportFile::Open(longName).reason.contains(QStringLiteral("\"Meter\" holds a value")));
    EXPECT_EQ(Database->SQLSelect(QStringLiteral("SELECT COUNT(*) AS n FROM Meter"))->IntegerValue("n"), meters);
    EXPECT_EQ(MeterExportFile::Open(good).status, MeterExportFile::OpenedFile::Opened);
    window->Cancel();
}

TEST_F(MeterExportImport, ExportCarriesColumnsTheDatabaseGainedLater)
{
    auto meter = Source(2);
    lumo::test::AsTestsOwn([&] {
        // The column is added after the tables were created, so an export that worked from a fixed
        // list of columns would drop it. The value 42 in every row shows that the content came
        // along as well as the column.
        Database->SQLExecute(QStringLiteral("ALTER TABLE MeterData ADD COLUMN ExtraCounter INTEGER"));
        Database->SQLExecute(QStringLiteral("UPDATE MeterData SET ExtraCounter = 42"));
    });
    const QString path = File(QStringLiteral("extra-columns.mtr"));
    const QString w = MeterExportFile::Write(Database->DatabaseFile(), meter->PersistentObjectInterface_Id(), path, 1, 0, 2); ASSERT_TRUE(w.isEmpty()) << w.toStdString();
    storage::PersistentDatabase file;
    file.SetDatabaseFile(path);
    ASSERT_TRUE(file.Connect());
    const auto rows = Rows(file, QStringLiteral("SELECT ExtraCounter FROM MeterData"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].value(QStringLiteral("ExtraCounter")).toLongLong(), 42);
    file.Close();
}

TEST_F(MeterExportImport, ASettingsOnlyFileOfATessioMeterIsAddedAgain)
{
    auto meter = meters::RemoteMeterV3::Create(QStringLiteral("Simulated v4"), 350012345, 12, QStringLiteral("127.0.0.1"), 34213, 1);
    meter->LatestMeterData = std::make_shared<readings::MeterData>(1);
    EXPECT_TRUE(lumo::test::SaveMeterAndWait(*Manager, meter));
    const QString path = File(QStringLiteral("sim4.mtr"));
    ASSERT_TRUE(MeterExportFile::Write(Database->DatabaseFile(), meter->PersistentObjectInterface_Id(), path, 0, 0, 0).isEmpty());
    RemoveAndWait(meter);

    WindowMeterInfo* window = WindowMeterInfo::Present();
    // No reading comes with the file: the window reads the meter, which is not there.
    ExpectFileCheck();
    Dialogs().ExpectMessage(QStringLiteral("Unable To Read Latest Meter Data"));
    window->ImportFile(path);
    ASSERT_TRUE(window->GetSelfMeter());
    ASSERT_TRUE(Idle(window));
    window->Save(false);
    // The meter is waited for, as it need not be in the manager when Save returns.
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return Manager->ReturnMeterByMeterNumber(350012345) != nullptr; }));
    lumo::test::WaitForSavedRows();
    const auto added = Manager->ReturnMeterByMeterNumber(350012345);
    ASSERT_TRUE(added);
    // The cast shows that the import rebuilt the right kind of meter. The address and port checked
    // after it exist only on a remote one.
    auto remote = std::dynamic_pointer_cast<meters::RemoteMeter>(added);
    ASSERT_TRUE(remote);
    EXPECT_EQ(remote->Address(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(remote->Port(), 34213);
}



TEST_F(MeterExportImport, TheFileTakesItsNameOnlyWhenWholeAndAStopLeavesNothing)
{
    auto meter = Source(3);
    MultiplyReadings(meter, 1000);  // 3003 readings: two batches
    // A folder of its own lets the test compare the complete list of files, so a leftover of any
    // name is noticed.
    const QString folder = File(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/meter.mtr");
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stopped mid-way" : "written whole");
        std::atomic<bool> nameTakenEarly = false;
        HeldStatement held(Database->DatabaseFile(), "INSERT INTO export.MeterData");
        // The id and the database path are copied before the work starts and captured by value, so
        // the work uses neither the meter nor the database object of the test.
        const qint64 meterId = meter->PersistentObjectInterface_Id();
        const QString databaseFile = Database->DatabaseFile();
        const core::Work<QString> work = core::WorkCarrier::Start<QString>(
            QStringLiteral("Meter export"), [databaseFile, meterId, path](core::WorkControl& control) {
                return MeterExportFile::Write(databaseFile, meterId, path, 1, 0, 3003, &control);
            });
        ASSERT_TRUE(held.WaitUntilReached());
        // Looked at while the insert is held, when the file is certainly unfinished. The result is
        // kept and checked only after the release, so a failure does not leave the export hanging.
        nameTakenEarly = QFile::exists(path);
        // The stop is requested while the insert is still held, so it falls in the middle of the
        // copy and not before or after it.
        if (stop)
            work.Cancel();
        held.Release();
        ASSERT_TRUE(work.Wait(lumo::test::kHangGuardMs));
        EXPECT_FALSE(nameTakenEarly);
        if (stop) {
            EXPECT_TRUE(work.IsCancelled());
            // Hidden files are listed too, because the unfinished file has a name that starts with
            // a dot and a plain listing would miss it.
            EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
        } else {
            ASSERT_TRUE(work.Succeeded());
            ASSERT_TRUE(work.Result().isEmpty()) << work.Result().toStdString();
            // The progress ends at 1000 although 3003 readings were written, so it is a share of
            // the whole on a fixed scale and not a number of readings.
            EXPECT_EQ(work.Future().progressValue(), 1000);
            EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
                      QStringList{QStringLiteral("meter.mtr")});
            storage::PersistentDatabase file;
            file.SetDatabaseFile(path);
            ASSERT_TRUE(file.Connect());
            EXPECT_EQ(lumo::test::AsTestsOwn([&] { return MeterExportFile::ReadingCount(file); }), 3003);
            file.Close();
            // Removed so that the second round starts with an empty folder; the file left there
            // would make both the early look and the final listing wrong.
            QFile::remove(path);
        }
    }
}

TEST_F(MeterExportImport, AFailedExportIsToldAsItselfAndLeavesNoFile)
{
    auto meter = Source(3);
    WindowMeterInfo* window = WindowMeterInfo::Present(meter, WindowMeterInfo::Setup);
    ASSERT_TRUE(Idle(window));
    {
        SCOPED_TRACE("a folder that is not there");
        ExpectExportProgress();
        Dialogs().ExpectMessage(QStringLiteral("Error creating export file: No such file or directory"));
        window->Export(File(QStringLiteral("missing/meter.mtr")), 1, 0, 3);
        EXPECT_FALSE(QFileInfo::exists(File(QStringLiteral("missing"))));
    }
    {
        SCOPED_TRACE("a full disk");
        const QString folder = File(QStringLiteral("small"));
        lumo::test::SmallDisk disk(folder, 1);
        if (!disk.Mounted())
            GTEST_SKIP() << "a file system of the test's own needs the right to mount: " << disk.Error().toStdString();
        ASSERT_GT(disk.Fill(), 0);
        // Listed after the disk was filled, so the filler itself is part of the expected list. The
        // same list after the export means no part of a file was left behind.
        const QStringList full = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
        ExpectExportProgress();
        // The system's reason, not the engine's "database or disk is full".
        Dialogs().ExpectMessage(QStringLiteral("Error creating export file: No space left on device"));
        window->Export(folder + QStringLiteral("/meter.mtr"), 1, 0, 3);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot), full);
    }
    window->Cancel();
}

TEST_F(MeterExportImport, TheWindowStaysWhileItsExportRunsAndAQuitStopsIt)
{
    auto meter = Source(3);
    // A QPointer, since the quit further down may destroy the window; it then becomes null, and
    // the last check accepts either a destroyed or a hidden window.
    QPointer<WindowMeterInfo> window = WindowMeterInfo::Present(meter, WindowMeterInfo::Setup);
    ASSERT_TRUE(Idle(window));
    const QString path = File(QStringLiteral("kept.mtr"));
    Dialogs().ExpectSheet(QStringLiteral("Export Meter Settings and Data"), [&](QObject* sheet) {
        auto* progress = qobject_cast<MeterExportProgress*>(sheet);
        ASSERT_TRUE(progress);
        // The window's close box and Ctrl+W wait for the export.
        EXPECT_FALSE(window->close());
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(window->IsExporting());
        ASSERT_TRUE(QTest::qWaitFor([progress] { return !progress->Work().IsRunning(); }, lumo::test::kHangGuardMs));
    });
    window->Export(path, 1, 0, 3);
    EXPECT_FALSE(window->IsExporting());
    EXPECT_TRUE(QFile::exists(path));

    bool closedByTheQuit = false;
    Dialogs().ExpectSheet(QStringLiteral("Export Meter Settings and Data"), [&](QObject*) {
        // A quit stops the export by ending its sheet, and closes the window once the sheet has
        // returned, not under it.
        EXPECT_FALSE(controls::WindowMenuWindow::CloseOthersForQuit(nullptr, [&] {
            closedByTheQuit = controls::WindowMenuWindow::CloseOthersForQuit(nullptr);
        }));
        EXPECT_TRUE(window && window->isVisible());
    });
    window->Export(File(QStringLiteral("quit.mtr")), 1, 0, 3);
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return closedByTheQuit; }));
    EXPECT_TRUE(!window || !window->isVisible());
    // The quit path waits for the long work it stopped, as here.
    ASSERT_TRUE(core::WorkCarrier::StopAll(lumo::test::kHangGuardMs));
    QCoreApplication::processEvents();
    // Nothing half written beside the file the quit stopped.
    const QStringList left = QDir(QDir::homePath()).entryList({QStringLiteral(".*.part")}, QDir::Files | QDir::Hidden);
    EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char(' ')).toStdString();
}

// Cancel on the sheet of a running export stops it: no file, and no message (a stop asked for is
// no failure).
TEST_F(MeterExportImport, ACancelledExportLeavesNoFileAndTellsNothing)
{
    auto meter = Source(3);
    MultiplyReadings(meter, 1000);
    WindowMeterInfo* window = WindowMeterInfo::Present(meter, WindowMeterInfo::Setup);
    ASSERT_TRUE(Idle(window));
    const QString folder = File(QStringLiteral("cancelled"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // Holding the insert makes certain that the export is still running when Cancel is clicked;
    // left alone, it might have ended before the click. The release comes after the click, so the
    // copy goes on only with the stop already requested.
    HeldStatement held(Database->DatabaseFile(), "INSERT INTO export.MeterData");
    Dialogs().ExpectSheet(QStringLiteral("Export Meter Settings and Data"), [&](QObject* sheet) {
        auto* progress = qobject_cast<MeterExportProgress*>(sheet);
        ASSERT_TRUE(progress);
        ASSERT_TRUE(held.WaitUntilReached());
        progress->CancelButton->click();
        held.Release();
        ASSERT_TRUE(QTest::qWaitFor([progress] { return !progress->Work().IsRunning(); }, lumo::test::kHangGuardMs));
    });
    // No message is queued for this call, in line with the rule that a requested stop is not told
    // as a failure.
    window->Export(folder + QStringLiteral("/meter.mtr"), 1, 0, 3003);
    EXPECT_FALSE(window->IsExporting());
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    window->Cancel();
}

// An import stopped mid-way, by any way out of its sheet or by a quit, adds neither the meter nor
// any of its readings, and the same file imports again; another meter's readings handed in
// meanwhile wait for it and are all stored. The sheet is one over the settings window, which
// stays until the import has ended.
// The meter file's check ("Reading the meter file...") reads the whole file beside the window;
// every way out of its sheet stops the read where it is: the statement under way is interrupted,
// no later one begins, nothing is told and the window goes on without the file.
TEST_F(MeterExportImport, EveryWayOutOfTheFileCheckStopsTheRead)
{
    const QString path = SourceFile(1000); // 3003 readings
    OpenDatabase(File(QStringLiteral("Other.db")));
    for (const SheetWay& way : SheetWays()) {
        SCOPED_TRACE(way.label);
        // The newest reading's pass over the file is held under way; what runs on the file after
        // it is let go is recorded.
        std::mutex mutex;
        QList<QByteArray> begunAfter;
        int stepsAfter = 0;
        std::atomic<bool> reached = false;
        std::atomic<bool> released = false;
        // The text has to match the start of the statement by which the check finds the newest
        // reading. If that statement is reworded, the wait for it below runs out and the test
        // fails instead of passing unnoticed.
        const QByteArray held = "SELECT * FROM MeterData ORDER BY";
        lumo::test::StatementSteps steps(
            path,
            [&](const QByteArray& running) {
                if (!running.startsWith(held))
                    return;
                // Asked before the waiting part, so calls that come after the release are counted
                // and not held again. Any such call means that the pass went on over the file
                // despite the stop.
                if (released) {
                    std::lock_guard lock(mutex);
                    ++stepsAfter;
                    return;
                }
                reached = true;
                // This wait has a time limit, so the check's thread is let go even if the handler
                // fails before it sets the flag.
                const QDeadlineTimer guard(lumo::test::kHangGuardMs);
                while (!released && !guard.hasExpired())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            },
            100,
            [&](const QByteArray& begun) {
                // The callbacks run beside the test's own thread, which reads the list and the
                // counter at the end; all of them take the same mutex.
                std::lock_guard lock(mutex);
                if (released)
                    begunAfter << begun;
            });
        QPointer<WindowMeterInfo> window = WindowMeterInfo::Present();
        Dialogs().ExpectSheet(QStringLiteral("Import Meter Settings"), [&](QObject* sheet) {
            auto* progress = qobject_cast<MeterExportProgress*>(sheet);
            ASSERT_TRUE(progress);
            ASSERT_TRUE(QTest::qWaitFor([&] { return reached.load(); }, lumo::test::kHangGuardMs));
            // The order matters: first the pass is known to be under way, then the sheet is left,
            // and only then is the statement released. Whatever is recorded from there on
            // therefore happened after the stop.
            way.take(*progress);
            EXPECT_TRUE(progress->Work().IsCancelled());
            released = true;
            ASSERT_TRUE(QTest::qWaitFor([progress] { return !progress->Work().IsRunning(); },
                                        lumo::test::kHangGuardMs));
        });
        window->ImportFile(path);
        EXPECT_FALSE(window->IsImporting());
        {
            std::lock_guard lock(mutex);
            EXPECT_EQ(stepsAfter, 0) << "the pass over the file went on after the stop";
            EXPECT_TRUE(begunAfter.isEmpty())
                << "read on after the stop: " << begunAfter.join(" | ").toStdString();
        }
        // Each round starts with a new window, as the one before has been used up by the stopped
        // check.
        CloseWindows();
    }
}

TEST_F(MeterExportImport, AnImportStoppedMidWayAddsNothingAndTheSameFileImportsAgain)
{
    const QString path = SourceFile(1000);  // 3003 readings
    OpenDatabase(File(QStringLiteral("Other.db")));
    auto other = StoredLocal(10000888, 11);
    // The question shows the number as the current locale writes it, so the expected text is built
    // the same way and not spelled out.
    const QString readings = QLocale().toString(3003);
    std::vector<SheetWay> ways = SheetWays();
    ways.push_back({"a quit", nullptr});  // a way of no take
    // Counts the readings handed in over all rounds. It serves as the minute of each reading's
    // time, 12:00, 12:01 and so on, so no two are alike, and as the number of readings the other
    // meter should have after each round.
    int handedIn = 0;
    for (const SheetWay& way : ways) {
        SCOPED_TRACE(way.label);
        QPointer<WindowMeterInfo> window = WindowMeterInfo::Present();
        ASSERT_NO_FATAL_FAILURE(ReadIn(window, path));
        // Made only after the file has been read in, and for this database's file, so it catches
        // the import's copy into the main table.
        HeldStatement held(Database->DatabaseFile(), "INSERT INTO main.MeterData");
        QObject context;
        int saved = 0;
        Dialogs().ExpectMessage(QStringLiteral("Also import ") + readings + QStringLiteral(" meter readings?"));
        Dialogs().ExpectSheet(QStringLiteral("Import Meter Readings"), [&](QObject* sheet) {
            auto* progress = qobject_cast<MeterExportProgress*>(sheet);
            ASSERT_TRUE(progress);
            EXPECT_EQ(progress->parentWidget(), window.data());
            EXPECT_TRUE(window->isVisible());
            ASSERT_TRUE(held.WaitUntilReached());
            auto reading = std::make_shared<readings::MeterData>(other->PersistentObjectInterface_Id());
            reading->MeterNumber = other->Number();
            reading->ComputerDate = QDateTime(QDate(2026, 4, 1), QTime(12, handedIn), Qt::UTC);
            reading->MeterDate = reading->ComputerDate;
            // Answered Waiting while the import holds the write lane, then Saved once.
            Store->SaveReadingsAsync(
                {reading},
                [&saved](meters::MeterStore::SaveOutcome outcome) {
                    // Waiting is only an interim answer and is not counted. The count then shows
                    // that the final answer came, and came once.
                    if (outcome != meters::MeterStore::SaveOutcome::Waiting)
                        ++saved;
                },
                &context);
            ++handedIn;
            if (!way.take) {
                // A quit ends the sheet (the import stops); the window goes once it has returned.
                EXPECT_FALSE(controls::WindowMenuWindow::CloseOthersForQuit(nullptr));
                // The held insert is not released here: the handler returns at once, so that the
                // sheet can end with the import still stuck. The release after Save lets it go.
                EXPECT_TRUE(window->isVisible());
                return;
            }
            // The window's own close waits for the import.
            EXPECT_FALSE(window->close());
            EXPECT_TRUE(window->isVisible());
            way.take(*progress);
            EXPECT_TRUE(progress->Work().IsCancelled());
            held.Release();
            ASSERT_TRUE(QTest::qWaitFor([progress] { return !progress->Work().IsRunning(); }, lumo::test::kHangGuardMs));
        });
        // Only a stop chosen by the user is told. After a quit there is no message, so none is
        // queued, and one that was queued would be left over.
        if (way.take)
            Dialogs().ExpectMessage(QStringLiteral("The import was stopped."));
        window->Save(false);
        EXPECT_TRUE(!window || !window->isVisible());
        // Needed for the quit, whose handler returned without it. In the other rounds the
        // statement was already released, and a second call does no harm.
        held.Release();
        // The reading waits on the write lane until the stopped import has let its transaction
        // go; a quit does not wait for the import's end, so its save may come later.
        EXPECT_TRUE(lumo::test::WaitUntil([&saved] { return saved == 1; }));
        storage::StorageWorkers::WaitForIdle();
        // Checked again once the storage is idle, as the wait above ends at the first answer and
        // would not see a second one.
        EXPECT_EQ(saved, 1);
        EXPECT_FALSE(Manager->ReturnMeterByMeterNumber(10000777));
        const lumo::test::TestsOwnStatements own;
        EXPECT_EQ(Database->SQLSelect(QStringLiteral("SELECT COUNT(*) AS n FROM Meter WHERE Number = 10000777"))->IntegerValue("n"), 0);
        // Counted by meter number and not by row id, so readings left behind without their meter
        // would be found as well.
        EXPECT_EQ(Database->SQLSelect(QStringLiteral("SELECT COUNT(*) AS n FROM MeterData WHERE MeterNumber = 10000777"))->IntegerValue("n"), 0);
        EXPECT_EQ(Database->NumberOfReadsForMeter(other->PersistentObjectInterface_Id()), quint64(handedIn));
        CloseWindows();
    }

    // The same file is now imported without a stop. It can only succeed with exactly 3003 readings
    // and one meter row if the five stopped rounds left nothing behind.
    WindowMeterInfo* window = WindowMeterInfo::Present();
    ASSERT_NO_FATAL_FAILURE(ReadIn(window, path));
    Dialogs().ExpectMessage(QStringLiteral("Also import ") + readings + QStringLiteral(" meter readings?"));
    ExpectImportProgress();
    window->Save(false);
    storage::StorageWorkers::WaitForIdle();
    const auto imported = Manager->ReturnMeterByMeterNumber(10000777);
    ASSERT_TRUE(imported);
    EXPECT_EQ(Database->NumberOfReadsForMeter(imported->PersistentObjectInterface_Id()), 3003u);
    EXPECT_EQ(Database->SQLSelect(QStringLiteral("SELECT COUNT(*) AS n FROM Meter WHERE Number = 10000777"))->IntegerValue("n"), 1);
}

// A Cancel that comes once the import has committed is too late to stop it: the window adds the
// meter it imported, as after an import that ended by itself.
TEST_F(MeterExportImport, ACancelAfterTheImportCommittedKeepsTheMeterItAdded)
{
    const QString path = SourceFile(100); // 303 readings: their copy takes many steps
    OpenDatabase(File(QStringLiteral("Other.db")));
    QPointer<WindowMeterInfo> window = WindowMeterInfo::Present();
    ExpectFileCheck();
    window->ImportFile(path);
    ASSERT_TRUE(Idle(window));
    // The import's copy of the readings waits until its work is known here; the Cancel comes
    // as the import detaches the file, after its COMMIT.
    std::atomic<bool> reached = false;
    std::atomic<bool> released = false;
    std::mutex handing;
    // Empty until the sheet is shown. The callback below cancels through it from another thread,
    // which is why both places take the mutex.
    core::WorkHandle import;
    lumo::test::StatementSteps steps(
        Database->DatabaseFile(),
        [&](const QByteArray& statement) {
            // Holds the copy so that the import cannot reach its DETACH before the handle is
            // filled in. Cancelling an empty handle would miss the import and leave the case
            // untested.
            if (!statement.contains("INSERT INTO main.MeterData"))
                return;
            reached = true;
            while (!released)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        },
        100,
        [&](const QByteArray& statement) {
            // The file is detached only after the COMMIT, so a Cancel at this point comes when the
            // rows are already stored but the work has not yet ended.
            if (!statement.startsWith("DETACH DATABASE import"))
                return;
            std::lock_guard lock(handing);
            import.Cancel();
        });
    Dialogs().ExpectMessage(QStringLiteral("Also import 303 meter readings?"));
    Dialogs().ExpectSheet(QStringLiteral("Import Meter Readings"), [&](QObject* sheet) {
        auto* progress = qobject_cast<MeterExportProgress*>(sheet);
        ASSERT_TRUE(progress);
        ASSERT_TRUE(QTest::qWaitFor([&] { return reached.load(); }, 120000));
        {
            std::lock_guard lock(handing);
            import = progress->Work();
        }
        // Released only after the handle has been stored, so the DETACH that follows finds a real
        // import to cancel.
        released = true;
        ASSERT_TRUE(QTest::qWaitFor([progress] { return !progress->Work().IsRunning(); }, 120000));
        // The work counts as cancelled although its rows are stored. The window therefore cannot
        // go by this flag alone when it decides whether to add the meter.
        EXPECT_TRUE(progress->Work().IsCancelled());
    });
    window->Save(false);
    storage::StorageWorkers::WaitForIdle();
    QCoreApplication::processEvents();
    const auto imported = Manager->ReturnMeterByMeterNumber(10000777);
    ASSERT_TRUE(imported);
    EXPECT_EQ(Database->NumberOfReadsForMeter(imported->PersistentObjectInterface_Id()), 303u);
    const lumo::test::TestsOwnStatements own;
    EXPECT_EQ(Database->SQLSelect(QStringLiteral("SELECT COUNT(*) AS n FROM Meter WHERE Number = 10000777"))->IntegerValue("n"), 1);
}

// An import into a database whose disk is full is told by the window, with the system's reason,
// and stores nothing; the window stays with the file, to be imported again.
TEST_F(MeterExportImport, AnImportOntoAFullDiskIsToldWithTheReasonAndStoresNothing)
{
    const QString path = SourceFile(1000); // 3003 readings
    const QString folder = File(QStringLiteral("small"));
    lumo::test::SmallDisk disk(folder, 8);
    if (!disk.Mounted())
        GTEST_SKIP() << "a file system of the test's own needs the right to mount: " << disk.Error().toStdString();
    OpenDatabase(folder + QStringLiteral("/Other.db"));
    QPointer<WindowMeterInfo> window = WindowMeterInfo::Present();
    ASSERT_NO_FATAL_FAILURE(ReadIn(window, path));
    {
        const lumo::test::TestsOwnStatements own;
        // Writes the log back into the database and cuts it to zero length. The import then has to
        // claim new room for its log on the full disk, instead of reusing what the log already
        // held.
        Database->SQLExecute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    // Filled after the database is open and the file has been read in, so only the storing of the
    // readings meets the full disk.
    ASSERT_GT(disk.Fill(), 0);
    Dialogs().ExpectMessage(QStringLiteral("Also import ") + QLocale().toString(3003) + QStringLiteral(" meter readings?"));
    ExpectImportProgress();
    Dialogs().ExpectMessage(QStringLiteral("The meter readings could not be imported.\nNo space left on device. "
                                           "Neither the meter nor any of its readings was stored"));
    window->Save(false);
    ASSERT_TRUE(window && window->isVisible());
    // Unlike after a stop, the window stays open and still holds the file's meter, so the user can
    // free some space and press OK again.
    EXPECT_TRUE(window->IsImporting());
    storage::StorageWorkers::WaitForIdle();
    QCoreApplication::processEvents();
    EXPECT_FALSE(Manager->ReturnMeterByMeterNumber(10000777));
    const lumo::test::TestsOwnStatements own;
    EXPECT_EQ(Database->SQLSelect(QStringLiteral("SELECT COUNT(*) AS n FROM Meter WHERE Number = 10000777"))->IntegerValue("n"), 0);
    EXPECT_EQ(Database->SQLSelect(QStringLiteral("SELECT COUNT(*) AS n FROM MeterData"))->IntegerValue("n"), 0);
    // The windows go first, then the database, whose file lies on the small disk. That disk ends
    // with this test, so nothing may still be using the file by then.
    CloseWindows();
    CloseDatabase();
    OpenDatabase(QDir::homePath() + QStringLiteral("/Vantrel Metering Database.db")); // for the fixture's end
}

// Add Meter... > Import Settings... > OK, with the database refusing new meters, whether the file's
// readings come too or not: the refusal is told over the window with the engine's reason, the
// window shows again with what was typed, nothing is stored, and the program goes on. Once the
// database takes it, OK stores it as typed (with its readings, asked again).
TEST_F(MeterExportImport, ARefusedImportedMeterIsToldAndTheWindowKeepsWhatWasTyped)
{
    // One row for each answer to the question about the readings. The two paths fail in different
    // places and so tell different texts, though the database gives the same reason in both: "no
    // new meters here".
    struct Answer {
        const char* name;
        DialogResult readings;
        const char* told;
        qint64 stored; // readings once the database takes it
    };
    const Answer answers[] = {
        {"without its readings", DialogResult::Cancel,
         "The meter could not be added.\nThe database refused it: no new meters here.\n\nThe meter was not "
         "added. The window keeps what you entered",
         0},
        {"with its readings", DialogResult::Action,
         "The meter readings could not be imported.\nno new meters here. Neither the meter nor any of its "
         "readings was stored; the file can be imported again.",
         3},
    };
    int round = 0;
    for (const Answer& answer : answers) {
        SCOPED_TRACE(answer.name);
        const QString path = SourceFile(0); // 3 readings
        // Each round has a database of its own, Other1.db and then Other2.db, so the meter stored
        // at the end of the first round is not in the way of the second.
        OpenDatabase(File(QStringLiteral("Other%1.db").arg(++round)));
        Refuse(QStringLiteral("INSERT ON Meter"), QStringLiteral("no new meters here"));
        const QPointer<WindowMeterInfo> window = WindowMeterInfo::Present();
        ASSERT_NO_FATAL_FAILURE(ReadIn(window, path));
        ContainerControlMeterInfoSetup& setup = *window->ContainerControlMeterInfoSetup1;
        // A name that differs from the file's shows two things later: that the refusal did not
        // reset the fields, and that the typed settings win over the imported ones.
        setup.TextFieldMeterName->SetText(QStringLiteral("Typed"));
        Dialogs().ExpectMessage(QStringLiteral("Also import 3 meter readings?"), answer.readings);
        if (answer.readings == DialogResult::Action)
            ExpectImportProgress();
        Dialogs().ExpectMessage(QString::fromUtf8(answer.told));
        window->Save(false);
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return window && window->isVisible(); }));
        storage::StorageWorkers::WaitForIdle();
        QCoreApplication::processEvents();
        Dialogs().VerifyAllUsed();
        ASSERT_TRUE(window && window->isVisible()) << "the window stays";
        // Exactly one window, and the same one: it was shown again and not replaced by a new
        // window with the file's values.
        EXPECT_EQ(WindowMeterInfo::OpenWindows(), std::vector<WindowMeterInfo*>{window.data()});
        EXPECT_EQ(setup.TextFieldMeterName->Text(), QStringLiteral("Typed"));
        EXPECT_FALSE(Manager->ReturnMeterByMeterNumber(10000777));
        // The condition "1" is true for any row, so this counts the whole table and not just the
        // file's meter.
        EXPECT_EQ(MeterRows(QStringLiteral("1")), 0);
        EXPECT_EQ(App.Failures(), QStringList());

        AcceptAgain();
        // The question comes back only in the round that wanted the readings. After Cancel, the
        // second OK stores the meter without asking, so no message is queued for it.
        if (answer.readings == DialogResult::Action) {
            Dialogs().ExpectMessage(QStringLiteral("Also import 3 meter readings?"), DialogResult::Action);
            ExpectImportProgress();
        }
        window->Save(false);
        ASSERT_TRUE(lumo::test::WaitUntil([&] { return !window || !window->isVisible(); }));
        ASSERT_TRUE(
            lumo::test::WaitUntil([&] { return Manager->ReturnMeterByMeterNumber(10000777) != nullptr; }));
        // Shows that the second attempt used up the dialogs queued for it, the repeated question
        // and the progress sheet included.
        Dialogs().VerifyAllUsed();
        const auto stored = Manager->ReturnMeterByMeterNumber(10000777);
        EXPECT_EQ(stored->Name(), QStringLiteral("Typed"));
        // The settings typed over the file's are stored over the imported row.
        EXPECT_TRUE(lumo::test::WaitUntil(
            [&] { return MeterRows(QStringLiteral("Number = 10000777 AND Name = 'Typed'")) == 1; }));
        EXPECT_EQ(qint64(Database->NumberOfReadsForMeter(stored->PersistentObjectInterface_Id())),
                  answer.stored);
        CloseWindows();
        CloseDatabase();
        OpenDatabase(QDir::homePath() +
                     QStringLiteral("/Vantrel Metering Database.db")); // for the fixture's end
    }
}

TEST(MeterExportProgressSheet, EveryWayOutCancelsTheWorkAndTheSheetWaitsForIt)
{
    // This test belongs to no fixture, so it sets up the application the sheet needs itself. It
    // needs neither a database nor a meter.
    lumo::test::TestApplication app;
    for (const SheetWay& way : SheetWays()) {
        SCOPED_TRACE(way.label);
        std::atomic<bool> release = false;
        // The work ignores its control, so a cancel alone does not end it. That opens the gap the
        // test looks at: cancelled already, but still running. The flag is captured by reference
        // and has to outlive the work.
        const core::Work<bool> work = core::WorkCarrier::Start<bool>(QStringLiteral("held"), [&release](core::WorkControl&) {
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return true;
        });
        MeterExportProgress sheet;
        sheet.Follow(work);
        sheet.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet, lumo::test::kHangGuardMs));
        way.take(sheet);
        EXPECT_TRUE(work.IsCancelled());
        EXPECT_TRUE(sheet.isVisible());  // until the work has ended
        // Switched off once the stop has been requested, in each of the four ways and not only
        // after a click on the button itself.
        EXPECT_FALSE(sheet.CancelButton->isEnabled());
        // Only now does the work end, and the sheet has to close by itself, with nothing further
        // done to it.
        release = true;
        EXPECT_TRUE(QTest::qWaitFor([&sheet] { return !sheet.isVisible(); }, lumo::test::kHangGuardMs));
    }
}

}  // namespace
}  // namespace lumo::ui::meterinfo::test

