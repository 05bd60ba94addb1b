/*
 * Drives the diagnostics window from its Send button to a local upload server, then checks what
 * arrived, what the user was told and what stayed on disk. The fixture fills a database with known
 * secrets, points the window's static settings at a scratch folder and the local server, and lets
 * the server's handler record the latest upload in a shared structure. Tests go through Open, then
 * Send, then script the outcome's message and wait for the sheet or the window to go before they
 * look at that record. The confirmation box has to be scripted before the click that raises it,
 * while the outcome comes later, through the event loop.
 */
#include "maintenance/FormData.h"
#include "ui/tools/diagnostics/WindowDiagnosticInformation.h"
#include "ui/tools/diagnostics/WindowDiagnosticUploadProgress.h"

#include "FolderCatcher.h"
#include "core/http/CURLConnection.h"
#include "core/tasks/WorkCarrier.h"
#include "platform/SecretStore.h"
#include "storage/LumoDatabase.h"
#include "storage/StorageWorkers.h"
#include "support/Gunzip.h"
#include "support/LocalHttpServer.h"
#include "support/MainThreadPlans.h"
#include "support/ScriptedDialogService.h"
#include "support/SmallDisk.h"
#include "support/TestApplication.h"
#include "support/TestEnvironment.h"
#include "ui/controls/CrossPlatformControls.h"

#include "core/tasks/WorkCarrier.h"

#include <QAccessible>
#include <QBuffer>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUrl>

#include <nlohmann/json.hpp>
#include <sqlcipher/sqlite3.h>
#include <zlib.h>

#include <atomic>
#include <mutex>

#include <gtest/gtest.h>

namespace lumo::ui::tools {
namespace {

using maintenance::FormDataValue;
using test::Gunzip;

TEST(DiagnosticUpload, ScalingAndTheProgressBar)
{
    test::TestApplication app;
    QImage retina(2880, 1800, QImage::Format_RGB32);
    // The capture is divided by the screen's scale: 2880 / 2.0 by 1800 / 2.0 gives 1440x900.
    EXPECT_EQ(WindowDiagnosticInformation::ScaleCapture(retina, 2.0).size(), QSize(1440, 900));
    QImage odd(1000, 600, QImage::Format_RGB32);
    // A fraction is cut off, not rounded: 1000 / 1.5 is 666.67 and becomes 666, while 600 / 1.5 is
    // exactly 400.
    EXPECT_EQ(WindowDiagnosticInformation::ScaleCapture(odd, 1.5).size(), QSize(666, 400));
    EXPECT_EQ(WindowDiagnosticInformation::ScaleCapture(odd, 1.0).size(), QSize(1000, 600));

    // The parent is declared before the sheet so that it is destroyed after it. The other way
    // round, the parent would delete a child that lives on the stack.
    QWidget parent;
    WindowDiagnosticUploadProgress sheet(&parent);
    EXPECT_EQ(sheet.Status(), QStringLiteral("Connecting..."));
    // A screen reader hears the status line's text.
    sheet.SetStatus(QStringLiteral("Copying the database... 42%"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(sheet.StatusText)->text(QAccessible::Name),
              QStringLiteral("Copying the database... 42%"));
    sheet.SetBytesTransferred(50);  // no total yet: no fraction
    // A QProgressBar whose minimum and maximum are both 0 shows a busy indicator instead of a
    // fraction.
    EXPECT_EQ(sheet.ProgressBar1->maximum(), 0);
    sheet.SetTotalBytes(200);
    // The 50 bytes reported before the total was known are kept: as soon as the total of 200
    // arrives the bar stands at 25 of 100, without another report.
    EXPECT_EQ(sheet.ProgressBar1->maximum(), 100);
    EXPECT_EQ(sheet.ProgressBar1->value(), 25);
    sheet.SetBytesTransferred(200);
    EXPECT_EQ(sheet.ProgressBar1->value(), 100);
    // A total of zero means unknown again, so the bar goes back to busy and drops its old value
    // instead of staying at 100.
    sheet.SetTotalBytes(0);
    EXPECT_EQ(sheet.ProgressBar1->maximum(), 0);
    EXPECT_EQ(sheet.ProgressBar1->value(), 0);
    // Button and Escape each raise the signal once, and the sheet does not fall silent after the
    // first: two ways out, two signals.
    int cancelled = 0;
    QObject::connect(&sheet, &WindowDiagnosticUploadProgress::Cancelled, [&] { ++cancelled; });
    sheet.CancelButton->click();
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_EQ(cancelled, 2);
}

// What the local diagnostics service received, as cpp-httplib's multipart parser sees it.
struct Received {
    // The handler holds this while it writes the header and the parts, because it runs on a thread
    // of the server and not on the test's.
    std::mutex lock;
    std::string contentType;
    std::map<std::string, httplib::MultipartFormData> parts;
    // Raised after the parts are stored, so a test that sees the new count also finds that
    // upload's parts in place. Atomic, since tests read it without the lock.
    std::atomic<int> count{0};
    std::map<std::string, httplib::MultipartFormData> Parts()
    {
        // The lock covers the copying only. The caller gets a map of its own, which it may index
        // with [] or keep references into while another upload replaces the shared one.
        std::lock_guard<std::mutex> guard(lock);
        return parts;
    }
};

// Every row of a query's answer, its columns joined with '|'.
QStringList Rows(const QString& file, const char* sql)
{
    QStringList rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails, and that handle has to be
        // closed too.
        sqlite3_close(db);
        // An error comes back as a row of text, so the comparison in the test fails and prints the
        // reason.
        return {QStringLiteral("cannot open %1").arg(file)};
    }
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK)
        rows << QString::fromUtf8(sqlite3_errmsg(db));
    // After a failed prepare the statement is still null: the loop is skipped, and finalizing a
    // null statement does nothing.
    while (statement && sqlite3_step(statement) == SQLITE_ROW) {
        QStringList columns;
        // A NULL column yields a null pointer, which turns into an empty string. NULL and ''
        // therefore look alike in the answer, and the tests that care ask for IS NULL in their
        // SQL, as in "1|1|1" for three cleared columns.
        for (int i = 0; i < sqlite3_column_count(statement); ++i)
            columns << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, i)));
        rows << columns.join(QLatin1Char('|'));
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

