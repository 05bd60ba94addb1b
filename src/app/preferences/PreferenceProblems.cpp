#include "app/preferences/PreferenceProblems.h"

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

}  // namespace

void PreferenceProblems::InstallReporter(Reporter reporter)
{
    std::lock_guard lock(ReporterMutex());
    InstalledReporter() = std::move(reporter);
}

void PreferenceProblems::Report(const QString& file, const QString& problem)
{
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
