#include "maintenance/DiagnosticBundle.h"

#include "core/tasks/WorkCarrier.h"
#include "core/util/FileErrors.h"
#include "core/util/RuntimeException.h"
#include "core/util/StringUtils.h"
#include "storage/RecordedPaths.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QRegularExpression>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace lumo::maintenance {

namespace {

const storage::RecordedPaths& RecordedFolders()
{
    return storage::RecordedPaths::DiagnosticFolders();
}

} // namespace

// Shared by the bundle and its work on the carrier.
struct DiagnosticBundle::State {
    // Set by the work once it has made the folder, under the mutex.
    QString folder;
    // Held while the folder is in use: the start-up clean-up leaves a folder whose lock a running
    // program holds.
    std::unique_ptr<QLockFile> lock;
    QString file;

    // Whoever comes second of the work's end and the bundle's end removes the folder.
    std::mutex mutex;
    bool ended = false;
    bool abandoned = false;
    bool kept = false;              // the work ended whole: the folder stays until the bundle goes
    std::function<void()> removing; // told as the removal begins

    // Once it is gone, the folder is forgotten; a folder that stays is removed at the next start.
    void RemoveFolder() const
    {
        if (removing)
            removing();
        if (lock)
            lock->unlock();
        if (!folder.isEmpty() && QDir(folder).removeRecursively())
            RecordedFolders().Forget(folder);
    }
    // The work's last step, on every path: a bundle that failed or was stopped keeps nothing on
    // the disk; a whole one keeps its file until the bundle goes.
    void End(bool whole)
    {
        std::lock_guard guard(mutex);
        ended = true;
        kept = whole && !abandoned;
        if (!kept)
            RemoveFolder();
    }
};