// Gives each test an open database with secrets in it, a scratch folder and a running server. The
// upload address, the temporary folder and the certificate file are static settings that outlive a
// test, so SetUp sets them and TearDown clears them.
class DiagnosticWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        Database = storage::LumoDatabase::GetInstance(true);
        {
            const lumo::test::TestsOwnStatements own;
            ASSERT_TRUE(Database->Initialize(QDir::homePath() + QStringLiteral("/Vantrel Metering Database.db")));
        }
        // Secrets a row may hold while the keychain refuses them: none may leave the computer.
        Database->SQLExecute(QStringLiteral(
            "INSERT INTO Meter (Name, Number, Password, ApiKey, WattVisionSecretKey) "
            "VALUES ('Barn', 300000017, 918273645, 'cloudkey-6d2e', 'wattvision-9f1c')"));
        Database->SQLExecute(QStringLiteral(
            "INSERT INTO SMTPSettings (Server, Username, Password) VALUES ('mail.example', 'me', 'smtp-pass-77ab')"));
        // The recursive query counts from 1 to 300 and adds one reading per number, all for the
        // single meter inserted above. The success test adds 35000 more and counts on these 300 in
        // its total.
        Database->SQLExecute(QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
            "INSERT INTO MeterData (MeterId, MeterNumber) SELECT (SELECT Id FROM Meter), 300000017 FROM n"));
        ASSERT_FALSE(Database->Error());
        ASSERT_TRUE(Scratch.isValid());
        // With the temporary files sent to a folder of the test's own, anything found there later
        // was left by a bundle.
        WindowDiagnosticInformation::SetTemporaryFolder(Scratch.path());
        core::CURLConnection::SetCertificateAuthorityFile(Server.CaFile());
        // The handler is registered before the server starts and runs on the server's threads,
        // hence the lock around the record and the atomic status it reads.
        Server.Server().Post("/diagnostics/v0/upload.php", [this](const httplib::Request& request,
                                                                   httplib::Response& response) {
            {
                std::lock_guard<std::mutex> guard(Got.lock);
                Got.contentType = request.get_header_value("Content-Type");
                // Only the latest upload is kept; fields of an earlier one would spoil the counts
                // of parts.
                Got.parts.clear();
                for (const auto& [name, part] : request.files) {
                    // The parser can hold several parts of one name, but the record's map holds
                    // one. A field sent twice would vanish unnoticed without this check.
                    EXPECT_EQ(Got.parts.count(name), 0u) << name;
                    Got.parts[name] = part;
                }
            }
            ++Got.count;
            // Read anew for each request, so a test can change the answer between two tries of one
            // window.
            response.status = Status;
            // For 307 the division gives 3, so a real target goes out with the redirect. A client
            // that followed it would reach a path with no handler here, and would report another
            // status than 307.
            if (Status / 100 == 3)
                response.set_header("Location", "/diagnostics/v0/elsewhere.php");
            response.set_content("thanks", "text/plain");
        });
        Server.Start();
        WindowDiagnosticInformation::SetUploadURL(Server.BaseUrl() + QStringLiteral("/diagnostics/v0/upload.php"));
    }
    void TearDown() override
    {
        // The window goes first, while the settings and the database it works with are still
        // there. If it has already deleted itself the pointer is null, and deleting null does
        // nothing.
        delete Window.data();
        QCoreApplication::processEvents();
        WindowDiagnosticInformation::SetUploadURL({});
        WindowDiagnosticInformation::SetTemporaryFolder({});
        core::CURLConnection::SetCertificateAuthorityFile({});
        // Work still under way on the storage workers must end before the database is closed
        // beneath it.
        storage::StorageWorkers::WaitForIdle();
        Database->Close();
    }
    WindowDiagnosticInformation* Open(const QString& comment)
    {
        // Kept in a QPointer, which turns null if the window deletes itself on closing; tests that
        // wait for the close check for null before they ask whether it is visible.
        Window = WindowDiagnosticInformation::Create(comment);
        // The two pictures differ in size, 8x6 and 5x4, so a test can tell from the size alone
        // which one it received.
        QImage one(8, 6, QImage::Format_RGB32);
        one.fill(Qt::blue);
        QImage two(5, 4, QImage::Format_RGB32);
        two.fill(Qt::green);
        Window->SetScreenshots({one, two});
        Window->show();
        return Window;
    }
    void Send(const QString& address)
    {
        Window->TextFieldToAddress->SetText(address);
        // click() runs the button's handler before it returns, so the answer to the confirmation
        // has to be waiting by then.
        test::Dialogs().ExpectMessage(QStringLiteral("This will send your Vantrel Lumo database"));
        Window->PushButtonSend->click();
    }
    // What the bundles left in the temporary folder, once their workers have ended.
    QStringList LeftBehind(const QStringList& keep = {}) const
    {
        // A worker may still be removing its file when the sheet has gone, so the folder is looked
        // at repeatedly. The list of the last look is returned: empty on success, or the names
        // that stayed when the wait ran out, which the failure then prints.
        QStringList left;
        test::WaitUntil(
            [&] {
                left = QDir(Scratch.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
                for (const QString& name : keep)
                    left.removeAll(name);
                return left.isEmpty();
            });
        return left;
    }
    // The explanation of the last message shown.
    static QString LastExplanation()
    {
        const QStringList& shown = test::Dialogs().Shown();
        // The heading is the first line of a shown message and the rest explains it: "A\nB\nC"
        // gives "B\nC". A message of one line, or none shown at all, gives an empty string.
        return shown.isEmpty() ? QString() : shown.back().section(QLatin1Char('\n'), 1);
    }

    // Declared first, so the application exists before the other members are made and is destroyed
    // after all of them.
    test::TestApplication App;
    QTemporaryDir Scratch;
    storage::LumoDatabase* Database = nullptr;
    Received Got;
    // Written by the test and read on a server thread, hence atomic.
    std::atomic<int> Status{200};
    QPointer<WindowDiagnosticInformation> Window;
    // Last, so that it goes first: its handlers' threads end before what they use goes.
    test::LocalHttpServer Server{true};
};

