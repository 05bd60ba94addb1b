#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

namespace lumo::core {

// A random (version 4) UUID, or the null UUID. Immutable; any thread. Text form: 36 characters,
// upper-case hex digits in groups of 8-4-4-4-12; the null UUID's text is all zeros.
class JVQUUID final {
public:
    // A new random UUID (cryptographically secure random bytes).
    JVQUUID();
    static JVQUUID CreateNull();
    // From the text form (either case). The empty text and the null text give the null UUID;
    // anything but a version-4 UUID throws UnsupportedOperationException.
    static JVQUUID FromString(const QString& text);

    bool IsNull() const { return mBytes.isEmpty(); }
    QString StringValue() const;
    operator QString() const { return StringValue(); }
    QByteArray Bytes() const { return mBytes; }

    // The UUID's text followed by `text`, and `text` followed by the UUID's text.
    QString Operator_Add(const QString& text) const { return StringValue() + text; }
    QString Operator_AddRight(const QString& text) const { return text + StringValue(); }
    // -1, 0 or 1 by text, letter case ignored; 1 against no UUID at all (null pointer).
    qint64 Operator_Compare(const JVQUUID* other) const;
    qint64 Operator_Compare(const JVQUUID& other) const { return Operator_Compare(&other); }

    bool operator==(const JVQUUID& other) const { return mBytes == other.mBytes; }
    bool operator!=(const JVQUUID& other) const { return mBytes != other.mBytes; }
    bool operator<(const JVQUUID& other) const { return Operator_Compare(other) < 0; }

private:
    struct NullTag {};
    explicit JVQUUID(NullTag) {}
    QByteArray mBytes;  // 16 bytes, or empty for the null UUID
};

inline QString operator+(const QString& text, const JVQUUID& uuid) { return uuid.Operator_AddRight(text); }
inline QString operator+(const JVQUUID& uuid, const QString& text) { return uuid.Operator_Add(text); }

}  // namespace lumo::core
