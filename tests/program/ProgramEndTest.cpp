// The end of the program with a question to the keychain still open (its password prompt is up):
// once main's parts are gone, no thread of ours runs on into the process's own clean-up, whose
// library clean-up comes first (a thread that made the history's key then crashed the program).
#include "preferences/AppFolders.h"
#include "program/ProgramWiring.h"
#include "support/ChildProcess.h"
#include "support/SilentKeychain.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <unistd.h>

using namespace lumo;

namespace {

// Whether a thread of the process has that name.
bool HasThreadNamed(const QString& name)
{
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly) && QString::fromUtf8(comm.readAll()).trimmed() == name)
            return true;
    }
    return false;
}

}  // namespace

// A logout while the keychain has the history's question open: the program ends through its quit
// path with no history file, and when its parts are gone, as at the end of main, the keychain's
// thread has stopped (the history's thread, which waited in it, has been awaited). In a child
// process: the keychain stays stopped for the rest of its process.
TEST(ProgramEnd, AKeychainQuestionOpenAtALogoutLeavesNoThreadOfOursRunning)
{
    if (!test::RunsInAChild("LUMO_PROGRAM_END_CHILD"))
        return;
    test::SilentKeychainBus bus;
    ASSERT_FALSE(bus.Address().isEmpty()) << "no session bus of the test's own";
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.Address().toUtf8());
    std::atomic<bool> signalled{false};
    bus.WhenAsked([&signalled] {
        if (!signalled.exchange(true))
            ::kill(::getpid(), SIGTERM);
    });
    auto options = program::ProgramWiring::Options::FromEnvironment();
    options.unattended = true;
    options.meterStartDelayMs = 600000;
    int code = -1;
    {
        program::ProgramWiring wiring(options);
        code = wiring.Run();
    }
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(signalled) << "the keychain was never asked";
    EXPECT_FALSE(QFileInfo::exists(preferences::AppFolders::ApplicationSupport() + QStringLiteral("/Events.sqlite")))
        << "no history file without its key";
    // Its thread has stopped (its last instructions may still run a moment after it said so).
    EXPECT_TRUE(test::WaitUntil([] { return !HasThreadNamed(QStringLiteral("Keychain")); }, 60000))
        << "the keychain's thread runs on into the end of the process";
}