TEST_F(DiagnosticWindow, SendsTheBundleWithoutSecretsAndClosesOnSuccess)
{
    // Enough readings for a database part of more than one piece, compressed side by side.
    Database->SQLExecute(QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 35000) "
        "INSERT INTO MeterData (MeterId, MeterNumber, KilowattHour, Date) SELECT (SELECT Id FROM Meter), "
        "300000017, i * 0.37, datetime(1700000000 + i * 300, 'unixepoch') FROM n"));
    ASSERT_FALSE(Database->Error());
    Open(QStringLiteral("\r\nStep one\rStep two\r\n"));
    Send(QStringLiteral("me@example.com"));
    ASSERT_NE(Window->ProgressSheet(), nullptr);
    EXPECT_TRUE(Window->ProgressSheet()->isVisible());
    // The bundle is written beside the window: the click returns before it is done.
    ASSERT_NE(Window->Bundle(), nullptr);
    // Scripted after the click, which is early enough: the outcome is shown only once the wait
    // below lets events run.
    test::Dialogs().ExpectMessage(QStringLiteral("Your diagnostic information has been submitted.  We will contact"));
    // A successful upload closes the window, which shows either as a null pointer or as a hidden
    // window.
    ASSERT_TRUE(test::WaitUntil([&] { return Window.isNull() || !Window->isVisible(); }));
    // The live database kept its connection all along, and the temporary file is gone.
    EXPECT_TRUE(Database->IsConnected());
    EXPECT_EQ(LeftBehind(), QStringList());

    EXPECT_EQ(Got.count, 1);
    auto parts = Got.Parts();
    EXPECT_TRUE(QString::fromStdString(Got.contentType)
                    .contains(QRegularExpression(QStringLiteral("^multipart/form-data; boundary=[0-9A-Za-z]{20}$"))))
        << Got.contentType;
    // Seven fixed fields, then the screenshot count and one part for each of the two pictures: 7 +
    // 1 + 2 = 10.
    EXPECT_EQ(parts.size(), 10u);
    // Each kind of line end becomes one "\n": the "\r\n" pairs are not doubled and the lone "\r"
    // is not lost. The empty line at the start and the line end at the close are kept, not
    // trimmed.
    EXPECT_EQ(parts["comment"].content, "\nStep one\nStep two\n");
    EXPECT_EQ(parts["email"].content, "me@example.com");
    EXPECT_EQ(parts["version"].content, "2");
    EXPECT_EQ(parts["screenshot_count"].content, "2");
    EXPECT_EQ(parts["screenshot1"].filename, "Picture.png");
    // Screenshot fields count from 0, so screenshot1 is the second picture, the one of 5x4.
    QImage second;
    EXPECT_TRUE(second.loadFromData(QByteArray::fromStdString(parts["screenshot1"].content), "PNG"));
    EXPECT_EQ(second.size(), QSize(5, 4));
    const QString salt = QString::fromStdString(parts["salt"].content);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-HJ-NP-Z]{20}$")).match(salt).hasMatch()) << salt.toStdString();
    // The proof is the SHA-1 of the salt followed by the key, written as 40 capital hex digits.
    // The salt is taken from the upload itself, so the test can compute the same value; no key was
    // stored in this test, so the default one counts.
    EXPECT_EQ(parts["key"].content,
              QCryptographicHash::hash((salt + WindowDiagnosticInformation::kDefaultUploadKey).toUtf8(),
                                       QCryptographicHash::Sha1)
                  .toHex()
                  .toUpper()
                  .toStdString());
    const auto prefs = nlohmann::json::parse(parts["prefsfile"].content);
    EXPECT_TRUE(prefs.is_object());

    // The database part unpacks to a database with the live file's rows, its secrets cleared, and
    // no secret is in any part.
    const auto& userfile = parts["userfile"];
    EXPECT_EQ(userfile.filename, "Vantrel Metering Database.db.gz");
    EXPECT_EQ(userfile.content_type, "application/x-gzip");
    int members = 0;
    const QByteArray database = Gunzip(QByteArray::fromStdString(userfile.content), &members);
    // The size shows that the database is large enough for the check that follows: pieces
    // compressed separately must still join into one gzip member, since a reader that stops after
    // the first member would lose the rest.
    ASSERT_GT(database.size(), 1024 * 1024);
    EXPECT_EQ(members, 1);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("sent.db"));
    QFile write(file);
    ASSERT_TRUE(write.open(QIODevice::WriteOnly));
    write.write(database);
    // Closing flushes what QFile still buffers; SQLite opens the file by its name and would
    // otherwise find it cut short.
    write.close();
    const QString live = Database->DatabaseFile();
    // The queries name only columns that must survive; the cleared ones differ from the live file
    // by design. The check for an empty answer keeps two empty tables from passing as equal.
    for (const char* sql :
         {"SELECT * FROM MeterData ORDER BY Id", "SELECT Id, Name, Number FROM Meter ORDER BY Id",
          "SELECT Id, Server, Username FROM SMTPSettings ORDER BY Id"}) {
        const QStringList sent = Rows(file, sql);
        EXPECT_FALSE(sent.isEmpty()) << sql;
        EXPECT_EQ(sent, Rows(live, sql)) << sql;
    }
    // The 300 readings from SetUp and the 35000 added here.
    EXPECT_EQ(Rows(file, "SELECT count(*) FROM MeterData"), QStringList{QStringLiteral("35300")});
    EXPECT_EQ(Rows(file, "SELECT Password IS NULL, ApiKey IS NULL, WattVisionSecretKey IS NULL FROM Meter"),
              QStringList{QStringLiteral("1|1|1")});
    EXPECT_EQ(Rows(file, "SELECT Password IS NULL FROM SMTPSettings"), QStringList{QStringLiteral("1")});
    // The raw bytes are searched as well as the rows, because SQLite can leave old content in free
    // space of its pages after a column is cleared. Such a remnant would not show in a query.
    for (const QByteArray& secret : {QByteArray("cloudkey-6d2e"), QByteArray("wattvision-9f1c"), QByteArray("smtp-pass"),
                                    QByteArray("918273645")}) {
        EXPECT_FALSE(database.contains(secret)) << secret.constData();
        for (const auto& [name, part] : parts)
            EXPECT_FALSE(QByteArray::fromStdString(part.content).contains(secret))
                << name << " " << secret.constData();
    }
    // The live database still holds what it held.
    auto rows = Database->SQLSelect(QStringLiteral("SELECT ApiKey FROM Meter"));
    ASSERT_TRUE(rows);
    // Fields are counted from 1, so this is the only column selected.
    EXPECT_EQ(rows->FieldAt(1).toString(), QStringLiteral("cloudkey-6d2e"));
}

