// Where a bench puts its files. The folder given (--folder) may be one of the developer's own:
// the bench leaves whatever else is in it as it is.
#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <optional>

namespace lumo::bench {

// The folder given (made when missing) holds, for this run, a folder of the bench's own with a
// random part ("lumo-bench-XXXXXX"), removed whole when the BenchFolder goes unless kept; and the
// files that a later run with the same folder uses again (a file of readings), each under a name
// of the bench's own form ("lumo-bench-…"), which the bench removes by that name when not kept.
// The folder given is removed at the end only when this run made it and nothing is left in it.
class BenchFolder final {
public:
    explicit BenchFolder(const QString& given)
        : mFolder(QDir(given).absolutePath()), mMade(!QFileInfo::exists(given))
    {
        QDir().mkpath(mFolder);
        mRun.emplace(mFolder + QStringLiteral("/lumo-bench-XXXXXX"));
        if (!mRun->isValid()) {
            std::fprintf(stderr, "cannot make a folder in %s: %s\n", qPrintable(mFolder), qPrintable(mRun->errorString()));
            std::exit(1);
        }
    }
    ~BenchFolder()
    {
        mRun.reset();
        if (mMade)
            QDir().rmdir(mFolder);
    }
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;

    // This run's own folder.
    QString Run() const { return mRun->path(); }
    // A file that later runs with the same folder use again: "lumo-bench-<name>" in the folder given.
    QString Kept(const QString& name) const { return mFolder + QStringLiteral("/lumo-bench-") + name; }
    // Removes a file of Kept(), with the journal files of a database beside it.
    static void RemoveKept(const QString& path)
    {
        for (const char* suffix : {"", "-wal", "-shm", "-journal"})
            QFile::remove(path + QLatin1String(suffix));
    }
    // Removes a folder of Kept() with all in it.
    static void RemoveKeptFolder(const QString& path)
    {
        if (QFileInfo(path).fileName().startsWith(QLatin1String("lumo-bench-")))
            QDir(path).removeRecursively();
    }
    // This run's folder stays (for a look at it afterwards); its path is told.
    void Keep()
    {
        mRun->setAutoRemove(false);
        mMade = false;
        std::fprintf(stderr, "The bench's files stay in %s\n", qPrintable(Run()));
    }

private:
    QString mFolder;
    bool mMade;
    std::optional<QTemporaryDir> mRun;
};

} // namespace lumo::bench
