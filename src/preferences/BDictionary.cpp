/*
 * Turns the bytes of a legacy record into nested Dictionary objects. Convert finds where the
 * record starts and hands it to ToDictionaryAt, which slices it by its offset table and gives each
 * slice to ToVariantAt; a nested record goes back to ToDictionaryAt one level deeper. Damage
 * travels up as a null dictionary or a false ok, so one bad item refuses the whole outer record.
 * Decrypt is a separate step that has to run before Convert on enciphered bytes.
 */
#include "preferences/BDictionary.h"

#include "preferences/FolderItem.h"
#include "preferences/WallClock.h"

#include <QColor>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QStringDecoder>

#include <cstring>

namespace lumo::preferences {

namespace {

// Fixed values of the key schedule.
const QByteArray kShortKeyPad = QByteArrayLiteral("LumoPad09");
constexpr int kFirstMultiplier = 13;
constexpr int kSecondMultiplier = 17;
const QByteArray kFirstFixedText = QByteArrayLiteral("Vtrl1");
const QByteArray kSecondFixedText = QByteArrayLiteral("Vtrl2");
constexpr int kKeyLength = 64;
// Records nest no deeper than this; deeper data is treated as damaged.
constexpr int kMaximumDepth = 32;

// Text encoding codes of the platform that wrote the file.
constexpr qint32 kEncodingNone = -1;
constexpr qint32 kEncodingMacRoman = 0;
constexpr qint32 kEncodingUtf16 = 0x100;
constexpr qint32 kEncodingLatin1 = 0x201;
constexpr qint32 kEncodingWindowsLatin1 = 0x500;
constexpr qint32 kEncodingAscii = 0x600;
constexpr qint32 kEncodingUtf8 = 0x08000100;
constexpr qint32 kEncodingUtf16BigEndian = 0x10000100;

// Subtracts instead of adding offset and length, so a huge length cannot overflow the sum. With 10
// bytes and offset 6, a length of 4 fits and 5 does not.
bool Fits(const QByteArray& data, qsizetype offset, qsizetype length)
{
    return offset >= 0 && length >= 0 && offset <= data.size() && length <= data.size() - offset;
}

// Does no bounds check: the caller makes sure that two bytes exist at the offset. The bytes 0 and
// 91 give 91.
quint16 Word(const QByteArray& data, qsizetype offset)
{
    const auto* bytes = reinterpret_cast<const uchar*>(data.constData()) + offset;
    return quint16((bytes[0] << 8) | bytes[1]);
}

// Unchecked like Word, for four bytes. A set top bit gives a negative number, which the table
// checks in ToDictionaryAt refuse.
qint32 Long(const QByteArray& data, qsizetype offset)
{
    const auto* bytes = reinterpret_cast<const uchar*>(data.constData()) + offset;
    return qint32((quint32(bytes[0]) << 24) | (quint32(bytes[1]) << 16) | (quint32(bytes[2]) << 8) | quint32(bytes[3]));
}

QByteArray Md5(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Md5);
}

// Answers a variant because the result has two types: a QString for a known encoding, a QByteArray
// otherwise. The difference matters for keys, since a Dictionary does not match a byte array with
// a text.
QVariant TextFromBytes(qint32 encoding, const QByteArray& bytes)
{
    switch (encoding) {
    case kEncodingUtf8:
        return QString::fromUtf8(bytes);
    case kEncodingAscii:
    case kEncodingLatin1:
        return QString::fromLatin1(bytes);
    case kEncodingWindowsLatin1:
    case kEncodingMacRoman: {
        QStringDecoder decoder(encoding == kEncodingMacRoman ? "macintosh" : "windows-1252");
        // The decoder is looked up by name and may not be available in the Qt build at hand;
        // Latin-1 then stands in, which agrees for plain ASCII.
        return decoder.isValid() ? QString(decoder(bytes)) : QString::fromLatin1(bytes);
    }
    case kEncodingUtf16:
    case kEncodingUtf16BigEndian: {
        // Both UTF-16 codes are read as big-endian, like the numbers of the format.
        QStringDecoder decoder(QStringDecoder::Utf16BE);
        return QString(decoder(bytes));
    }
    case kEncodingNone:
    default:
        // No declared encoding (or one this reader does not know): the bytes as they are.
        return bytes;
    }
}

}  // namespace