// A keychain that notes on which thread the upload key is read.
class NotingSecretStore final : public platform::SecretStore {
public:
    bool Write(const QString& key, const QString& secret, QString* error) override
    {
        return mInner.Write(key, secret, error);
    }
    std::optional<QString> Read(const QString& key, QString* error) override
    {
        // Other secrets pass through uncounted, so the numbers speak of the upload key alone.
        if (key == WindowDiagnosticInformation::kUploadKeyName) {
            ++reads;
            // Once true it stays true: a later read on another thread cannot hide an earlier one
            // on the window's thread.
            readOnTheWindowsThread = readOnTheWindowsThread || QThread::currentThread() == qApp->thread();
        }
        return mInner.Read(key, error);
    }
    bool Remove(const QString& key, QString* error) override { return mInner.Remove(key, error); }

    // Both are atomic because the read is expected on a worker's thread while the test looks at
    // them from its own.
    std::atomic<int> reads{0};
    std::atomic<bool> readOnTheWindowsThread{false};

private:
    platform::MemorySecretStore mInner;
};

// The stored upload key proves the upload, and the keychain, which may keep its caller waiting,
// is asked beside the window.
TEST_F(DiagnosticWindow, TheStoredUploadKeyIsReadBesideTheWindow)
{
    auto store = std::make_shared<NotingSecretStore>();
    ASSERT_TRUE(store->Write(WindowDiagnosticInformation::kUploadKeyName, QStringLiteral("stored-key-5e1f"), nullptr));
    // The test keeps its share of the store, so the counters can still be read after the upload.
    platform::InstallSecretStore(store);
    Open(QStringLiteral("it broke"));
    Send(QStringLiteral("me@example.com"));
    test::Dialogs().ExpectMessage(QStringLiteral("Your diagnostic information has been submitted."));
    ASSERT_TRUE(test::WaitUntil([&] { return Window.isNull() || !Window->isVisible(); }));
    auto parts = Got.Parts();
    const QString salt = QString::fromStdString(parts["salt"].content);
    EXPECT_EQ(parts["key"].content,
              QCryptographicHash::hash((salt + QStringLiteral("stored-key-5e1f")).toUtf8(), QCryptographicHash::Sha1)
                  .toHex()
                  .toUpper()
                  .toStdString());
    // One upload asks the keychain once; the read is neither repeated nor made ahead of the
    // sending.
    EXPECT_EQ(store->reads, 1);
    EXPECT_FALSE(store->readOnTheWindowsThread);
}

