#pragma once

#include "preferences/Dictionary.h"

#include <QByteArray>
#include <QVariant>

namespace lumo::preferences {

// Decoder of the container format of the legacy preferences file, and its deciphering step.
//
// All numbers are big-endian. A dictionary record is the tag 91, a table of signed 32-bit item
// offsets (the first entry is also the table's end) and the items back to back, alternating key
// and value. An item is a 16-bit kind tag and its payload. Every offset and length taken from the
// data is checked: a record that reaches outside its bytes is refused, never read past its end.
// Stateless; safe from any thread.
class BDictionary final {
public:
    // The dictionary record found in `data` (see the scan rule in Convert's definition), decoded;
    // null when the data holds none or the record is damaged. Text keys match case-blind.
    static DictionaryPtr Convert(const QByteArray& data);
    // Deciphers `data` in place with the key bytes of `keyText` and returns it.
    static QByteArray& Decrypt(QByteArray& data, const QByteArray& keyText);
    // The 64 key bytes for a key text (a text of 64 bytes or more is used as it is).
    static QByteArray EncryptionKey(const QByteArray& keyText);
    // Decodes one dictionary record; null when it is damaged.
    static DictionaryPtr ToDictionary(const QByteArray& record);
    // Decodes one item by its tag. Sets `ok` false for an item whose payload is short or damaged.
    static QVariant ToVariant(const QByteArray& item, bool* ok = nullptr);

    // Item tags.
    enum Tag : quint16 {
        kInteger = 2,
        kDouble = 5,
        kDate = 7,
        kText = 8,
        kObject = 9,
        kBoolean = 11,
        kColor = 16,
        kNil = 51,
        kBytes = 71,
        kDictionary = 91,
        kFolderItem = 381,
    };

private:
    static DictionaryPtr ToDictionaryAt(const QByteArray& record, int depth);
    static QVariant ToVariantAt(const QByteArray& item, bool& ok, int depth);
};

}  // namespace lumo::preferences
