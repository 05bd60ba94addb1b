/*
 * Checks pieces of the app shell by calling them directly and comparing exact strings, file modes
 * and window state. Tests whose results depend on stored settings first call
 * test::UseFreshShellSettings, which installs a new preferences object; later steps in such a test
 * then rely on what earlier steps stored. The folder tests work on real files under a set umask,
 * and the window tests drive real widgets without running an event loop.
 */
#include "preferences/AppFolders.h"
#include "app/shell/App.h"
#include "app/shell/DiagnosticSummary.h"
#include "app/shell/GlobalConstants.h"
#include "app/shell/ShellTestSupport.h"
#include "app/shell/WindowAbout.h"
#include "app/shell/WindowExceptionHandler.h"
#include "preferences/AppPreferences.h"
#include "preferences/NativePreferenceKeys.h"
#include "support/ScriptedDialogService.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>

using namespace lumo;
using app::DiagnosticSummary;

TEST(DiagnosticSummary, NoMeterGivesVersionAndSystemOnly)
{
    EXPECT_EQ(DiagnosticSummary::Build("2.3.1", "12", std::nullopt),
              "\n\n\n\nLumo Version: 2.3.1\nOperating System: 12\n");
}

TEST(DiagnosticSummary, ConnectionLinesFollowTheMeterKind)
{
    using Kind = DiagnosticSummary::Kind;
    struct Case {
        Kind kind;
        const char* lines;
    };
    // Each row holds the lines expected between the model and the read interval. The loop fills in
    // the same address, port and serial port for every kind, so a row also proves what is left
    // out: Cloud shows the address but not port 4001. No baud rate is ever set, so 1200 and 9600
    // must come from the kind alone.
    const Case cases[] = {
        {Kind::Remote, "Tessio Address: 10.0.0.5\nTessio Port: 4001\n"},
        {Kind::LocalV2, "Baud: 1200\nPort: /dev/ttyUSB0\n"},
        {Kind::LocalV3, "Baud: 9600\nPort: /dev/ttyUSB0\n"},
        {Kind::LocalZTower, "Port: /dev/ttyUSB0\n"},
        {Kind::Cloud, "Address: 10.0.0.5\n"},
    };
    for (const Case& c : cases) {
        DiagnosticSummary::MeterFacts meter;
        meter.number = 300012345;
        meter.modelName = "Travex v.3";
        meter.kind = c.kind;
        meter.address = "10.0.0.5";
        meter.port = 4001;
        meter.serialPortName = "/dev/ttyUSB0";
        // A negative interval is printed as it stands, and with no latest reading the text ends
        // right after it, without a newline.
        meter.readInterval = -1;
        EXPECT_EQ(DiagnosticSummary::Build("2.3.1", "12", meter),
                  QString("\n\n\n\nLumo Version: 2.3.1\nOperating System: 12\n\nMeter Number: 300012345\n"
                          "Meter Model: Travex v.3\n") +
                      c.lines + "Read Interval: -1");
    }
    // The read interval is left unset here, so the 0 expected below also pins its default.
    DiagnosticSummary::MeterFacts withReading;
    withReading.kind = Kind::Cloud;
    withReading.latestReading = QString("kWh: 12.5");
    EXPECT_TRUE(DiagnosticSummary::Build("2.3.1", "12", withReading).endsWith("Read Interval: 0\n\nLatest Read:\nkWh: 12.5"));
}

TEST(GlobalConstants, AllAddressesFollowTheOneHostSetting)
{
    test::UseFreshShellSettings();
    EXPECT_EQ(app::GlobalConstants::ExceptionUploadURL(), "https://support.vantrel.com/diagnostics/v0/exceptions.php");
    // ExceptionUploadURL is asked before and after this change, so an address cached at the first
    // call would fail.
    preferences::NativePreferenceKeys::ServiceHost.Set(preferences::NativeStore(), "lumo.example.org");
    EXPECT_EQ(app::GlobalConstants::AutoUpdateUrl(), "https://lumo.example.org/updates/v3/update.txt");
    EXPECT_EQ(app::GlobalConstants::CloudEmailURL(), "https://lumo.example.org/email/v0/mailer.php");
    EXPECT_EQ(app::GlobalConstants::ExceptionUploadURL(), "https://lumo.example.org/diagnostics/v0/exceptions.php");
    EXPECT_EQ(app::GlobalConstants::ServerUploadURL(), "https://lumo.example.org/diagnostics/v0/upload.php");
}

