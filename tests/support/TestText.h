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

} // namespace lumo::test
