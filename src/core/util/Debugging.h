#pragma once

#include <QString>
#include <QVariantList>

namespace lumo::core::Debugging {
// Upper-case hex digits, "0"-padded to at least `width` characters, never cut.
QString Hex(quint64 value, qint64 width);
// In debug builds, writes the values joined by VariantArrayToString(" ") to the debug log
// (qDebug); in release builds it does nothing.
void Log(const QVariantList& values);
template <class... A>
void LogValues(const A&... values)
{
    Log(QVariantList{QVariant::fromValue(values)...});
}
// The values' texts joined by `separator`, never doubling it.
QString VariantArrayToString(const QString& separator, const QVariantList& values);
}  // namespace lumo::core::Debugging
