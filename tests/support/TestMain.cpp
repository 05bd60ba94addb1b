// The main of every test executable: a QApplication on the offscreen platform, a pinned locale
// (en_US, or de_DE with LUMO_TEST_LOCALE) and time zone (UTC, or LUMO_TEST_TZ), fresh HOME and XDG folders for each test, a scripted dialog service and an
// in-memory secret store, and a check that no test leaves a window or dialog open.
#include "support/MainThreadPlans.h"
#include "support/ScriptedDialogService.h"
#include "support/TestEnvironment.h"

#include "core/tasks/WorkCarrier.h"
#include "platform/DialogService.h"
#include "platform/SecretStore.h"
#include "preferences/AppPreferences.h"

#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QLocale>
#include <QSettings>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class PerTestEnvironment final : public testing::EmptyTestEventListener {
public:
    void OnTestStart(const testing::TestInfo&) override
    {
        mFolders = std::make_unique<lumo::test::TemporaryHome>();
        // Qt's own settings (the file dialogs' state) too: Qt keeps the folder it found first.
        for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
            QSettings::setPath(format, QSettings::UserScope, mFolders->ConfigHome());
        lumo::platform::InstallSecretStore(std::make_shared<lumo::platform::MemorySecretStore>());
    }

    void OnTestEnd(const testing::TestInfo&) override
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->isVisible() && qobject_cast<QDialog*>(widget)) {
                ADD_FAILURE() << "A dialog was left open: " << widget->windowTitle().toStdString();
                widget->close();
            }
        }
        lumo::test::Dialogs().VerifyAllUsed();
        // As the quit does before the database closes: the work the test left running beside it
        // (a meter's removal it did not wait for) ends first, so that nothing opens or writes a
        // file of its home while the home is removed.
        lumo::core::WorkCarrier::StopAll(lumo::test::kHangGuardMs);
        // Nor does a process the test started: it would write into the home as it goes.
        lumo::test::EndRunningDescendants();
        // The program's settings store belongs to this home: the next test has its own, and
        // nothing saves into this one (making its folder again) once it is gone.
        lumo::preferences::InstallApplicationPreferences(nullptr);
        lumo::test::SettingsSaved();
        mFolders.reset();
    }

private:
    std::unique_ptr<lumo::test::TemporaryHome> mFolders;
};

}  // namespace

int main(int argc, char** argv)
{
    // The offscreen platform unless the run names another (LUMO_TEST_QPA=xcb under a virtual X
    // server: the desktop accessibility bridge comes with it, to run the windows as a screen
    // reader drives them).
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("LUMO_TEST_QPA") ? QByteArray("offscreen")
                                                                            : qgetenv("LUMO_TEST_QPA"));
    // UTC unless the run asks for another zone (CTest runs the date-handling suites in several)
    // or to keep the caller's.
    if (!qEnvironmentVariableIsEmpty("LUMO_TEST_TZ"))
        qputenv("TZ", qgetenv("LUMO_TEST_TZ"));
    else if (qEnvironmentVariableIsEmpty("LUMO_TEST_KEEP_TZ"))
        qputenv("TZ", "UTC");
    tzset();
    // English (United States) unless the run asks for German (Germany), whose decimal comma
    // shows numbers that a file or a parser takes from the user's settings.
    if (qgetenv("LUMO_TEST_LOCALE") == "de_DE") {
        qputenv("LC_ALL", "de_DE.UTF-8");
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    } else {
        qputenv("LC_ALL", "en_US.UTF-8");
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantrel Lumo"));
    QApplication::setOrganizationName(QStringLiteral("Vantrel"));

    lumo::platform::InstallDialogService(&lumo::test::Dialogs());
    // The windows' suites hold the window's thread to bounded statements (the suites below them
    // run on the main thread what the program runs on its workers: upgrades, removal, passes).
    // What a test prepares for itself runs as its own (TestsOwnStatements).
    if (QFileInfo(QCoreApplication::applicationFilePath()).fileName().startsWith(QLatin1String("lumo_ui_")))
        lumo::test::InstallMainThreadPlanCheck();
    lumo::test::AdoptOrphanedDescendants();
    testing::UnitTest::GetInstance()->listeners().Append(new PerTestEnvironment);
    return RUN_ALL_TESTS();
}
