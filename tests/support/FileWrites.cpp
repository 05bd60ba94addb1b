#include "support/FileWrites.h"

#include <QFile>
#include <QFileInfo>

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace lumo::test {

FileWrites::FileWrites(const QString& file) : mName(QFileInfo(file).fileName())
{
    mDescriptor = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (mDescriptor < 0 ||
        inotify_add_watch(mDescriptor, QFile::encodeName(QFileInfo(file).absolutePath()).constData(),
                          IN_CLOSE_WRITE | IN_MOVED_TO) < 0)
        throw std::runtime_error(std::string("inotify: ") + std::strerror(errno));
}

FileWrites::~FileWrites()
{
    if (mDescriptor >= 0)
        ::close(mDescriptor);
}

int FileWrites::Count()
{
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t length = ::read(mDescriptor, buffer, sizeof buffer);
        if (length <= 0)
            return mCount;
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len > 0 && QFile::decodeName(event->name) == mName)
                ++mCount;
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
}

} // namespace lumo::test