TEST(AppFolders, InstallOrUpdateCopiesOnlyWhenContentDiffers)
{
    QTemporaryDir dir;
    const QString source = dir.path() + "/source.sqlite";
    const QString target = dir.path() + "/target.sqlite";
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("reference data");
    file.close();
    // With this mask a file created in the ordinary way would get 0644, so finding 0600 shows that
    // the copy narrows the mode itself.
    const test::ScopedUmask umask(022);
    preferences::AppFolders::InstallOrUpdateFile(source, target);
    ASSERT_TRUE(QFile::exists(target));
    EXPECT_EQ(test::ModeOf(target), 0600);
    QFile copy(target);
    ASSERT_TRUE(copy.open(QIODevice::ReadWrite));
    // Backdating the target makes a rewrite visible, since writing would move the time to now. The
    // file is opened for reading and writing because setFileTime needs an open file and the
    // content must stay.
    const QDateTime old = QDateTime::currentDateTime().addDays(-2);
    ASSERT_TRUE(copy.setFileTime(old, QFileDevice::FileModificationTime));
    copy.close();
    preferences::AppFolders::InstallOrUpdateFile(source, target);  // identical: untouched
    EXPECT_EQ(QFileInfo(target).lastModified().toSecsSinceEpoch(), old.toSecsSinceEpoch());
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Same length as the source and written later, so comparing sizes or looking for a newer
    // source would miss the change.
    copy.write("reference datA");
    copy.close();
    // The mode becomes 0604, so the 0600 expected after the replacement cannot be left over from
    // the earlier copy.
    ASSERT_TRUE(
        copy.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
    preferences::AppFolders::InstallOrUpdateFile(source, target);  // changed: replaced
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), "reference data");
    EXPECT_EQ(test::ModeOf(target), 0600);
    EXPECT_THROW(preferences::AppFolders::InstallOrUpdateFile(dir.path() + "/missing", dir.path() + "/x"), core::IOException);
}

