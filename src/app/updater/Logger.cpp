/*
 * Writes time-stamped lines to one log file shared by the whole process. The switch, the open file
 * and the lock live in one state object, and a line is written only when logging is on and a file
 * is open.
 */
#include "app/updater/Logger.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <memory>
#include <mutex>

namespace lumo::app::Logger {

namespace {

struct State {
    std::mutex lock;
    bool isOn = false;
    std::unique_ptr<QFile> output;
};

// Built on first use, so it is ready even for a call made while other statics are being set up.
State& Shared()
{
    static State state;
    return state;
}

}  // namespace

void TurnOn()
{
    std::lock_guard<std::mutex> guard(Shared().lock);
    Shared().isOn = true;
}

bool SetLogFile(const QString& file)
{
    State& state = Shared();
    std::lock_guard<std::mutex> guard(state.lock);
    // The old file is closed before the removal, since it may be the same file. If the open below
    // fails, no output remains and Log drops its lines.
    state.output.reset();
    if (QFileInfo::exists(file))
        QFile::remove(file);
    auto output = std::make_unique<QFile>(file);
    if (!output->open(QIODevice::WriteOnly | QIODevice::Append,
                      QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    state.output = std::move(output);
    return true;
}

void Log(const QString& text)
{
    State& state = Shared();
    std::lock_guard<std::mutex> guard(state.lock);
    if (!state.isOn || !state.output)
        return;
    const QString line = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
                         QLatin1Char(' ') + text + QLatin1Char('\n');
    state.output->write(line.toUtf8());
    state.output->flush();
}

// Takes no lock itself: Log does, and the mutex cannot be locked twice by one thread.
void LogDoesFileExist(const std::optional<QString>& item)
{
    if (!item) {
        Log(QStringLiteral("File is nil"));
        return;
    }
    Log(QStringLiteral("File: %1 - %2")
            .arg(QFileInfo(*item).absoluteFilePath(),
                 QFileInfo::exists(*item) ? QStringLiteral("Exists") : QStringLiteral("Does Not Exist")));
}

void Reset()
{
    std::lock_guard<std::mutex> guard(Shared().lock);
    Shared().output.reset();
    Shared().isOn = false;
}

}  // namespace lumo::app::Logger