// Each failure is told as itself in the message box, the window stays for another try, and no
// temporary file is left.
// An error status, or a redirect (which is not followed: the upload goes once, to the address
// given), is told with its status; so is a transfer that fails.
TEST_F(DiagnosticWindow, AnErrorStatusOrAFailedTransferKeepsTheWindowAndEndsTheSheet)
{
    Open(QStringLiteral("it broke"));
    Window->IncludeScreenshotsCheck->SetValue(false);
    // Both rounds use the same window without reopening it, which shows that a failed try leaves
    // it fit for another.
    for (const int status : {500, 307}) {
        SCOPED_TRACE(status);
        Status = status;
        // The count has to grow by exactly one in each round, so a silent second try would be
        // noticed.
        const int before = Got.count;
        Send(QStringLiteral("me@example.com"));
        test::Dialogs().ExpectMessage(QStringLiteral("Error, could not submit diagnostic information."));
        // The sheet's end marks the end of the try. The window itself stays, so it cannot serve as
        // the sign here.
        ASSERT_TRUE(test::WaitUntil([&] { return Window->ProgressSheet() == nullptr; }));
        EXPECT_EQ(LastExplanation(), QStringLiteral("The diagnostics service answered with status %1.").arg(status));
        EXPECT_EQ(Got.count, before + 1);
        EXPECT_TRUE(Window->isVisible());
        EXPECT_EQ(Window->TextAreaComment->Text(), QStringLiteral("it broke"));
        EXPECT_EQ(Got.Parts().size(), 7u);  // the box is cleared: no screenshot fields
        EXPECT_EQ(LeftBehind(), QStringList());
    }
    // The form's fields in their order; with the box cleared it ends with the key.
    auto keysOf = [](const FormData& form) {
        QStringList keys;
        for (const FormDataValue& value : form.Values())
            keys << value.Key();
        return keys;
    };
    QStringList keys = keysOf(Window->BuildForm(QStringLiteral("SALT")));
    EXPECT_EQ(keys, (QStringList{QStringLiteral("userfile"), QStringLiteral("prefsfile"), QStringLiteral("comment"),
                                 QStringLiteral("email"), QStringLiteral("version"), QStringLiteral("salt"),
                                 QStringLiteral("key")}));
    Window->IncludeScreenshotsCheck->SetValue(true);
    keys = keysOf(Window->BuildForm(QStringLiteral("SALT")));
    // The first seven keys are those compared above; ticking the box only adds to the end of the
    // form.
    EXPECT_EQ(keys.mid(7), (QStringList{QStringLiteral("screenshot_count"), QStringLiteral("screenshot0"),
                                        QStringLiteral("screenshot1")}));
    // No service at all: the same message with the transfer's own reason.
    WindowDiagnosticInformation::SetUploadURL(QStringLiteral("https://127.0.0.1:9/diagnostics/v0/upload.php"));
    Send(QStringLiteral("me@example.com"));
    test::Dialogs().ExpectMessage(QStringLiteral("Error, could not submit diagnostic information."));
    ASSERT_TRUE(test::WaitUntil([&] { return Window->ProgressSheet() == nullptr; }));
    EXPECT_EQ(LastExplanation(), core::CURLConnection::ErrorText(7)); // CURLE_COULDNT_CONNECT
    EXPECT_TRUE(Window->isVisible());
    EXPECT_EQ(LeftBehind(), QStringList());
}