TEST(AppFolders, DataFolderRepairAndTemporaryFilesCleanup)
{
    test::UseFreshShellSettings();
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/" +
                         QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    // Makes the parent only, leaving the data folder's own name free for the plain file.
    QDir().mkpath(QFileInfo(data).path());
    QFile plain(data);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("the user's own");
    plain.close();
    // A file in the folder's place is moved aside, kept and told of.
    test::Dialogs().ExpectMessage(QStringLiteral("A file was in the place of the Vantrel Lumo data folder"));
    EXPECT_EQ(preferences::AppFolders::ApplicationSupport(), data);
    EXPECT_TRUE(QFileInfo(data).isDir());
    QFile aside(data + ".file");
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), "the user's own");
    EXPECT_EQ(preferences::AppFolders::ApplicationSupport(), data);  // told once

    const test::ScopedUmask umask(022);
    const QString temp = preferences::AppFolders::GetTempFolder();
    EXPECT_EQ(temp, data + "/Temp Files Only");
    EXPECT_EQ(test::ModeOf(temp), 0700);
    EXPECT_EQ(test::ModeOf(QFileInfo(preferences::AppFolders::LogFile()).path()), 0700);
    for (const char* name : {"/file.txt", "/.keep"}) {
        QFile f(temp + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QDir().mkpath(temp + "/sub/inner");
    preferences::AppFolders::CleanupTempFiles();
    // Without the Hidden filter .keep would not be listed. The cleanup keeps that file and the
    // folder itself, but removes file.txt and the nested folders.
    EXPECT_EQ(QDir(temp).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{".keep"});

    EXPECT_EQ(preferences::AppFolders::DatabaseFile(), data + "/Vantrel Metering Database.db");
    preferences::AppFolders::SetDatabaseFile("/tmp/other.db");
    EXPECT_EQ(preferences::AppFolders::DatabaseFile(), "/tmp/other.db");
}

TEST(App, BetaVersionTexts)
{
    EXPECT_FALSE(app::App::IsBeta("2.3.1"));
    EXPECT_TRUE(app::App::IsBeta("2.3.1b4"));
    EXPECT_TRUE(app::App::IsBeta("2.3.1fc2"));
    EXPECT_TRUE(app::App::IsBeta("2.3.1a1"));
    // A letter counts after the version digits, not before them.
    EXPECT_FALSE(app::App::IsBeta("b2.3.1"));
}

TEST(WindowExceptionHandler, OkJoinsNotesAndContactAndRemembersTheAddress)
{
    test::UseFreshShellSettings();
    struct Case {
        const char* notes;
        const char* contact;
        const char* expected;
    };
    // Outer white space goes from the joined text, but a contact of three spaces still counts as
    // given: "x" yields "x", a blank line and a bare "Contact:".
    const Case cases[] = {
        {"  it froze \n\n", "", "it froze"},
        {"it froze", "me@example.com", "it froze\n\nContact: me@example.com"},
        {" \n ", "me@example.com", "Contact: me@example.com"},
        {"x", "   ", "x\n\nContact:"},
        {" \n", "", ""},
    };
    for (const Case& c : cases) {
        app::WindowExceptionHandler dialog;
        dialog.NotesField()->setPlainText(c.notes);
        // Set in every round, even to empty, because a new dialog starts with the remembered
        // address.
        dialog.ContactField()->setText(c.contact);
        dialog.ActionButton()->click();
        EXPECT_EQ(dialog.Notes(), c.expected) << c.notes;
    }
    app::WindowExceptionHandler next;
    // The last row left the contact empty, so this value comes from the row before it: an empty
    // contact does not erase the remembered one.
    EXPECT_EQ(next.ContactField()->text(), "   ");  // the last address given, as typed
    EXPECT_FALSE(next.ActionButton()->isDefault());
    // "\r\n" must become one line break; replacing each "\r" on its own first would give two.
    EXPECT_EQ(app::WindowExceptionHandler::NormaliseLineEndings("a\r\nb\rc\nd"), "a\nb\nc\nd");
}

TEST(WindowExceptionHandler, PromptOffTheMainThreadFails)
{
    bool threw = false;
    // The exception is caught inside the thread, as one leaving it would end the program. The join
    // comes before threw is read, so a plain bool is enough.
    std::thread worker([&] {
        try {
            app::WindowExceptionHandler::PromptForNotes();
        } catch (const core::UnsupportedOperationException&) {
            threw = true;
        }
    });
    worker.join();
    EXPECT_TRUE(threw);
}

TEST(WindowAbout, ShowsVersionAndOneSharedWindow)
{
    Q_INIT_RESOURCE(ShellResources);
    app::WindowAbout* first = app::WindowAbout::Show("2.3.1");
    EXPECT_EQ(app::WindowAbout::Show("2.3.1"), first);
    EXPECT_EQ(first->windowTitle(), "About Vantrel Lumo");
    EXPECT_EQ(first->LabelVersion()->text(), "Version 2.3.1");
    EXPECT_EQ(first->size(), QSize(336, 192));
    EXPECT_FALSE(first->findChild<QPushButton*>("OKButton")->isVisible());
    // The logo is centred with halves rounded down: (296 - 220) / 2 = 38 and (28 - 27) / 2 = 0.
    EXPECT_EQ(app::WindowAbout::LogoOrigin(296, 28, 220, 27), QPoint(38, 0));
    EXPECT_EQ(app::WindowAbout::LogoOrigin(296, 28, 221, 25), QPoint(37, 1));
    // The logo is drawn: the canvas is not all white.
    const QImage image = first->findChild<QWidget*>("Canvas1")->grab().toImage();
    // Scans the middle row of pixels and stops at the first that is not white.
    bool coloured = false;
    for (int x = 0; x < image.width() && !coloured; ++x)
        coloured = image.pixelColor(x, image.height() / 2) != QColor(Qt::white);
    EXPECT_TRUE(coloured);
    first->close();
    // Closing only posts the deletion, and no event loop runs here to carry it out, so it is
    // delivered by hand. The pointer first is dangling from here on.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(app::WindowAbout::Instance(), nullptr);
}
