#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace lumo::test {

// Makes `bytes` the whole of the file at `path`; a file that cannot be opened fails the test.
inline void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// The bytes of the file at `path`, or "<missing>" when it cannot be read.
inline QByteArray FileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The permission bits of `path` (its link's target), or -1 when it does not exist.
inline int ModeOf(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// The files in `folder` that the process holds open, by the names the system gives them (a file
// of no name, or one removed while open, among them).
inline QStringList OpenFilesIn(const QString& folder)
{
    QStringList open;
    const QString prefix = QFileInfo(folder).canonicalFilePath() + QLatin1Char('/');
    for (const QFileInfo& entry : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files)) {
        const QString target = entry.symLinkTarget();
        if (target.startsWith(prefix))
            open << target;
    }
    return open;
}

// Sets the process's umask for its lifetime.
class ScopedUmask final {
public:
    explicit ScopedUmask(mode_t mask) : mSaved(::umask(mask)) {}
    ~ScopedUmask() { ::umask(mSaved); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t mSaved;
};

} // namespace lumo::test