// The bundle cannot be written because its folder lies on a disk that is already full. The failure
// has to be told as one of preparing, not of sending, and nothing may reach the server.
TEST_F(DiagnosticWindow, AFullDiskForTheTemporaryFileIsToldAndLeavesNothing)
{
    test::SmallDisk disk(Scratch.filePath(QStringLiteral("small")), 1);
    // Where such a disk cannot be mounted the test is skipped, not failed.
    if (!disk.Mounted())
        GTEST_SKIP() << "no small disk: " << disk.Error().toStdString();
    WindowDiagnosticInformation::SetTemporaryFolder(Scratch.filePath(QStringLiteral("small")));
    disk.Fill();
    Open(QStringLiteral("it broke"));
    Send(QStringLiteral("me@example.com"));
    test::Dialogs().ExpectMessage(QStringLiteral("Error, could not submit diagnostic information."));
    ASSERT_TRUE(test::WaitUntil([&] { return Window->ProgressSheet() == nullptr; }));
    EXPECT_TRUE(
        LastExplanation().startsWith(QStringLiteral("The diagnostic information could not be prepared: ")))
        << LastExplanation().toStdString();
    // Two wordings are accepted for one cause: SQLite says that the database or disk is full, the
    // system that no space is left on the device. Which one appears depends on whose write fails
    // first.
    EXPECT_TRUE(LastExplanation().contains(QStringLiteral("full")) ||
                LastExplanation().contains(QStringLiteral("No space left on device")))
        << LastExplanation().toStdString();
    EXPECT_EQ(Got.count, 0);
    EXPECT_TRUE(Window->isVisible());
    // The file that fills the disk is the one thing allowed to remain, so a half-written bundle
    // would show up beside it. LeftBehind would not do here, as the small disk's own folder lies
    // in the scratch folder.
    EXPECT_EQ(
        QDir(Scratch.filePath(QStringLiteral("small"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
        QStringList{QStringLiteral("filler")});
}

// Every way out of the sheet (Cancel, Escape, Ctrl+W, its close box) is Cancel: while the bundle
// is being made (the copy waits for another program's lock on the database) and while it is
// sent (to a service that never answers), it stops the work, leaves no file and no late message.
// So does a quit's stop of the long work while the bundle is made (while it is sent, a quit
// closes the window, which ends the transfer).
TEST_F(DiagnosticWindow, EveryWayOutOfTheSheetStopsTheWorkAndLeavesNoFile)
{
    test::SilentServer silent;
    const QString silentUrl =
        QStringLiteral("https://127.0.0.1:%1/diagnostics/v0/upload.php").arg(silent.Port());
    const std::pair<const char*, std::function<void(WindowDiagnosticUploadProgress&)>> ways[] = {
        {"Cancel", [](WindowDiagnosticUploadProgress& sheet) { sheet.CancelButton->click(); }},
        {"Escape", [](WindowDiagnosticUploadProgress& sheet) { QTest::keyClick(&sheet, Qt::Key_Escape); }},
        {"Ctrl+W",
         [](WindowDiagnosticUploadProgress& sheet) {
             // A key shortcut is matched only in the active window, so the sheet must be active
             // before the keys are sent.
             sheet.activateWindow();
             ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet, lumo::test::kHangGuardMs));
             QTest::keyClick(&sheet, Qt::Key_W, Qt::ControlModifier);
         }},
        {"close box",
         [](WindowDiagnosticUploadProgress& sheet) {
             // The event goes to the native window's object, the path a click on the close box
             // takes, and not straight to the widget.
             QCloseEvent close;
             QCoreApplication::sendEvent(sheet.windowHandle(), &close);
         }},
        {"a quit", [](WindowDiagnosticUploadProgress&) { core::WorkCarrier::StopAll(0); }},
    };
    // Five ways while the bundle is made and four while it is sent: nine rounds, each with a new
    // window.
    for (const bool whileMaking : {true, false}) {
        for (const auto& [way, leave] : ways) {
            if (!whileMaking && std::string(way) == "a quit")
                continue;
            SCOPED_TRACE(std::string(way) +
                         (whileMaking ? " while the bundle is made" : " while it is sent"));
            sqlite3* other = nullptr;
            const QString live = Database->DatabaseFile();
            if (whileMaking) {
                // Another program holds the database for itself: the copy waits for it.
                storage::StorageWorkers::WaitForIdle();
                // The test's own connection is given up first, so that it cannot stand in the way
                // of the exclusive lock.
                Database->Close();
                ASSERT_EQ(sqlite3_open(QFile::encodeName(live).constData(), &other), SQLITE_OK);
                // The locking mode is set before the transaction begins: in write-ahead logging
                // mode BEGIN EXCLUSIVE alone still lets readers in, while the exclusive locking
                // mode shuts them out too. The insert makes it a real write, undone by the
                // rollback below.
                ASSERT_EQ(
                    sqlite3_exec(other,
                                 "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; "
                                 "INSERT INTO MeterData (MeterId, MeterNumber) SELECT Id, Number FROM Meter;",
                                 nullptr, nullptr, nullptr),
                    SQLITE_OK)
                    << sqlite3_errmsg(other);
            }
            WindowDiagnosticInformation::SetUploadURL(silentUrl);
            Open({});
            Send(QStringLiteral("me@example.com"));
            // The sheet may be deleted during the waits, so it is held by a pointer that turns
            // null with it.
            QPointer<WindowDiagnosticUploadProgress> sheet = Window->ProgressSheet();
            ASSERT_TRUE(sheet);
            const QString waiting = whileMaking ? QStringLiteral("Copying the database...")
                                                : QStringLiteral("Connected, beginning upload...");
            // Only the beginning is compared, since a percentage may follow the text, as in
            // "Copying the database... 42%".
            EXPECT_TRUE(test::WaitUntil([&] { return sheet && sheet->Status().startsWith(waiting); }))
                << (sheet ? sheet->Status().toStdString() : "no sheet");
            ASSERT_TRUE(sheet && Window->Bundle());
            if (!whileMaking) { // the body goes from its file
                EXPECT_GT(QFileInfo(Window->Bundle()->File()).size(), 0);
            }
            leave(*sheet);
            // Cancelling need not end everything at once, so the sheet's going is waited for; by
            // then the window must have let go of the bundle too.
            EXPECT_TRUE(test::WaitUntil([&] { return Window->ProgressSheet() == nullptr; }));
            EXPECT_EQ(Window->Bundle(), nullptr);
            if (other) {
                sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
                // In exclusive locking mode the lock outlasts the transaction, so the rollback is
                // not enough: the connection has to be closed before the database can be opened
                // again.
                sqlite3_close(other);
                {
                    const lumo::test::TestsOwnStatements own;
                    ASSERT_TRUE(Database->Initialize(live));
                }
            }
            EXPECT_EQ(LeftBehind(), QStringList());
            // No late message: the scripted dialogs fail the test on any unexpected one. Nothing
            // tells when it would come: a short wait, which a busy machine can only make pass.
            const auto shown = test::Dialogs().Shown().size();
            EXPECT_TRUE(test::StaysFalse([&] { return test::Dialogs().Shown().size() > shown; }, 300));
            EXPECT_TRUE(Window->isVisible());
            // A cancelled upload leaves the window open, so each round removes its own before the
            // next one opens another.
            delete Window.data();
        }
    }
    EXPECT_EQ(Got.count, 0);
}

// Return in the comment is a new line; Escape there or in the address closes the window as
// Cancel does.
// On a screen that holds it the window keeps its design size; on one shorter than it (a 1920x1080
// screen at scale 2: 960x540 points) it is as tall as the screen, Cancel and Send whole in it,
// still below the screenshots' buttons.
TEST_F(DiagnosticWindow, OnAShortScreenCancelAndSendStayInTheWindow)
{
    Open(QStringLiteral("It stopped"));
    // The size is read once the window is on the screen, so that it is the settled one.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window));
    const QSize design = Window->size();
    const struct {
        const char* label;
        QRect available;
        bool cut;
    } screens[] = {
        {"a 960x540 screen", QRect(0, 0, 960, 540), true},
        {"a screen that holds it", QRect(0, 0, 1920, 1080), false},
    };
    for (const auto& screen : screens) {
        SCOPED_TRACE(screen.label);
        // The available area is handed in as a rectangle, so the test needs no real screen of that
        // size.
        Window->FitTo(screen.available);
        QCoreApplication::processEvents();
        // On the short screen the frame is measured, title bar included, because the whole window
        // has to fit: the frame is 540 high and the content is less where there is a title bar.
        if (screen.cut)
            EXPECT_EQ(Window->frameGeometry().height(), screen.available.height());
        else
            EXPECT_EQ(Window->size(), design);
        // The lower edge of the retake button, its top plus its height. Positions are mapped to
        // the window, since a button's own position is relative to its direct parent.
        const int above = Window->RetakeScreenshotsButton->mapTo(Window, QPoint()).y() +
                          Window->RetakeScreenshotsButton->height();
        for (QWidget* button : std::initializer_list<QWidget*>{Window->ButtonCancel, Window->PushButtonSend}) {
            const QRect place(button->mapTo(Window, QPoint()), button->size());
            EXPECT_TRUE(Window->rect().contains(place)) << button->objectName().toStdString() << " at "
                                                        << testing::PrintToString(place);
            EXPECT_GT(place.top(), above) << button->objectName().toStdString();
        }
    }
}

TEST_F(DiagnosticWindow, EscapeClosesTheWindowAsCancelDoes)
{
    for (const bool inComment : {true, false}) {
        Open(QStringLiteral("It stopped"));
        QWidget* focus =
            inComment ? static_cast<QWidget*>(Window->TextAreaComment) : Window->TextFieldToAddress;
        focus->setFocus();
        QTest::keyClick(focus, Qt::Key_Return);
        // Return must neither close the window nor, in the address field, set off the sending.
        ASSERT_TRUE(Window && Window->isVisible());
        QTest::keyClick(focus, Qt::Key_Escape);
        EXPECT_TRUE(test::WaitUntil([&] { return !Window || !Window->isVisible(); }));
        delete Window.data();
    }
    EXPECT_EQ(Got.count, 0);
}

TEST_F(DiagnosticWindow, TheAddressIsCheckedAndTheUserConfirms)
{
    Open({});
    // Three ways to be refused: nothing entered, no dot after the @, and no @ at all.
    for (const char* address : {"", "me@examplecom", "me.example.com"}) {
        Window->TextFieldToAddress->SetText(QString::fromLatin1(address));
        test::Dialogs().ExpectMessage(QStringLiteral("Please enter a valid email address."));
        Window->PushButtonSend->click();
        EXPECT_EQ(Window->ProgressSheet(), nullptr) << address;
    }
    // A space before the address does no harm: the check lets it through and the confirmation is
    // reached.
    Window->TextFieldToAddress->SetText(QStringLiteral(" me@example.com"));
    test::Dialogs().ExpectMessage(QStringLiteral("This will send"), platform::DialogResult::Cancel);
    Window->PushButtonSend->click();
    // Declining the confirmation ends the matter within the click, so no sheet exists right after
    // it.
    EXPECT_EQ(Window->ProgressSheet(), nullptr);
    EXPECT_EQ(Got.count, 0);
}

TEST_F(DiagnosticWindow, ViewWritesEachScreenshotIntoANewFolder)
{
    test::FolderCatcher catcher;
    // While this handler is set, folders that would be opened on the desktop go to the catcher. It
    // is taken off again before the catcher goes out of scope, as Qt would otherwise keep a
    // pointer to it.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "Open");
    Open({});
    Window->ViewScreenshotsButton->click();
    Window->ViewScreenshotsButton->click();
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    ASSERT_EQ(catcher.opened.size(), 2);
    // A second view gets a folder of its own, so it cannot overwrite pictures that are still open
    // from the first.
    EXPECT_NE(catcher.opened[0], catcher.opened[1]);
    for (const QString& folder : catcher.opened) {
        EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name),
                  (QStringList{QStringLiteral("Screenshot 1.png"), QStringLiteral("Screenshot 2.png")}));
        QImage first(folder + QStringLiteral("/Screenshot 1.png"));
        // The file names count from 1, unlike the upload's fields: "Screenshot 1" is the first
        // picture, 8x6, which is sent as screenshot0.
        EXPECT_EQ(first.size(), QSize(8, 6));
        QDir(folder).removeRecursively();
    }
}

}  // namespace
}  // namespace lumo::ui::tools