namespace {

// A new folder of ours in `temporaryFolder`, for its owner alone, recorded before it is made;
// empty, with the system's reason, when none could be made.
QString MakeFolder(const QString& temporaryFolder, QString* reason)
{
    static const QString letters =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
    const QDir parent(temporaryFolder);
    int error = EEXIST;
    for (int attempt = 0; attempt < 16 && error == EEXIST; ++attempt) {
        const QString path =
            parent.absoluteFilePath(DiagnosticBundle::kFolderPrefix + core::StringUtils::Random(6, letters));
        RecordedFolders().Add(path);
        if (::mkdir(QFile::encodeName(path).constData(), 0700) == 0)
            return path;
        error = errno;
        RecordedFolders().Remove(path);
    }
    *reason = core::FileErrors::SystemReason(error);
    return {};
}

// The work's first step, beside the window: records and makes the bundle's folder, the user's
// alone (0700: the copy of the database in it holds secrets until they are cleared), and takes its
// lock. The record is on the disk before the folder is made. Throws with the system's reason when
// no folder could be made.
void OpenFolder(DiagnosticBundle::State& state, const QString& temporaryFolder)
{
    QString reason;
    const QString folder = MakeFolder(temporaryFolder, &reason);
    auto lock = folder.isEmpty()
                    ? nullptr
                    : std::make_unique<QLockFile>(QDir(folder).filePath(DiagnosticBundle::kLockName));
    if (lock) {
        lock->setStaleLockTime(0);
        errno = 0;
        if (!lock->tryLock(0)) {
            if (lock->error() == QLockFile::LockFailedError) {
                reason = QStringLiteral("it is in use");
            } else {
                QFile file(QDir(folder).filePath(DiagnosticBundle::kLockName));
                reason = core::FileErrors::Reason(file, errno, folder);
            }
            lock.reset();
            if (QDir(folder).removeRecursively())
                RecordedFolders().Forget(folder);
        }
    }
    if (!lock)
        throw core::IOException(QStringLiteral("No temporary folder could be made in %1: %2")
                                    .arg(QDir::toNativeSeparators(temporaryFolder), reason));
    std::lock_guard guard(state.mutex);
    state.lock = std::move(lock);
    state.folder = folder;
    state.file = QDir(folder).filePath(QStringLiteral("diagnostics.form"));
}

// The body of the work: the form written into the bundle's file. Answers the form's boundary.
QString WriteBody(core::WorkControl& control, DiagnosticBundle::State& state,
                  const DiagnosticBundle::Contents& contents)
{
    // A new stretch (with its text) at each stage and whenever the share becomes known or
    // unknown; within one, the text changes with each whole per cent.
    int shownStage = -1;
    int shownPercent = -1;
    control.SetRange(0, 0, DiagnosticBundle::StageText(FormStage::CopyingDatabase, -1));
    const auto tell = [&](FormStage stage, double percent) {
        const int whole = percent < 0 ? -1 : int(percent);
        if (int(stage) != shownStage || (whole < 0) != (shownPercent < 0)) {
            shownStage = int(stage);
            shownPercent = whole;
            control.SetRange(0, whole < 0 ? 0 : 1000, DiagnosticBundle::StageText(stage, percent));
        } else if (whole != shownPercent) {
            shownPercent = whole;
            control.SetProgress(int(percent * 10), DiagnosticBundle::StageText(stage, percent));
        } else if (whole >= 0) {
            control.SetProgress(int(percent * 10));
        }
    };
    const FormProgress progress{control, tell};
    bool whole = false;
    try {
        const FormData form = DiagnosticBundle::Form(contents);
        QFile body(state.file);
        if (!body.open(QIODevice::WriteOnly | QIODevice::Truncate, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            throw core::IOException(QStringLiteral("The file %1 could not be made: %2")
                                        .arg(state.file, core::FileErrors::Reason(body, errno, state.folder)));
        whole = form.Write(body, state.folder, progress, true);
        if (whole && !body.flush())
            throw core::IOException(QStringLiteral("The file %1 could not be written: %2")
                                        .arg(state.file, core::FileErrors::Reason(body, errno, state.folder)));
        body.close();
        state.End(whole);
        return form.Boundary();
    } catch (...) {
        state.End(false);
        throw;
    }
}

} // namespace

QString DiagnosticBundle::StageText(FormStage stage, double percent)
{
    // The stages in the order of FormStage, and whether their share done is told.
    static const struct {
        const char* text;
        bool share;
    } stages[] = {
        {"Copying the database...", true},
        {"Removing passwords and keys from the copy...", false},
        {"Compressing the database...", true},
    };
    const auto& shown = stages[int(stage)];
    QString text = QString::fromLatin1(shown.text);
    if (shown.share && percent >= 0)
        text += QStringLiteral(" %1%").arg(int(percent));
    return text;
}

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
    mWork = core::WorkCarrier::Start<QString>(
        QStringLiteral("Diagnostic bundle"),
        [state = mState, contents = std::move(contents), temporaryFolder](core::WorkControl& control) {
            OpenFolder(*state, temporaryFolder);
            return WriteBody(control, *state, contents);
        });
}

DiagnosticBundle::~DiagnosticBundle()
{
    mWork.Cancel();
    std::lock_guard lock(mState->mutex);
    mState->abandoned = true;
    // A whole bundle's folder holds the body (hundreds of megabytes): it goes beside the window.
    if (mState->kept)
        core::WorkCarrier::Start<void>(QStringLiteral("Removing a diagnostic bundle"),
                                       [state = mState](core::WorkControl&) { state->RemoveFolder(); });
}

QStringList DiagnosticBundle::RemoveLeftovers()
{
    // The names the bundle gives its folders: the prefix and six letters or digits.
    static const QRegularExpression ours(QStringLiteral("^") + QRegularExpression::escape(kFolderPrefix) +
                                         QStringLiteral("[A-Za-z0-9]{6}$"));
    QStringList removed;
    for (const QString& path : RecordedFolders().All()) {
        struct stat info {};
        const bool found = ::lstat(QFile::encodeName(path).constData(), &info) == 0;
        if (!found && errno != ENOENT)
            continue; // out of reach for now: tried again at the next start
        // Gone, or no folder of this user's any more (a link put in its place, say): nothing of
        // ours is there.
        if (!found || !ours.match(QFileInfo(path).fileName()).hasMatch() || !S_ISDIR(info.st_mode) ||
            info.st_uid != ::geteuid()) {
            RecordedFolders().Forget(path);
            continue;
        }
        // Its lock is free only when no running bundle writes in it.
        QLockFile lock(QDir(path).filePath(kLockName));
        lock.setStaleLockTime(0);
        if (!lock.tryLock(0))
            continue;
        lock.unlock();
        if (QDir(path).removeRecursively()) {
            removed << path;
            RecordedFolders().Forget(path);
        }
    }
    return removed;
}

bool DiagnosticBundle::Finished() const
{
    return !mWork.IsValid() || !mWork.IsRunning();
}

QString DiagnosticBundle::Error() const
{
    if (!Finished())
        return {};
    if (mWork.IsCancelled())
        return QStringLiteral("cancelled");
    return mWork.Failure();
}

QString DiagnosticBundle::File() const
{
    if (!Finished() || !mWork.Succeeded())
        return {};
    std::lock_guard lock(mState->mutex);
    return mState->file;
}

QString DiagnosticBundle::Boundary() const
{
    return Finished() && mWork.Succeeded() ? mWork.Result() : QString();
}

QString DiagnosticBundle::Folder() const
{
    std::lock_guard lock(mState->mutex);
    return mState->folder;
}

core::WorkHandle DiagnosticBundle::Handle() const
{
    return mWork;
}

void DiagnosticBundle::SetRemovalObserver(std::function<void()> observer)
{
    std::lock_guard lock(mState->mutex);
    mState->removing = std::move(observer);
}

} // namespace lumo::maintenance