DictionaryPtr BDictionary::Convert(const QByteArray& data)
{
    qsizetype start = -1;
    qsizetype length = 0;
    if (data.size() >= 4) {
        for (qsizetype offset = 0; offset + 4 <= data.size(); ++offset) {
            // The tag alone is too weak a mark, so the next two bytes, the high half of the first
            // table offset, must be zero as well. Bytes before the match are skipped. Only the
            // first match is tried: if that record turns out damaged, the scan does not resume.
            if (Word(data, offset) == kDictionary && Word(data, offset + 2) == 0) {
                start = offset;
                length = data.size() - offset;
                break;
            }
        }
    } else if (data.size() == 3) {
        // Two or three bytes have room for a bare tag only, at position 0 or 1. ToDictionary
        // decodes such a record as an empty dictionary.
        if (Word(data, 0) == kDictionary)
            start = 0;
        else if (Word(data, 1) == kDictionary)
            start = 1;
        length = 2;
    } else if (data.size() == 2 && Word(data, 0) == kDictionary) {
        start = 0;
        length = 2;
    }
    if (start < 0)
        return nullptr;
    return ToDictionary(data.mid(start, length));
}

// Joins four MD5 digests of 16 bytes into 64. The third and fourth digest depend on the first two,
// so the order is fixed. Both length factors use the length before padding: a 10-byte text is
// padded to 19 bytes, yet the numbers mixed in are 10 * 13 = 130 and 10 * 17 = 170.
QByteArray BDictionary::EncryptionKey(const QByteArray& keyText)
{
    if (keyText.size() >= kKeyLength)
        return keyText;
    const qsizetype originalLength = keyText.size();
    QByteArray text = keyText;
    if (originalLength < 12)
        text += kShortKeyPad;
    const QByteArray first = Md5(text + QByteArray::number(qint64(originalLength) * kFirstMultiplier));
    const QByteArray second = Md5(text + kFirstFixedText);
    const QByteArray third = Md5(first + second + QByteArray::number(qint64(originalLength) * kSecondMultiplier));
    const QByteArray fourth = Md5(first + second + kSecondFixedText);
    return first + second + third + fourth;
}

// Walks the data and the key together, starting the key over when it runs out. An odd key byte is
// subtracted and an even one added, modulo 256: data 1 with key 3 gives 254, data 254 with key 4
// gives 2. The step is not its own inverse, so call it once per buffer.
QByteArray& BDictionary::Decrypt(QByteArray& data, const QByteArray& keyText)
{
    const QByteArray key = EncryptionKey(keyText);
    if (data.isNull() || key.isEmpty())
        return data;
    qsizetype keyPosition = 0;
    for (qsizetype index = 0; index < data.size(); ++index) {
        const uchar keyByte = uchar(key[keyPosition]);
        const uchar dataByte = uchar(data[index]);
        data[index] = char((keyByte & 1) ? uchar(dataByte - keyByte) : uchar(dataByte + keyByte));
        if (++keyPosition == key.size())
            keyPosition = 0;
    }
    return data;
}

DictionaryPtr BDictionary::ToDictionary(const QByteArray& record)
{
    return ToDictionaryAt(record, 0);
}

