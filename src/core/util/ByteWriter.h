#pragma once

#include <QByteArray>

#include <algorithm>
#include <cstring>

namespace lumo::core {

// Bytes appended to a QByteArray through a raw pointer: the array is sized ahead and cut to what
// was written by Finish (or the writer's end), so that writing many small pieces makes no call
// into the array per piece. Until then the array holds unwritten bytes past Size() and must not
// be used by anyone else. One thread.
class ByteWriter {
public:
    explicit ByteWriter(QByteArray& bytes, qsizetype expected = 0) : mBytes(bytes), mUsed(bytes.size())
    {
        Grow(std::max<qsizetype>(expected, 64));
    }
    ~ByteWriter() { Finish(); }
    ByteWriter(const ByteWriter&) = delete;
    ByteWriter& operator=(const ByteWriter&) = delete;

    // Room for `count` more bytes at the end; write them and hand the end to Advance.
    char* Room(qsizetype count)
    {
        if (mCapacity - mUsed < count)
            Grow(count);
        return mData + mUsed;
    }
    void Advance(char* end) { mUsed = end - mData; }

    void Put(char c)
    {
        *Room(1) = c;
        ++mUsed;
    }
    void Put(const char* bytes, qsizetype count)
    {
        std::memcpy(Room(count), bytes, std::size_t(count));
        mUsed += count;
    }

    // `count` bytes put in at `at` (at most Size()), the written bytes after it moved up.
    void Insert(qsizetype at, const char* bytes, qsizetype count)
    {
        char* const data = Room(count) - mUsed;
        std::memmove(data + at + count, data + at, std::size_t(mUsed - at));
        std::memcpy(data + at, bytes, std::size_t(count));
        mUsed += count;
    }

    qsizetype Size() const { return mUsed; }
    char* Data() { return mData; }
    void Truncate(qsizetype size) { mUsed = std::min(mUsed, size); }

    // The array holds exactly the bytes written (the writer may go on after).
    void Finish()
    {
        if (mBytes.size() != mUsed)
            mBytes.resize(mUsed);
        mData = mBytes.data();
        mCapacity = mUsed;
    }

private:
    void Grow(qsizetype count)
    {
        mBytes.resize(std::max(mUsed + count, mCapacity * 2));
        mData = mBytes.data();
        mCapacity = mBytes.size();
    }

    QByteArray& mBytes;
    qsizetype mUsed;
    char* mData = nullptr;
    qsizetype mCapacity = 0;
};

} // namespace lumo::core
