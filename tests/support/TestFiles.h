#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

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
