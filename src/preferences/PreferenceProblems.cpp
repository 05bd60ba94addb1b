/*
 * Hands each report to the installed reporter, or to the log without one. While a Deferral lives
 * on the reporting thread, reports collect in the innermost one instead.
 */
#include "preferences/PreferenceProblems.h"

#include <QDebug>

#include <mutex>

namespace lumo::preferences {

namespace {

std::mutex& ReporterMutex()
{
    static std::mutex mutex;
    return mutex;
}

PreferenceProblems::Reporter& InstalledReporter()
{
    static PreferenceProblems::Reporter reporter;
    return reporter;
}

thread_local PreferenceProblems::Deferral* tDeferral = nullptr;

}  // namespace

PreferenceProblems::Deferral::Deferral() : mOuter(tDeferral)
{
    tDeferral = this;
}

PreferenceProblems::Deferral::~Deferral()
{
    // Must come before the loop: Report would otherwise append to the very list being walked. With
    // an outer Deferral the reports move on to that one.
    tDeferral = mOuter;
    for (const auto& [file, problem] : mReports)
        Report(file, problem);
}

void PreferenceProblems::InstallReporter(Reporter reporter)
{
    std::lock_guard lock(ReporterMutex());
    InstalledReporter() = std::move(reporter);
}

void PreferenceProblems::Report(const QString& file, const QString& problem)
{
    if (tDeferral) {
        tDeferral->mReports.append({file, problem});
        return;
    }
    // Called from a copy outside the mutex, so a reporter may itself report or install another.
    Reporter reporter;
    {
        std::lock_guard lock(ReporterMutex());
        reporter = InstalledReporter();
    }
    if (reporter)
        reporter(file, problem);
    else
        qWarning().noquote() << "Preferences file" << file << ":" << problem;
}

}  // namespace lumo::preferences
