#pragma once

#include <QString>

// Operations on texts. Equality tests ignore letter case. Lengths and positions count characters.
namespace lumo::core::StringExtensions {

bool IsEmailAddressValid(const QString& text);
QString PadLeft(const QString& text, qint64 length, const QString& fill);
QString Quote(const QString& text);
QString RemoveInvalidFileNameCharacters(const QString& text);
bool StringEndsWith(const QString& text, const QString& suffix);
bool StringStartsWith(const QString& text, const QString& prefix);
// Letter-case-blind equality: the system's one text comparison.
bool StringEquals(const QString& a, const QString& b);
double StringToDouble(const QString& text);
qint64 StringToInteger(const QString& text);
// The UTF-8 bytes as upper-case hex, two digits each.
QString ToHex(const QString& text);
QString ToHex(const QByteArray& bytes);
// Hex pairs separated by blanks, 16 bytes a line, "\n" after every 16th byte.
QString ToHexSpaced(const QString& text);
QString ToHexSpaced(const QByteArray& bytes);
QString TrimRight(const QString& text, qint64 count);

}  // namespace lumo::core::StringExtensions
