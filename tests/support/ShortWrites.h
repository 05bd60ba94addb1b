#pragma once

#include <QString>

#include <sys/types.h>

namespace lumo::test {

// While it lives, every write to a file whose path begins with `prefix` (a file of no name in
// that folder among them) leaves its last byte out and still reports every byte written, as a
// faulty file system or driver may: the file is then shorter than its writer was told. Whichever
// thread writes. One at a time.
class ShortWrites final {
public:
    explicit ShortWrites(const QString& prefix);
    ~ShortWrites();
    ShortWrites(const ShortWrites&) = delete;
    ShortWrites& operator=(const ShortWrites&) = delete;

    // The writes cut short so far.
    int Shortened() const;

    // Called by the interposed write around the real one (`write`). Any thread.
    static ssize_t Write(int fd, const void* data, size_t count, ssize_t (*write)(int, const void*, size_t));
};

// While it lives, every pwrite of more than one byte to a file whose path begins with `prefix`
// writes only the first half of the bytes it is given and reports that many, as the system may
// cut a write short (a signal, a file size limit): the writer has the rest still to write, at its
// own offset. With Taken::Nothing every pwrite of any bytes there writes none and reports 0, as a
// full disk may answer without an error. Whichever thread writes. One at a time.
class HalfWrites final {
public:
    enum class Taken { Half, Nothing };
    explicit HalfWrites(const QString& prefix, Taken taken = Taken::Half);
    ~HalfWrites();
    HalfWrites(const HalfWrites&) = delete;
    HalfWrites& operator=(const HalfWrites&) = delete;

    // The writes cut so far.
    int Halved() const;

    // Called by the interposed pwrite around the real one (`pwrite`). Any thread.
    static ssize_t PWrite(int fd, const void* data, size_t count, off_t offset,
                          ssize_t (*pwrite)(int, const void*, size_t, off_t));
};

} // namespace lumo::test
