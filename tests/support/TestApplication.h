#pragma once

#include "core/util/Application.h"

#include <QStringList>

#include <atomic>

namespace lumo::test {

// An application object for tests: records every failure handed to the crash handler and every
// quit, instead of writing reports and ending the run. Installs itself for its lifetime.
class TestApplication final : public core::Application {
public:
    TestApplication();
    ~TestApplication() override;

    void HandleException(const core::RuntimeException& failure, bool noNotes) override;
    bool ShutdownStarted() const override { return mShutdown; }
    void QuitTheApp() override;

    QString ShortVersion() const override { return mShortVersion; }
    int MajorVersion() const override { return mMajor; }
    int MinorVersion() const override { return mMinor; }
    int BugVersion() const override { return mBug; }
    QString ExecutableFile() const override
    {
        return mExecutableFile.isEmpty() ? core::Application::ExecutableFile() : mExecutableFile;
    }

    // "TypeName: message" of every failure, in order.
    QStringList Failures() const { return mFailures; }
    int QuitCount() const { return mQuitCount; }

    QString mShortVersion;
    int mMajor = 0, mMinor = 0, mBug = 0;
    QString mExecutableFile;  // empty: the running test executable

private:
    QStringList mFailures;
    std::atomic<bool> mShutdown{false};
    int mQuitCount = 0;
    core::Application* mPrevious;
};

}  // namespace lumo::test
