#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace lumo::events {

// Decodes an attachment's stored hexadecimal digits a piece at a time into the bytes that
// QByteArray::fromHex makes of them whole: what is not a digit is passed over, and the digits pair from the last one, so that of an
// odd number of them the first is a byte on its own. That number is what the decoder is told.
class HistoryDigits final {
public:
    explicit HistoryDigits(bool oddNumber) : mHigh(oddNumber ? 0 : -1) {}
    // The bytes completed by the digits of `piece`.
    QByteArray Decode(QByteArrayView piece)
    {
        QByteArray bytes(piece.size() / 2 + 1, Qt::Uninitialized);
        qsizetype made = 0;
        for (const char character : piece) {
            const int value = HexValue(character);
            if (value < 0)
                continue;
            ++mDigits;
            if (mHigh < 0) {
                mHigh = value;
            } else {
                bytes[made++] = char(mHigh << 4 | value);
                mHigh = -1;
            }
        }
        bytes.truncate(made);
        return bytes;
    }
    // The digits decoded so far.
    qint64 Digits() const { return mDigits; }

private:
    static int HexValue(char character)
    {
        if (character >= '0' && character <= '9')
            return character - '0';
        if (character >= 'a' && character <= 'f')
            return character - 'a' + 10;
        if (character >= 'A' && character <= 'F')
            return character - 'A' + 10;
        return -1;
    }

    int mHigh; // the digit that waits for the one after it; -1: none
    qint64 mDigits = 0;
};

}  // namespace lumo::events
