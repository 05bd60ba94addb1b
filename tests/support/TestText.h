#pragma once

#include <QByteArray>
#include <QString>

#include <string>

namespace lumo::test {

// A text as the test's expectations print it.
inline std::string Text(const QString& text)
{
    return text.toStdString();
}

// Bytes written as hex digits, with spaces between groups for the reader.
inline QByteArray Hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// `size` bytes: every byte value in order, then a pattern that repeats on no power of two (a
// document no encoder can pass by luck).
inline QByteArray EveryByteValue(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(i < 256 ? i : (i * 7919 + i / 251) & 0xFF);
    return bytes;
}

} // namespace lumo::test
