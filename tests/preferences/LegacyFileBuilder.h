/*
 * Assembles legacy preference files in memory, for tests that need exact bytes. An item is a
 * two-byte big-endian tag followed by its payload, with no length of its own; Record joins items
 * behind a table of offsets, and File puts a plain header before the body. Each function returns a
 * new array and keeps no state, so calls nest from the inside out: items into Record, its result
 * into File.
 */
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstring>

namespace lumo::preferences::test {

// Builds legacy preference files byte by byte, the way the earlier program wrote them.
struct LegacyFileBuilder {
    // High byte first, and only the low 16 bits are kept: 381 becomes 01 7D.
    static QByteArray Word(int value)
    {
        QByteArray bytes;
        bytes.append(char((value >> 8) & 0xFF));
        bytes.append(char(value & 0xFF));
        return bytes;
    }
    static QByteArray Long(qint32 value)
    {
        // Shifting the unsigned form keeps negative values well defined: -1 becomes FF FF FF FF.
        const auto bits = quint32(value);
        QByteArray bytes;
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.append(char((bits >> shift) & 0xFF));
        return bytes;
    }
    static QByteArray Item(int tag, const QByteArray& payload = {}) { return Word(tag) + payload; }
    static QByteArray Integer(qint32 value) { return Item(2, Long(value)); }
    static QByteArray Double(double value)
    {
        quint64 bits = 0;
        // Copies the bit pattern of the double rather than converting its value, so 1.0 is written
        // as 3F F0 and six zero bytes.
        std::memcpy(&bits, &value, sizeof bits);
        QByteArray payload;
        for (int shift = 56; shift >= 0; shift -= 8)
            payload.append(char((bits >> shift) & 0xFF));
        return Item(5, payload);
    }
    static QByteArray Date(const char* text) { return Item(7, QByteArray(text)); }
    static QByteArray Text(const QString& text, qint32 encoding = 0x08000100)
    {
        return Item(8, Long(encoding) + text.toUtf8());
    }
    static QByteArray Boolean(bool value) { return Item(11, QByteArray(1, value ? '\x01' : '\x00')); }
    static QByteArray Colour(int red, int green, int blue)
    {
        QByteArray payload;
        payload.append(char(red)).append(char(green)).append(char(blue));
        return Item(16, payload);
    }
    static QByteArray Nil() { return Item(51); }
    static QByteArray Bytes(const QByteArray& bytes) { return Item(71, bytes); }
    static QByteArray Object(const QByteArray& inner) { return Item(9, inner); }
    static QByteArray Folder(const QString& path) { return Item(381, path.toUtf8()); }

    // A dictionary record of the items, in order (key, value, key, value, ...).
    static QByteArray Record(const QList<QByteArray>& items)
    {
        // Offsets count from the start of the record, its two-byte tag included. With a Nil (2
        // bytes) and a Boolean (3 bytes) the table ends at 10, so the offsets are 10 and 12.
        const qint32 tableEnd = 2 + 4 * qint32(items.size());
        QByteArray table;
        QByteArray body;
        for (const QByteArray& item : items) {
            table += Long(tableEnd + qint32(body.size()));
            body += item;
        }
        return Word(91) + table + body;
    }

    // The file: header, then the body, enciphered with `key` when `flags` is 128.
    static QByteArray File(const QByteArray& body, const QByteArray& key = {}, int flags = 128, int version = 256)
    {
        QByteArray enciphered = body;
        if (flags == 128) {
            for (qsizetype index = 0; index < enciphered.size(); ++index) {
                // The key repeats over the body, so it must not be empty when there are bytes to
                // encipher: its size is the divisor.
                const auto keyByte = uchar(key[index % key.size()]);
                const auto dataByte = uchar(enciphered[index]);
                // An odd key byte is added and an even one subtracted, modulo 256: data 41 (hex)
                // becomes 44 with key byte 3 and 3F with key byte 2.
                enciphered[index] = char((keyByte & 1) ? uchar(dataByte + keyByte) : uchar(dataByte - keyByte));
            }
        }
        return QByteArray("BPrefs") + Word(version) + QByteArray(1, char(flags)) + enciphered;
    }
};

}  // namespace lumo::preferences::test
