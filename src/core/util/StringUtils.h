#pragma once

#include "core/util/NumberPattern.h"

#include <QList>
#include <QString>

namespace lumo::core::StringUtils {

QString Chop(const QString& text, qint64 count);
// Locale mode; negative decimals give at most that many decimals.
QString DoubleToString(double value, qint64 decimals, bool grouping);
// The same in the given mode (Fixed for a file: "." whatever the user's settings).
QString DoubleToString(double value, qint64 decimals, bool grouping, NumberPattern::SeparatorMode mode);
QString JoinFromInts(const QList<qint64>& values, const QString& separator);
// `count` characters drawn uniformly from `alphabet` with one shared generator (not cryptographic).
QString Random(qint64 count, const QString& alphabet);
QString ReplaceControlCharacters(const QString& text, const QString& replacement);
QList<qint64> SplitToInt(const QString& text, const QString& separator);

}  // namespace lumo::core::StringUtils
