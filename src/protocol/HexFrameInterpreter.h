#pragma once

#include <QString>
#include <QStringList>

namespace lumo::meters {
class Meter;
}

namespace lumo::protocol {

// Explains one frame of a v.3, v.4 or v.5 meter, or of the zTower device, in one line of words.
// Sent frames are recognised by their byte count and prefix; a received frame is explained as
// the answer to the request explained last, so the interpreter keeps a small memory between
// frames (the request's name, the meter number of the last start request, the schedule block and
// energy register asked for, the energy scale of the last data reply). A diagnostic view only: it
// changes nothing in the meter or the readings.
//
// The frame text is the raw-frame notification's: two hexadecimal digits per byte, separated by
// blanks or line endings. The protocol layer posts password and check bytes as "**"; a password is
// never shown, whatever the frame holds. No field is read outside the frame: every kind demands an
// exact byte count, and a read that would leave the frame gives the malformed text. Main thread.
class HexFrameInterpreter final {
public:
    // Which decoder a meter's frames go to.
    enum class MeterKind { Other, V3, V4OrV5, ZTower };
    static MeterKind KindOf(const meters::Meter& meter);

    QString Interpret(bool sending, const QString& frame, MeterKind kind);
    QString Interpret(bool sending, const QString& frame, const meters::Meter& meter)
    {
        return Interpret(sending, frame, KindOf(meter));
    }

    // The characters coded by tokens first .. first+count-1 (codes 128-255 give U+0080-U+00FF; a
    // masked token gives "*", any other token that is not hexadecimal "?"); with strip, leading
    // "0" characters go while more than one character remains. Throws core::OutOfBoundsException
    // for an index outside the list.
    static QString ToASCII(const QStringList& tokens, qint64 first, qint64 count, bool strip);
    // True when `tokens` begins with `pattern` ("*" matches any token; letter case ignored).
    static bool EqualsArray(const QStringList& tokens, const QStringList& pattern);
    // The token list of a frame text.
    static QStringList Tokens(const QString& frame);

    static inline const QString MaskedToken = QStringLiteral("**");
    static inline const QString MaskedField = QStringLiteral("(masked)");
    // Added to a reply whose energy fields came before any data reply told the scale.
    static inline const QString UnscaledNote =
        QStringLiteral("kWh values unscaled: no Data A or Data reply seen yet");

    // The memory between frames, as the window keeps it.
    QString InterpretLastCommand;
    QString InterpretLastMeter;
    qint64 InterpretScheduleRange = 0;
    QString InterpretkWhType;
    double kWhScale = 0.0;
    QString kWhFormat;

private:
    QString Request(const QStringList& tokens, MeterKind kind);
    QString Reply(const QStringList& tokens);
    QString Malformed() const;
};

} // namespace lumo::protocol
