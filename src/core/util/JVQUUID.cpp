/*
 * Holds a UUID as 16 raw bytes, or as an empty array for the null one, and converts between that
 * and the hyphenated text. Printing and comparing both go through StringValue, so the null UUID
 * takes part as its all-zero text.
 */
#include "core/util/JVQUUID.h"

#include "core/util/RuntimeException.h"

#include <QRegularExpression>

#include <openssl/rand.h>

namespace lumo::core {

namespace {
const QString kNullText = QStringLiteral("00000000-0000-0000-0000-000000000000");
}

JVQUUID::JVQUUID() : mBytes(16, '\0')
{
    auto* bytes = reinterpret_cast<unsigned char*>(mBytes.data());
    if (RAND_bytes(bytes, 16) != 1)
        throw RuntimeException(QStringLiteral("No secure random bytes for a UUID"));
    // The version and variant bits overwrite random ones: 0xAB in byte 6 becomes 0x4B, 0xFF in
    // byte 8 becomes 0xBF. FromString's pattern demands these same marks.
    bytes[6] = (bytes[6] & 0x0F) | 0x40;
    bytes[8] = (bytes[8] & 0x3F) | 0x80;
}

JVQUUID JVQUUID::CreateNull()
{
    return JVQUUID(NullTag{});
}

JVQUUID JVQUUID::FromString(const QString& text)
{
    // Must come before the pattern, which the all-zero text fails for lack of the 4.
    if (text.isEmpty() || text == kNullText)
        return CreateNull();
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$"),
        QRegularExpression::CaseInsensitiveOption);
    if (!pattern.match(text).hasMatch())
        throw UnsupportedOperationException();
    JVQUUID uuid(NullTag{});
    uuid.mBytes = QByteArray::fromHex(QString(text).remove(QLatin1Char('-')).toLatin1());
    return uuid;
}

QString JVQUUID::StringValue() const
{
    if (IsNull())
        return kNullText;
    const QString hex = QString::fromLatin1(mBytes.toHex()).toUpper();
    return hex.mid(0, 8) + QLatin1Char('-') + hex.mid(8, 4) + QLatin1Char('-') + hex.mid(12, 4) + QLatin1Char('-')
           + hex.mid(16, 4) + QLatin1Char('-') + hex.mid(20, 12);
}

qint64 JVQUUID::Operator_Compare(const JVQUUID* other) const
{
    if (!other)
        return 1;
    const int order = StringValue().compare(other->StringValue(), Qt::CaseInsensitive);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

}  // namespace lumo::core
