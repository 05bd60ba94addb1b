/*
 * Takes the place of the installed application while it lives, then puts the previous one back, so
 * nested ones must end innermost first.
 */
#include "support/TestApplication.h"

namespace lumo::test {

TestApplication::TestApplication() : mPrevious(core::App())
{
    core::InstallApp(this);
}

TestApplication::~TestApplication()
{
    core::InstallApp(mPrevious);
}

void TestApplication::HandleException(const core::RuntimeException& failure, bool)
{
    mFailures << failure.TypeName() + QStringLiteral(": ") + failure.Message();
}

void TestApplication::QuitTheApp()
{
    // The exchange lets only the first call count.
    if (!mShutdown.exchange(true))
        ++mQuitCount;
}

}  // namespace lumo::test
