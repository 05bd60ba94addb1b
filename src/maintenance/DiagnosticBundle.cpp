#include "maintenance/DiagnosticBundle.h"

#include "core/util/FileErrors.h"
#include "core/util/RuntimeException.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

namespace lumo::maintenance {

// Shared by the bundle and its worker. The worker writes the result fields before `finished`
// (release); the main thread reads them after it (acquire).
struct DiagnosticBundle::State {
    QString folder;
    // Held while the folder is in use: the start-up clean-up leaves a folder whose lock a running
    // program holds.
    std::unique_ptr<QLockFile> lock;
    QString file;
    std::atomic<bool> stop{false};
    std::atomic<int> stage{int(FormStage::CopyingDatabase)};
    std::atomic<int> permille{-1};
    std::atomic<bool> finished{false};
    QString error;
    QString boundary;

    // Whoever comes second of the worker's end and the bundle's end removes the folder.
    std::mutex mutex;
    bool ended = false;
    bool abandoned = false;

    void RemoveFolder() const
    {
        if (lock)
            lock->unlock();
        if (!folder.isEmpty())
            QDir(folder).removeRecursively();
    }
};

namespace {

void WriteBody(const std::shared_ptr<DiagnosticBundle::State>& state,
               const DiagnosticBundle::Contents& contents)
{
    QString error;
    try {
        const FormData form = DiagnosticBundle::Form(contents);
        state->boundary = form.Boundary();
        QFile body(state->file);
        if (!body.open(QIODevice::WriteOnly | QIODevice::Truncate, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            throw core::IOException(
                QStringLiteral("The file %1 could not be made: %2").arg(state->file, body.errorString()));
        const bool whole = form.Write(
            body, state->folder,
            [&state](FormStage stage, double percent) {
                state->stage = int(stage);
                state->permille = percent < 0 ? -1 : int(percent * 10);
                return !state->stop.load();
            },
            true);
        if (whole && !body.flush())
            throw core::IOException(
                QStringLiteral("The file %1 could not be written: %2").arg(state->file, body.errorString()));
        body.close();
        if (!whole)
            error = QStringLiteral("cancelled");
    } catch (const core::RuntimeException& failure) {
        error = failure.Message();
    } catch (const std::exception& failure) {
        error = QString::fromUtf8(failure.what());
    }
    state->error = error;
    // A bundle that failed or was stopped keeps nothing on the disk.
    if (!error.isEmpty())
        state->RemoveFolder();
    state->finished.store(true, std::memory_order_release);
    std::lock_guard lock(state->mutex);
    state->ended = true;
    if (state->abandoned)
        state->RemoveFolder();
}

} // namespace

FormData DiagnosticBundle::Form(const Contents& contents)
{
    FormData form;
    // The secrets live in the keychain; a row keeps a copy only while the keychain refused it, and
    // no copy leaves the computer.
    form.AppendDatabase(
        QStringLiteral("userfile"), contents.databaseFile,
        {QStringLiteral("UPDATE Meter SET Password = NULL, ApiKey = NULL, WattVisionSecretKey = NULL"),
         QStringLiteral("UPDATE SMTPSettings SET Password = NULL")});
    form.Append(QStringLiteral("prefsfile"), contents.preferences);
    form.Append(QStringLiteral("comment"), contents.comment);
    form.Append(QStringLiteral("email"), contents.email);
    form.Append(QStringLiteral("version"), QStringLiteral("2"));
    form.Append(QStringLiteral("salt"), contents.salt);
    form.Append(QStringLiteral("key"), contents.key ? contents.key() : QString());
    if (contents.includeScreenshots) {
        form.Append(QStringLiteral("screenshot_count"), QString::number(contents.screenshots.size()));
        for (qsizetype i = 0; i < contents.screenshots.size(); ++i)
            form.Append(QStringLiteral("screenshot%1").arg(i), contents.screenshots[i]);
    }
    return form;
}

DiagnosticBundle::DiagnosticBundle(Contents contents, const QString& temporaryFolder)
    : mState(std::make_shared<State>())
{
    // The folder is the user's alone (0700, as the system makes it): the copy of the database in
    // it holds secrets until they are cleared.
    QTemporaryDir folder(QDir(temporaryFolder).filePath(kFolderPrefix + QStringLiteral("XXXXXX")));
    auto lock = folder.isValid() ? std::make_unique<QLockFile>(folder.filePath(kLockName)) : nullptr;
    if (lock)
        lock->setStaleLockTime(0);
    errno = 0;
    if (!lock || !lock->tryLock(0)) {
        QString reason = folder.errorString();
        if (lock && lock->error() == QLockFile::LockFailedError) {
            reason = QStringLiteral("it is in use");
        } else if (lock) {
            QFile file(folder.filePath(kLockName));
            reason = core::FileErrors::Reason(file, errno, folder.path());
        }
        mState->error = QStringLiteral("No temporary folder could be made in %1: %2")
                            .arg(QDir::toNativeSeparators(temporaryFolder), reason);
        mState->ended = true;
        mState->finished = true;
        return;
    }
    folder.setAutoRemove(false);
    mState->lock = std::move(lock);
    mState->folder = folder.path();
    mState->file = folder.filePath(QStringLiteral("diagnostics.form"));
    QThread* thread =
        QThread::create([state = mState, contents = std::move(contents)] { WriteBody(state, contents); });
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start(QThread::LowPriority);
}

DiagnosticBundle::~DiagnosticBundle()
{
    mState->stop = true;
    std::lock_guard lock(mState->mutex);
    mState->abandoned = true;
    if (mState->ended)
        mState->RemoveFolder();
}

QStringList DiagnosticBundle::RemoveLeftovers(const QString& temporaryFolder)
{
    // The names the system gives a temporary folder of ours: the prefix and six letters or digits.
    static const QRegularExpression ours(QStringLiteral("^") + QRegularExpression::escape(kFolderPrefix) +
                                         QStringLiteral("[A-Za-z0-9]{6}$"));
    QStringList removed;
    const QDir folder(temporaryFolder);
    for (const QString& name : folder.entryList({kFolderPrefix + QLatin1Char('*')},
                                                QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (!ours.match(name).hasMatch())
            continue;
        const QString path = folder.filePath(name);
        // A folder of this user, not a link to elsewhere.
        struct stat info {};
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISDIR(info.st_mode) ||
            info.st_uid != ::geteuid())
            continue;
        // Its lock is free only when no running program writes in it.
        QLockFile lock(QDir(path).filePath(kLockName));
        lock.setStaleLockTime(0);
        if (!lock.tryLock(0))
            continue;
        if (QDir(path).removeRecursively())
            removed << path;
    }
    return removed;
}

DiagnosticBundle::Progress DiagnosticBundle::Now() const
{
    const int permille = mState->permille;
    return {FormStage(mState->stage.load()), permille < 0 ? -1 : permille / 10.0};
}

bool DiagnosticBundle::Finished() const
{
    return mState->finished.load(std::memory_order_acquire);
}

QString DiagnosticBundle::Error() const
{
    return Finished() ? mState->error : QString();
}

QString DiagnosticBundle::File() const
{
    return Finished() && mState->error.isEmpty() ? mState->file : QString();
}

QString DiagnosticBundle::Boundary() const
{
    return Finished() ? mState->boundary : QString();
}

QString DiagnosticBundle::Folder() const
{
    return mState->folder;
}

} // namespace lumo::maintenance
