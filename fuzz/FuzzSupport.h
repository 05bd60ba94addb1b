// Helpers shared by the libFuzzer targets: the application object that Qt needs and a reader that
// cuts the fuzzer's bytes into the pieces a target asks for.
#pragma once

#include <QByteArray>
#include <QCoreApplication>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace lumo::fuzz {

inline void EnsureApplication()
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
}

// Takes bytes off the front of the input: single bytes, and pieces whose length is the next byte.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : mData(data), mSize(size) {}
    bool AtEnd() const { return mPosition >= mSize; }
    std::uint8_t Byte()
    {
        return mPosition < mSize ? mData[mPosition++] : 0;
    }
    QByteArray Piece()
    {
        const std::size_t length = std::min<std::size_t>(Byte(), mSize - std::min(mPosition, mSize));
        const QByteArray piece(reinterpret_cast<const char*>(mData + mPosition), qsizetype(length));
        mPosition += length;
        return piece;
    }
    QByteArray Rest()
    {
        const std::size_t from = std::min(mPosition, mSize);
        mPosition = mSize;
        return QByteArray(reinterpret_cast<const char*>(mData + from), qsizetype(mSize - from));
    }

private:
    const std::uint8_t* mData;
    std::size_t mSize;
    std::size_t mPosition = 0;
};

}  // namespace lumo::fuzz
