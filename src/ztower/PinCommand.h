#pragma once

#include "ztower/Command.h"

#include <initializer_list>

namespace lumo::ztower {

// The pin commands (analog inputs 17-19, digital inputs 32-41, digital outputs 48-53): each
// opcode is one layout of a table (request fields after the optional password, reply fields,
// accepted reply lengths, display pairs), so encoding, recognition, decoding and display read
// the same row. Values are named as the device's fields (`DIPin`, `GreaterThan`, `HiSec`, ...);
// pins count from 0 and only their low 8 bits go on the wire. A "Password" pair is always masked.
class PinCommand final : public Command {
public:
    struct Field {
        const char* Name;
        int Width;
    };
    enum class Format { Decimal, Signed, Masked, DecimalHex, BitsDI, BitsDO, AIRaw, AIVdd, AI3p3 };
    struct Display {
        const char* Label;
        const char* Field;  // for the AI lists: unused
        Format Shown;
    };
    struct Layout {
        int Opcode;
        const char* ClassName;  // "CommandDOSetLevel", ...
        bool Password;          // the request body begins with the device password
        std::vector<Field> Request;
        std::vector<Field> Reply;
        int ReplyLeast, ReplyMost;
        std::vector<Display> Parameters;
        std::vector<Display> Returns;
    };

    // The layout of a pin opcode, or null.
    static const Layout* LayoutOf(int opcode);
    static bool IsPinOpcode(int opcode) { return LayoutOf(opcode) != nullptr; }

    // A reply-side object (as recognition makes it): the serial number only.
    PinCommand(int opcode, quint64 serialNumber);
    // A request with its fields in the layout's order (the password, when the layout has one,
    // is the separate argument). Throws core::InvalidArgumentException for a wrong field count.
    PinCommand(int opcode, quint64 serialNumber, quint32 password, std::initializer_list<quint64> requestValues);
    PinCommand(int opcode, quint64 serialNumber, quint32 password, const std::vector<quint64>& requestValues);

    int GetOpcode() const override { return mLayout->Opcode; }
    QByteArray GetBody() const override;
    std::pair<int, int> ReturnedBodyLength() const override { return {mLayout->ReplyLeast, mLayout->ReplyMost}; }
    DisplayPairs parameterInfo() const override;
    DisplayPairs returnInfo() const override;
    const Layout& layout() const { return *mLayout; }

    // A request or reply field's value (0 until set or decoded); throws InvalidArgumentException
    // for a name the layout does not have.
    quint64 Value(const char* name) const;
    // AI Get Values: the raw count of input `index` (0..7) and its scalings; throws
    // core::OutOfBoundsException before a decoded reply or for another index.
    quint16 AIValuesRaw(qint64 index) const;
    double AIValuesVdd(qint64 index) const { return AIValuesRaw(index) / 4095.0; }
    double AIValues3p3V(qint64 index) const { return AIValuesRaw(index) / 4095.0 * 3.3; }
    // DO Get Waveform: the owner of the output as text; the low four bits name the owner's own
    // pin, shown counted from 1 (17 is "Dout[2] Waveform").
    static QString OwnerIDAsString(quint8 ownerId);

protected:
    void DecodeBody() override;

private:
    qsizetype IndexOf(const char* name) const;
    QString Shown(const Display& display) const;

    const Layout* mLayout;
    std::vector<QString> mNames;   // request then reply field names (a name once)
    std::vector<quint64> mValues;  // by mNames
    bool mReplyDecoded = false;
};

}  // namespace lumo::ztower