// Offsets count from the start of the record, tag included. One key and one value need a table of
// 8 bytes, so the first offset is 2 + 8 = 10 and the count (10 - 2) / 4 = 2. A record of two bytes
// or fewer is an empty dictionary, not damage.
DictionaryPtr BDictionary::ToDictionaryAt(const QByteArray& record, int depth)
{
    auto dictionary = Dictionary::Create(Qt::CaseInsensitive);
    if (record.size() <= 2)
        return dictionary;
    if (depth > kMaximumDepth || !Fits(record, 2, 4))
        return nullptr;
    const qint32 tableEnd = Long(record, 2);
    // Six is the end of a table with one entry. Keeping the table end within the record also keeps
    // the unchecked Long calls in the loop below in bounds.
    if (tableEnd < 6 || tableEnd > record.size())
        return nullptr;
    const qsizetype count = (tableEnd - 2) / 4;
    QList<qsizetype> offsets;
    offsets.reserve(count);
    for (qsizetype index = 0; index < count; ++index) {
        // Equal neighbouring offsets pass the check below, but they give an empty slice, which
        // ToVariantAt then refuses.
        const qint32 offset = Long(record, 2 + 4 * index);
        // Items lie after the table, in order, inside the record.
        if (offset < tableEnd || offset > record.size() || (!offsets.isEmpty() && offset < offsets.last()))
            return nullptr;
        offsets.append(offset);
    }
    QVariant pendingKey;
    for (qsizetype index = 0; index < count; ++index) {
        // An item stores no length of its own: it ends where the next one starts, and the last
        // runs to the end of the record.
        const qsizetype end = index + 1 < count ? offsets[index + 1] : record.size();
        bool ok = true;
        const QVariant value = ToVariantAt(record.mid(offsets[index], end - offsets[index]), ok, depth);
        if (!ok)
            return nullptr;
        // Even positions hold keys, odd ones values. A key that repeats, in whatever case,
        // replaces the earlier value and keeps its place.
        if (index % 2 == 0)
            pendingKey = value;
        else
            dictionary->SetValue(pendingKey, value);
    }
    return dictionary;
}

// Without `ok` a caller cannot tell a nil item from a damaged one, as both give an invalid
// variant.
QVariant BDictionary::ToVariant(const QByteArray& item, bool* ok)
{
    bool sound = true;
    const QVariant value = ToVariantAt(item, sound, 0);
    if (ok)
        *ok = sound;
    return value;
}

QVariant BDictionary::ToVariantAt(const QByteArray& item, bool& ok, int depth)
{
    ok = true;
    if (item.size() < 2) {
        ok = false;
        return {};
    }
    // Checks the payload after the two-byte tag. It asks for a minimum, so surplus bytes are
    // ignored.
    const auto needs = [&](qsizetype length) {
        if (!Fits(item, 2, length))
            ok = false;
        return ok;
    };
    switch (Word(item, 0)) {
    case kInteger:
        return needs(4) ? QVariant::fromValue(qint64(Long(item, 2))) : QVariant();
    case kDouble: {
        if (!needs(8))
            return {};
        // The bits are gathered by value and then copied, so the result does not depend on the
        // byte order of the host.
        quint64 bits = 0;
        for (int index = 0; index < 8; ++index)
            bits = (bits << 8) | uchar(item[2 + index]);
        double value = 0;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    case kDate: {
        if (!needs(19))
            return {};
        const QDateTime local = WallClock::LocalFromText(QString::fromLatin1(item.mid(2, 19)));
        if (!local.isValid()) {
            ok = false;
            return {};
        }
        return local;
    }
    case kText:
        // The payload opens with a four-byte encoding code; the text starts at 6 and fills the
        // rest of the item.
        return needs(4) ? TextFromBytes(Long(item, 2), item.mid(6)) : QVariant();
    case kBoolean:
        return needs(1) ? QVariant(item[2] != 0) : QVariant();
    case kColor:
        return needs(3) ? QVariant::fromValue(QColor(uchar(item[2]), uchar(item[3]), uchar(item[4]))) : QVariant();
    case kNil:
        return {};
    case kBytes:
        return item.mid(2);
    case kDictionary: {
        // The outermost record has depth 0, so a non-empty record at depth 33 is refused. This
        // bounds the recursion on hostile nesting.
        const DictionaryPtr nested = ToDictionaryAt(item, depth + 1);
        if (!nested) {
            ok = false;
            return {};
        }
        return FromDictionary(nested);
    }
    case kFolderItem: {
        if (item.size() <= 2)
            return {};
        const QString path = QString::fromUtf8(item.mid(2));
        // A relative path gives an invalid variant but leaves `ok` true, so the other entries of
        // the record survive.
        return QDir::isAbsolutePath(path) ? QVariant::fromValue(FolderItem(path)) : QVariant();
    }
    case kObject:
    default:
        // The item is kept whole, with its tag, unlike kBytes, which drops it. An unknown kind
        // therefore does not spoil the record.
        return item;
    }
}

}  // namespace lumo::preferences
