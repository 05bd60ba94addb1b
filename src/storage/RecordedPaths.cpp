/*
 * Keeps lists of paths as newline-separated text in settings, so that they outlast the process.
 * Add, Remove and Forget pass a small change to Update, which reads the list, changes it and
 * stores it whole under one lock. Held pairs an Add with a Remove over a scope, while
 * RemoveEmptyFolders works through what is still recorded.
 */
#include "storage/RecordedPaths.h"

#include "preferences/AppPreferences.h"

#include <QDir>

#include <mutex>

namespace lumo::storage {

namespace {

// Not recursive: a change run by Update must not call All or Update.
std::mutex gMutex;

QStringList Lines(const QString& text)
{
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

template <class Change> void RecordedPaths::Update(Change change) const
{
    // Held from the read to the write; otherwise two threads could start from the same list and
    // one would lose the other's change.
    const std::lock_guard lock(gMutex);
    auto& store = preferences::NativeStore();
    QStringList paths = Lines(mSetting.Get(store));
    change(paths);
    mSetting.Set(store, paths.join(QLatin1Char('\n')));
}

QStringList RecordedPaths::All() const
{
    QStringList paths;
    {
        const std::lock_guard lock(gMutex);
        paths = Lines(mSetting.Get(preferences::NativeStore()));
    }
    // The stored list keeps duplicates, as they count the Adds: "/a", "/b", "/a" is answered as
    // "/a", "/b".
    paths.removeDuplicates();
    return paths;
}

const RecordedPaths& RecordedPaths::CopyFolders()
{
    static const RecordedPaths paths{preferences::NativePreferenceKeys::CopyFolders};
    return paths;
}

const RecordedPaths& RecordedPaths::RebuildFolders()
{
    static const RecordedPaths paths{preferences::NativePreferenceKeys::RebuildFolders};
    return paths;
}

const RecordedPaths& RecordedPaths::DiagnosticFolders()
{
    static const RecordedPaths paths{preferences::NativePreferenceKeys::DiagnosticFolders};
    return paths;
}

const RecordedPaths& RecordedPaths::ExportFoldersBeingFilled()
{
    static const RecordedPaths paths{preferences::NativePreferenceKeys::ExportFoldersBeingFilled};
    return paths;
}

const RecordedPaths& RecordedPaths::ReportFoldersBeingFilled()
{
    static const RecordedPaths paths{preferences::NativePreferenceKeys::ReportFoldersBeingFilled};
    return paths;
}

const RecordedPaths& RecordedPaths::ReportSortFolders()
{
    static const RecordedPaths paths{preferences::NativePreferenceKeys::ReportSortFolders};
    return paths;
}

void RecordedPaths::Add(const QString& path) const
{
    // A path that a line cannot hold is not recorded: what is left there stays (it is never
    // mistaken for another path).
    if (path.contains(QLatin1Char('\n')))
        return;
    Update([&path](QStringList& paths) { paths << path; });
}

void RecordedPaths::Remove(const QString& path) const
{
    // Takes out one entry, so another work's record of the same path remains.
    Update([&path](QStringList& paths) { paths.removeOne(path); });
}

void RecordedPaths::Forget(const QString& path) const
{
    Update([&path](QStringList& paths) { paths.removeAll(path); });
}

QStringList RecordedPaths::RemoveEmptyFolders() const
{
    QStringList removed;
    // All returns a copy and has released the lock, which Forget takes again for each folder.
    for (const QString& folder : All()) {
        if (QDir().rmdir(folder))
            removed << folder;
        // Runs whether or not rmdir succeeded, so a folder that holds something is forgotten too.
        Forget(folder);
    }
    return removed;
}

RecordedPaths::Held::Held(const RecordedPaths& paths, QString path) : mPaths(paths), mPath(std::move(path))
{
    if (!mPath.isEmpty())
        mPaths.Add(mPath);
}

RecordedPaths::Held::~Held()
{
    // The same condition as in the constructor keeps each Remove matched to an Add.
    if (!mPath.isEmpty())
        mPaths.Remove(mPath);
}

} // namespace lumo::storage
