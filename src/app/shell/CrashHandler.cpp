/*
 * Turns a failure into a JSON file on disk, then asks the program to end. Handle() writes the
 * report before it shows the prompt, so a failing prompt does not cost the report, and writes it
 * again once the user has supplied notes. The inner try blocks confine a RuntimeException to one
 * step and the outer one covers the rest, so control still comes to quit().
 */
#include "app/shell/CrashHandler.h"

#include "core/util/Clock.h"
#include "core/util/FolderHelpers.h"
#include "core/util/RuntimeException.h"
#include "core/util/WholeFileWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkInterface>

namespace lumo::app {

namespace {

// The handler runs where a failure reached the edge of a thread or the event loop, not in a signal
// handler: it may allocate and take locks, so the report takes the ordinary whole-file road (on
// this thread, as the program is about to end).
bool WriteReport(const QString& path, const CrashReport& report)
{
    const std::string text = report.ToJsonText();
    QString failure;
    return core::WriteWholeFileNow(path, QByteArray(text.data(), qsizetype(text.size())),
                                   core::FileAccess::OwnerOnly, &failure);
}

// Probes for the first free name without creating it: with a.json and a-1.json present, the result
// is a-2.json. The caller must pass a name ending in ".json", as five characters are cut off
// unchecked.
QString UniquePath(const QString& folder, const QString& fileName)
{
    QString path = folder + QLatin1Char('/') + fileName;
    const QString base = fileName.chopped(5);  // without ".json"
    for (int n = 1; QFileInfo::exists(path); ++n)
        path = folder + QLatin1Char('/') + base + QLatin1Char('-') + QString::number(n) + QStringLiteral(".json");
    return path;
}

}  // namespace

CrashHandler::CrashHandler(const core::Clock& clock, Environment environment)
    : mClock(clock), mEnvironment(std::move(environment))
{
}

QString CrashHandler::Handle(const std::exception* failure)
{
    QString path;
    try {
        CrashReport report = CrashReport::FromException(failure);
        report.crashDate = mClock.Now().toLocalTime();
        report.platform = mEnvironment.platform;
        report.systemMac = mEnvironment.systemMac;
        report.version = mEnvironment.version;
        report.appPath = mEnvironment.appPath;
        // Only databaseId may be left unset; the other callbacks are called without such a test.
        report.databaseId = mEnvironment.databaseId ? mEnvironment.databaseId() : QString();

        // First write, before the user is asked anything: failures here are silent.
        QString folder;
        try {
            // If this call throws, folder stays empty, which later rules out a second attempt at a
            // path.
            folder = mEnvironment.exceptionsFolder();
            QFileInfo info(folder);
            // A plain file under the folder's name would make mkpath() fail, so it is removed
            // first.
            if (info.exists() && !info.isDir())
                QFile::remove(folder);
            QDir().mkpath(folder);
            path = UniquePath(folder, CrashReport::FileNameFor(report.crashDate));
            if (!WriteReport(path, report))
                path.clear();
        } catch (const core::RuntimeException&) {
            path.clear();
        }

        try {
            const QString notes = mEnvironment.promptForNotes();
            // A new report carries the notes "n/a", so an answer of "N/A" changes nothing and the
            // file is not written again, while an empty answer replaces them and is written.
            if (notes.compare(report.notes, Qt::CaseInsensitive) != 0)
                report.notes = notes;
        } catch (const core::RuntimeException&) {
            mEnvironment.inform(QStringLiteral("Error"),
                                QStringLiteral("Unfortuantely user notes cannot be collected at this time, but the "
                                               "crash report will still be sent."));
        }

        if (report.notes.compare(QStringLiteral("n/a"), Qt::CaseInsensitive) != 0) {
            // The first write failed although the folder is known, so the report gets a second try
            // under a newly chosen name.
            if (path.isEmpty() && !folder.isEmpty())
                path = UniquePath(folder, CrashReport::FileNameFor(report.crashDate));
            if (path.isEmpty() || !WriteReport(path, report))
                mEnvironment.inform(QStringLiteral("Error"),
                                    QStringLiteral("Unfortuantely user notes cannot be added to the report at this "
                                                   "time, but the crash report will still be sent."));
        }
    } catch (const core::RuntimeException&) {
        mEnvironment.inform(QStringLiteral("Error"),
                            QStringLiteral("An unhandled exception has occurred during reporting of this crash. "
                                           "Vantrel Lumo cannot continue safely and will now shut down."));
    }
    mEnvironment.quit();
    return path;
}

QString CrashHandler::SystemMacAddress()
{
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        if (interface.flags().testFlag(QNetworkInterface::IsLoopBack))
            continue;
        const QString address = interface.hardwareAddress();
        // An interface may report no hardware address or an all-zero one; both are passed over and
        // the search goes on.
        if (!address.isEmpty() && address != QStringLiteral("00:00:00:00:00:00"))
            return address;
    }
    return {};
}

QString CrashHandler::PlatformVersion()
{
    return core::SystemInformation::OSVersionString();
}

}  // namespace lumo::app
