#include "protocol/HexFrameInterpreter.h"

#include "core/util/IntegerExtensions.h"
#include "core/util/RuntimeException.h"
#include "meters/Meter.h"
#include "ztower/Command.h"

#include <QRegularExpression>

#include <array>

namespace lumo::protocol {

namespace {

using core::DoubleExtensions::DoubleToString;

bool Same(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QStringList Pattern(const char* hex)
{
    return QString::fromLatin1(hex).split(QLatin1Char(' '));
}

// The decimal number a field's characters begin with (blanks first are skipped, an optional
// sign, digits, an optional fraction); 0 when they begin with none.
double LeadingNumber(const QString& text)
{
    static const QRegularExpression number(QStringLiteral("^\\s*([+-]?(\\d+(\\.\\d*)?|\\.\\d+))"));
    const auto match = number.match(text);
    return match.hasMatch() ? match.captured(1).toDouble() : 0.0;
}

// One token list and the field reads of the interpreter over it.
struct Frame {
    const QStringList& Tokens;

    qsizetype Size() const { return Tokens.size(); }
    bool Is(qsizetype bytes, const char* prefix) const
    {
        return Size() == bytes && HexFrameInterpreter::EqualsArray(Tokens, Pattern(prefix));
    }
    bool At(qsizetype index, const char* hex) const
    {
        return index < Size() && Same(Tokens[index], QLatin1String(hex));
    }
    QString Text(qint64 at, qint64 width) const
    {
        return HexFrameInterpreter::ToASCII(Tokens, at, width, false);
    }
    QString Stripped(qint64 at, qint64 width) const
    {
        return HexFrameInterpreter::ToASCII(Tokens, at, width, true);
    }
    QString Hex(qint64 at, qint64 width) const
    {
        if (at < 0 || width < 0 || at + width > Size())
            throw core::OutOfBoundsException(QStringLiteral("A field lies outside the frame."));
        return Tokens.mid(at, width).join(QString());
    }
    double Number(qint64 at, qint64 width) const { return LeadingNumber(Text(at, width)); }
};

// ---- data replies ----------------------------------------------------------------------------

enum class FieldKind { Hex, Text, Stripped, Number, Energy };

struct Field {
    const char* Label;
    int Position;
    int Width;
    FieldKind Kind;
    double Factor = 1;
    const char* Format = "-0";
};

constexpr double kTenth = 0.1;
constexpr double kHundredth = 0.01;

const Field kDataA[] = {
    {"Model: ", 1, 2, FieldKind::Hex},
    {"Firmware: ", 3, 1, FieldKind::Hex},
    {"Meter_Address: ", 4, 12, FieldKind::Stripped},
    {"kWh_Tot: ", 16, 8, FieldKind::Energy},
    {"Reactive_Energy_Tot: ", 24, 8, FieldKind::Energy},
    {"Rev_kWh_Tot: ", 32, 8, FieldKind::Energy},
    {"kWh_Ln_1: ", 40, 8, FieldKind::Energy},
    {"kWh_Ln_2: ", 48, 8, FieldKind::Energy},
    {"kWh_Ln_3: ", 56, 8, FieldKind::Energy},
    {"Rev_kWh_Ln_1: ", 64, 8, FieldKind::Energy},
    {"Rev_kWh_Ln_2: ", 72, 8, FieldKind::Energy},
    {"Rev_kWh_Ln_3: ", 80, 8, FieldKind::Energy},
    {"Resettable_kWh_Tot: ", 88, 8, FieldKind::Energy},
    {"Resettable_Rev_kWh_Tot: ", 96, 8, FieldKind::Energy},
    {"RMS_Volts_Ln_1: ", 104, 4, FieldKind::Number, kTenth, "-0.0"},
    {"RMS_Volts_Ln_2: ", 108, 4, FieldKind::Number, kTenth, "-0.0"},
    {"RMS_Volts_Ln_3: ", 112, 4, FieldKind::Number, kTenth, "-0.0"},
    {"Amps_Ln_1: ", 116, 5, FieldKind::Number, kTenth, "-0.0"},
    {"Amps_Ln_2: ", 121, 5, FieldKind::Number, kTenth, "-0.0"},
    {"Amps_Ln_3: ", 126, 5, FieldKind::Number, kTenth, "-0.0"},
    {"RMS_Watts_Ln_1: ", 131, 7, FieldKind::Number},
    {"RMS_Watts_Ln_2: ", 138, 7, FieldKind::Number},
    {"RMS_Watts_Ln_3: ", 145, 7, FieldKind::Number},
    {"RMS_Watts_Tot: ", 152, 7, FieldKind::Number},
    {"Power_Factor_Ln_1: ", 159, 4, FieldKind::Text},
    {"Power_Factor_Ln_2: ", 163, 4, FieldKind::Text},
    {"Power_Factor_Ln_3: ", 167, 4, FieldKind::Text},
    {"Reactive_Pwr_Ln_1: ", 171, 7, FieldKind::Number},
    {"Reactive_Pwr_Ln_2: ", 178, 7, FieldKind::Number},
    {"Reactive_Pwr_Ln_3: ", 185, 7, FieldKind::Number},
    {"Reactive_Pwr_Tot: ", 192, 7, FieldKind::Number},
    {"Line_Freq: ", 199, 4, FieldKind::Number, kHundredth, "-0.00"},
    {"Pulse_Cnt_1: ", 203, 8, FieldKind::Number},
    {"Pulse_Cnt_2: ", 211, 8, FieldKind::Number},
    {"Pulse_Cnt_3: ", 219, 8, FieldKind::Number},
    {"State_Inputs: ", 227, 1, FieldKind::Text},
    {"State_Watts_Dir: ", 228, 1, FieldKind::Text},
    {"State_Out: ", 229, 1, FieldKind::Text},
    {"kWh_Scale: ", 230, 1, FieldKind::Text},
    {"Meter_Time: ", 233, 14, FieldKind::Text},
};

const Field kDataB[] = {
    {"Model: ", 1, 2, FieldKind::Hex},
    {"Firmware: ", 3, 1, FieldKind::Hex},
    {"Meter_Address: ", 4, 12, FieldKind::Stripped},
    {"kWh_Tariff_1: ", 16, 8, FieldKind::Energy},
    {"kWh_Tariff_2: ", 24, 8, FieldKind::Energy},
    {"kWh_Tariff_3: ", 32, 8, FieldKind::Energy},
    {"kWh_Tariff_4: ", 40, 8, FieldKind::Energy},
    {"Rev_kWh_Tariff_1: ", 48, 8, FieldKind::Energy},
    {"Rev_kWh_Tariff_2: ", 56, 8, FieldKind::Energy},
    {"Rev_kWh_Tariff_3: ", 64, 8, FieldKind::Energy},
    {"Rev_kWh_Tariff_4: ", 72, 8, FieldKind::Energy},
    {"RMS_Volts_Ln_1: ", 80, 4, FieldKind::Number, kTenth, "-0.0"},
    {"RMS_Volts_Ln_2: ", 84, 4, FieldKind::Number, kTenth, "-0.0"},
    {"RMS_Volts_Ln_3: ", 88, 4, FieldKind::Number, kTenth, "-0.0"},
    {"Amps_Ln_1: ", 92, 5, FieldKind::Number, kTenth, "-0.0"},
    {"Amps_Ln_2: ", 97, 5, FieldKind::Number, kTenth, "-0.0"},
    {"Amps_Ln_3: ", 102, 5, FieldKind::Number, kTenth, "-0.0"},
    {"RMS_Watts_Ln_1: ", 107, 7, FieldKind::Number},
    {"RMS_Watts_Ln_2: ", 114, 7, FieldKind::Number},
    {"RMS_Watts_Ln_3: ", 121, 7, FieldKind::Number},
    {"RMS_Watts_Tot: ", 128, 7, FieldKind::Number},
    {"Power_Factor_Adj_Ln_1: ", 135, 4, FieldKind::Text},
    {"Power_Factor_Adj_Ln_2: ", 139, 4, FieldKind::Text},
    {"Power_Factor_Adj_Ln_3: ", 143, 4, FieldKind::Text},
    {"RMS_Watts_Max_Demand: ", 147, 8, FieldKind::Number, kTenth, "-0.0"},
    {"Max_Demand_Period: ", 155, 1, FieldKind::Text},
    {"Pulse_Ratio_1: ", 156, 4, FieldKind::Number},
    {"Pulse_Ratio_2: ", 160, 4, FieldKind::Number},
    {"Pulse_Ratio_3: ", 164, 4, FieldKind::Number},
    {"CT_Ratio: ", 168, 4, FieldKind::Number},
    {"Pulse_Output_Ratio: ", 173, 4, FieldKind::Number},
    {"Meter_Time: ", 233, 14, FieldKind::Text},
};

const Field kDataV3[] = {
    {"Model: ", 1, 2, FieldKind::Hex},
    {"Firmware: ", 3, 1, FieldKind::Hex},
    {"Meter_Address: ", 4, 12, FieldKind::Stripped},
    {"kWh_Tot: ", 16, 8, FieldKind::Energy},
    {"kWh_Tariff_1: ", 24, 8, FieldKind::Energy},
    {"kWh_Tariff_2: ", 32, 8, FieldKind::Energy},
    {"kWh_Tariff_3: ", 40, 8, FieldKind::Energy},
    {"kWh_Tariff_4: ", 48, 8, FieldKind::Energy},
    {"Rev_kWh_Tot: ", 56, 8, FieldKind::Energy},
    {"Rev_kWh_Tariff_1: ", 64, 8, FieldKind::Energy},
    {"Rev_kWh_Tariff_2: ", 72, 8, FieldKind::Energy},
    {"Rev_kWh_Tariff_3: ", 80, 8, FieldKind::Energy},
    {"Rev_kWh_Tariff_4: ", 88, 8, FieldKind::Energy},
    {"RMS_Volts_Ln_1: ", 96, 4, FieldKind::Number, kTenth, "-0.0"},
    {"RMS_Volts_Ln_2: ", 100, 4, FieldKind::Number, kTenth, "-0.0"},
    {"RMS_Volts_Ln_3: ", 104, 4, FieldKind::Number, kTenth, "-0.0"},
    {"Amps_Ln_1: ", 108, 5, FieldKind::Number, kTenth, "-0.0"},
    {"Amps_Ln_2: ", 113, 5, FieldKind::Number, kTenth, "-0.0"},
    {"Amps_Ln_3: ", 118, 5, FieldKind::Number, kTenth, "-0.0"},
    {"RMS_Watts_Ln_1: ", 123, 7, FieldKind::Number},
    {"RMS_Watts_Ln_2: ", 130, 7, FieldKind::Number},
    {"RMS_Watts_Ln_3: ", 137, 7, FieldKind::Number},
    {"RMS_Watts_Tot: ", 144, 7, FieldKind::Number},
    {"Power_Factor_Adj_Ln_1: ", 151, 4, FieldKind::Text},
    {"Power_Factor_Adj_Ln_2: ", 155, 4, FieldKind::Text},
    {"Power_Factor_Adj_Ln_3: ", 159, 4, FieldKind::Text},
    {"Max_Demand: ", 163, 8, FieldKind::Number, kTenth, "-0.0"},
    {"Max_Demand_Period: ", 171, 1, FieldKind::Number},
    {"Meter_Time: ", 172, 14, FieldKind::Number},
    {"CT_Ratio: ", 186, 4, FieldKind::Number},
};

// The energy factor and format the memory holds; none known yet (factor 0, no format) reads the
// digits as they are, and the reply says so.
struct EnergyScale {
    double Factor;
    QString Format;
    bool Unscaled;
    EnergyScale(double scale, const QString& format)
        : Factor(format.isEmpty() ? 1.0 : scale), Format(format.isEmpty() ? QStringLiteral("-0") : format),
          Unscaled(format.isEmpty())
    {
    }
    QString Value(const Frame& frame, qint64 at) const
    {
        return DoubleToString(frame.Number(at, 8) * Factor, Format);
    }
};

template <std::size_t N>
QString Decode(const QString& name, const Field (&fields)[N], const Frame& frame, const EnergyScale& energy)
{
    QStringList items{name};
    for (const Field& field : fields) {
        QString value;
        switch (field.Kind) {
        case FieldKind::Hex:
            value = frame.Hex(field.Position, field.Width);
            break;
        case FieldKind::Text:
            value = frame.Text(field.Position, field.Width);
            break;
        case FieldKind::Stripped:
            value = frame.Stripped(field.Position, field.Width);
            break;
        case FieldKind::Number:
            value = DoubleToString(frame.Number(field.Position, field.Width) * field.Factor,
                                   QString::fromLatin1(field.Format));
            break;
        case FieldKind::Energy:
            value = energy.Value(frame, field.Position);
            break;
        }
        items << QString::fromLatin1(field.Label) + value;
    }
    if (energy.Unscaled)
        items << HexFrameInterpreter::UnscaledNote;
    return items.join(QStringLiteral(", "));
}

const QStringList kAcknowledged = {
    QStringLiteral("Check Password"),
    QStringLiteral("Change Password"),
    QStringLiteral("Set Max Demand Period"),
    QStringLiteral("Set Max Demand Interval"),
    QStringLiteral("Set Max Demand Reset Value"),
    QStringLiteral("Set Relay"),
    QStringLiteral("Set Time"),
    QStringLiteral("Set CT Ratio"),
    QStringLiteral("Set Schedule Tariffs"),
    QStringLiteral("Set Seasons"),
    QStringLiteral("Set Holidays"),
    QStringLiteral("Set Weekend/Holiday Schedule"),
    QStringLiteral("Set Pulse Input Ratio"),
    QStringLiteral("Set Pulse Output Ratio"),
    QStringLiteral("Reset Resettable kWh Reverse"),
    QStringLiteral("Set LCD"),
};

// The meters count the weekday from Sunday = 1, as the clock frames the program sends do.
const std::array<const char*, 7> kWeekdays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

} // namespace

HexFrameInterpreter::MeterKind HexFrameInterpreter::KindOf(const meters::Meter& meter)
{
    if (meter.IsZTower())
        return MeterKind::ZTower;
    if (meter.IsV4() || meter.IsV5())
        return MeterKind::V4OrV5;
    if (meter.IsV3())
        return MeterKind::V3;
    return MeterKind::Other;
}

QStringList HexFrameInterpreter::Tokens(const QString& frame)
{
    QString text = frame.trimmed();
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text.split(QLatin1Char(' '));
}

QString HexFrameInterpreter::ToASCII(const QStringList& tokens, qint64 first, qint64 count, bool strip)
{
    if (first < 0 || count < 0 || first + count > tokens.size())
        throw core::OutOfBoundsException(QStringLiteral("A field lies outside the frame."));
    QString text;
    for (qint64 i = first; i < first + count; ++i) {
        const QString& token = tokens[i];
        bool ok = false;
        const uint code = token.toUInt(&ok, 16);
        if (token == MaskedToken)
            text += QLatin1Char('*');
        else if (ok && token.size() <= 2)
            text += QChar(static_cast<char16_t>(code));
        else
            text += QLatin1Char('?');
    }
    if (strip) {
        while (text.size() > 1 && text.front() == QLatin1Char('0'))
            text.remove(0, 1);
    }
    return text;
}

bool HexFrameInterpreter::EqualsArray(const QStringList& tokens, const QStringList& pattern)
{
    if (tokens.size() < pattern.size())
        return false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != QLatin1String("*") && !Same(tokens[i], pattern[i]))
            return false;
    }
    return true;
}

QString HexFrameInterpreter::Interpret(bool sending, const QString& frame, MeterKind kind)
{
    if (kind == MeterKind::ZTower) {
        try {
            return ztower::Command::Interpret(sending, frame);
        } catch (const core::OutOfBoundsException&) {
            return sending ? QStringLiteral("Unknown or malformed command!")
                           : QStringLiteral("Unknown command or malformed message!");
        }
    }
    const QStringList tokens = Tokens(frame);
    if (!sending) {
        try {
            return Reply(tokens);
        } catch (const core::OutOfBoundsException&) {
            return Malformed();
        }
    }
    InterpretLastCommand.clear();
    try {
        return Request(tokens, kind);
    } catch (const core::OutOfBoundsException&) {
        InterpretLastCommand.clear();
        return QStringLiteral("Unknown command");
    }
}

QString HexFrameInterpreter::Malformed() const
{
    return QStringLiteral("Malformed response to ") + InterpretLastCommand + QStringLiteral(" for meter# ") +
           InterpretLastMeter;
}

QString HexFrameInterpreter::Request(const QStringList& tokens, MeterKind kind)
{
    const Frame f{tokens};
    const bool v45 = kind == MeterKind::V4OrV5;
    const QString& m = InterpretLastMeter;
    auto named = [this](const char* name, const QString& text) {
        InterpretLastCommand = QString::fromLatin1(name);
        return text;
    };

    // Start requests: "/?", twelve digits of the meter number, (v.4/v.5: "00" or "01"), "!", CR LF.
    if (v45 && f.Size() == 19 && f.At(0, "2F") && f.At(1, "3F") && f.At(14, "30") && f.At(16, "21") &&
        f.At(17, "0D") && f.At(18, "0A")) {
        InterpretLastMeter = f.Stripped(2, 12);
        if (f.At(15, "30"))
            return named("Request Data A", QStringLiteral("Request Data A from meter# ") + m);
        if (f.At(15, "31"))
            return named("Request Data B", QStringLiteral("Request Data B from meter# ") + m);
        return QStringLiteral("Malformed Request Data from meter# ") + m;
    }
    if (kind == MeterKind::V3 && f.Size() == 17 && f.At(0, "2F") && f.At(1, "3F") && f.At(14, "21") &&
        f.At(15, "0D") && f.At(16, "0A")) {
        InterpretLastMeter = f.Stripped(2, 12);
        return named("Request Data", QStringLiteral("Request Data from meter# ") + m);
    }

    if (f.Is(5, "01 42 30 03 75"))
        return named("Stop communication", QStringLiteral("Stop communication with meter# ") + m);
    // The password is never shown: the frames carry it masked, and a frame that does not is
    // explained the same way.
    if (f.Is(17, "01 50 31 02 28"))
        return named("Check Password",
                     QStringLiteral("Check Password for meter# ") + m + QStringLiteral(" is ") + MaskedField);
    if (f.Is(21, "01 57 31 02 30 30 32 30 28"))
        return named("Change Password", QStringLiteral("Change Password for meter# ") + m +
                                            QStringLiteral(" to ") + MaskedField);
    if (f.Is(14, "01 57 31 02 30 30 35 30 28")) {
        const QString code = f.Text(9, 1);
        const QString minutes = code == QLatin1String("1")   ? QStringLiteral("15")
                                : code == QLatin1String("2") ? QStringLiteral("30")
                                : code == QLatin1String("3")
                                    ? QStringLiteral("60")
                                    : QStringLiteral("Unknown('") + tokens[9] + QStringLiteral("')");
        return named("Set Max Demand Period", QStringLiteral("Set Max Demand Period for meter# ") + m +
                                                  QStringLiteral(" to ") + minutes +
                                                  QStringLiteral(" minutes"));
    }
    if (f.Is(14, "01 57 31 02 30 30 44 35 28")) {
        static const QStringList intervals = {QStringLiteral("OFF"), QStringLiteral("Monthly"),
                                              QStringLiteral("Weekly"), QStringLiteral("Daily"),
                                              QStringLiteral("Hourly")};
        const QString code = f.Text(9, 1);
        const int index = code.size() == 1 && code[0] >= QLatin1Char('0') && code[0] <= QLatin1Char('4')
                              ? code[0].unicode() - '0'
                              : -1;
        const QString interval =
            index >= 0 ? intervals[index] : QStringLiteral("Unknown('") + tokens[9] + QStringLiteral("')");
        return named("Set Max Demand Interval", QStringLiteral("Set Max Demand Interval for meter# ") + m +
                                                    QStringLiteral(" to ") + interval);
    }
    if (f.Is(19, "01 57 31 02 30 30 34 30 28"))
        return named("Set Max Demand Reset Value", QStringLiteral("Set Max Demand Reset Value for meter# ") +
                                                       m + QStringLiteral(" to ") + f.Stripped(9, 6));
    if (v45 && f.Is(18, "01 57 31 02 30 30 38"))
        return named("Set Relay", QStringLiteral("Set Relay ") + f.Text(7, 1) + QStringLiteral(" to ") +
                                      f.Text(9, 1) + QStringLiteral(" for ") + f.Stripped(10, 4) +
                                      QStringLiteral(" sec on meter# ") + m);
    if (v45 && f.Is(17, "01 57 31 02 30 30 41 * 28"))
        return named("Set Pulse Input Ratio", QStringLiteral("Set Set Pulse Input Ratio on meter# ") + m +
                                                  QStringLiteral(" Line ") + f.Text(7, 1) +
                                                  QStringLiteral(" ratio = ") + f.Stripped(9, 4));
    if (v45 && f.Is(17, "01 57 31 02 30 30 44 34 28"))
        return named("Set Pulse Output Ratio", QStringLiteral("Set Set Pulse Output Ratio on meter# ") + m +
                                                   QStringLiteral(" to ") + f.Stripped(9, 4));
    if (f.Is(27, "01 57 31 02 30 30 36 30 28")) {
        const QString weekday = f.Text(15, 2);
        const int day = static_cast<int>(LeadingNumber(weekday));
        const QString name = day >= 1 && day <= 7 && LeadingNumber(weekday) == day
                                 ? QString::fromLatin1(kWeekdays[static_cast<std::size_t>(day - 1)])
                                 : QStringLiteral("??"
                                                  "?('") +
                                       weekday + QStringLiteral("')");
        return named("Set Time", QStringLiteral("Set Time for meter# ") + m + QStringLiteral(" to ") + name +
                                     QStringLiteral(", 20") + f.Text(9, 2) + QLatin1Char('-') +
                                     f.Text(11, 2) + QLatin1Char('-') + f.Text(13, 2) + QLatin1Char(' ') +
                                     f.Text(17, 2) + QLatin1Char(':') + f.Text(19, 2) + QLatin1Char(':') +
                                     f.Text(21, 2));
    }
    if (f.Is(17, "01 57 31 02 30 30 44 30 28"))
        return named("Set CT Ratio", QStringLiteral("Set CT Ratio for meter# ") + m + QStringLiteral(" to ") +
                                         f.Stripped(9, 4));

    // Time-of-use and remaining requests. The schedule and season writes are the 61-byte frames
    // the command writers send: eight records of six characters, of which the first four are shown.
    if (f.Is(61, "01 57 31 02 30 30 37 * 28")) {
        const QString schedule = f.Text(7, 1);
        QStringList periods;
        for (int k = 0; k < 4; ++k) {
            const int p = 9 + 6 * k;
            periods << QStringLiteral("Schedule ") + schedule + QStringLiteral(" Time ") + f.Text(p, 2) +
                           QLatin1Char(':') + f.Text(p + 2, 2) + QStringLiteral(" Rate ") +
                           f.Stripped(p + 4, 2);
        }
        return named("Set Schedule Tariffs", QStringLiteral("Set Schedule Tariffs for meter# ") + m +
                                                 QStringLiteral("  ") + periods.join(QStringLiteral("; ")));
    }
    auto isRead = [&f](const char* prefix) {
        return f.Is(13, (QByteArray(prefix) + " 28 29 03").constData()) ||
               f.Is(11, (QByteArray(prefix) + " 03").constData());
    };
    if (isRead("01 52 31 02 30 30 37 *")) {
        InterpretScheduleRange = f.Text(7, 1) == QLatin1String("0") ? 1 : 5;
        return named("Read Schedule Tariffs",
                     QStringLiteral("Read Schedule Tariffs for meter# ") + m + QStringLiteral("  Range ") +
                         QString::number(InterpretScheduleRange) + QStringLiteral(" - ") +
                         QString::number(InterpretScheduleRange + 3));
    }
    if (isRead("01 52 31 02 30 30 31 *")) {
        InterpretkWhType =
            f.Text(7, 1) == QLatin1String("1") ? QStringLiteral("kWh Total") : QStringLiteral("kWh Reverse");
        return named("Read 6 Months", QStringLiteral("Read 6 Months (") + InterpretkWhType +
                                          QStringLiteral(") for meter# ") + m);
    }
    if (f.Is(61, "01 57 31 02 30 30 38 30 28")) {
        QStringList seasons;
        for (int s = 0; s < 4; ++s) {
            const int b = 9 + 6 * s;
            seasons << QStringLiteral("Season %1 Start ").arg(s + 1) + f.Stripped(b + 2, 2) +
                           QLatin1Char('/') + f.Stripped(b, 2) + QStringLiteral(" Schedule ") +
                           f.Stripped(b + 4, 2);
        }
        return named("Set Seasons", QStringLiteral("Set Seasons for meter# ") + m + QStringLiteral("  ") +
                                        seasons.join(QStringLiteral("; ")));
    }
    if (f.Is(93, "01 57 31 02 30 30 42 30 28")) {
        QStringList holidays;
        for (int n = 1; n <= 20; ++n) {
            const int p = 9 + 4 * (n - 1);
            holidays << QString::number(n) + QStringLiteral(": ") + f.Stripped(p + 2, 2) + QLatin1Char('/') +
                            f.Stripped(p, 2);
        }
        return named("Set Holidays", QStringLiteral("Set Holidays for meter# ") + m + QStringLiteral("  ") +
                                         holidays.join(QStringLiteral(", ")));
    }
    if (f.Is(17, "01 57 31 02 30 30 43 30 28"))
        return named("Set Weekend/Holiday Schedule",
                     QStringLiteral("Set Weekend/Holiday Schedule for meter# ") + m +
                         QStringLiteral("  Weekend = ") + f.Stripped(9, 2) + QStringLiteral(",  Holiday = ") +
                         f.Stripped(11, 2));
    if (isRead("01 52 31 02 30 30 42 30"))
        return named("Read Holiday Dates", QStringLiteral("Read Holiday Dates for meter# ") + m);
    if (v45 && isRead("01 57 31 02 30 30 44 33"))
        return named("Reset Resettable kWh Reverse",
                     QStringLiteral("Reset Resettable kWh Reverse for meter# ") + m);
    if (v45 && f.Is(93, "01 57 31 02 30 30 44 32 28"))
        return named("Set LCD", QStringLiteral("Set LCD for meter# ") + m);
    return QStringLiteral("Unknown command");
}

QString HexFrameInterpreter::Reply(const QStringList& tokens)
{
    const Frame f{tokens};
    const QString& last = InterpretLastCommand;
    const QString& m = InterpretLastMeter;
    if (kAcknowledged.contains(last, Qt::CaseInsensitive))
        return f.At(0, "06") ? last + QStringLiteral(" accepted for meter# ") + m
                             : QStringLiteral("Unknown response");

    static const QStringList dataRequests = {
        QStringLiteral("Request Data A"),        QStringLiteral("Request Data B"),
        QStringLiteral("Request Data"),          QStringLiteral("Read 6 Months"),
        QStringLiteral("Read Schedule Tariffs"), QStringLiteral("Read Holiday Dates")};
    qsizetype row = -1;
    for (qsizetype i = 0; i < dataRequests.size() && row < 0; ++i) {
        if (Same(dataRequests[i], last))
            row = i;
    }
    if (row < 0)
        return QStringLiteral("Unknown response");
    // The v.3 data reply is tested for its length alone.
    if (f.Size() != 255 || (row != 2 && !f.At(0, "02")))
        return Malformed();

    switch (row) {
    case 0: {
        kWhScale = 1.0;
        kWhFormat = QStringLiteral("-0");
        const QString scale = f.Text(230, 1);
        if (scale == QLatin1String("1")) {
            kWhScale = kTenth;
            kWhFormat = QStringLiteral("-0.0");
        } else if (scale == QLatin1String("2")) {
            kWhScale = kHundredth;
            kWhFormat = QStringLiteral("-0.00");
        }
        return Decode(QStringLiteral("Data A"), kDataA, f, EnergyScale(kWhScale, kWhFormat));
    }
    case 1:
        return Decode(QStringLiteral("Data B"), kDataB, f, EnergyScale(kWhScale, kWhFormat));
    case 2:
        kWhScale = kTenth;
        kWhFormat = QStringLiteral("-0.0");
        return Decode(QStringLiteral("Data"), kDataV3, f, EnergyScale(kWhScale, kWhFormat));
    case 3: {
        const EnergyScale energy(kWhScale, kWhFormat);
        QStringList items{QStringLiteral("6 Months (") + InterpretkWhType + QLatin1Char(')')};
        for (int month = 1; month <= 6; ++month) {
            const int b = 6 + 40 * (month - 1);
            items << QStringLiteral("Month ") + QString::number(month) + QStringLiteral(": Total = ") +
                         energy.Value(f, b) + QStringLiteral(" Tariff 1 = ") + energy.Value(f, b + 8) +
                         QStringLiteral(" Tariff 2 = ") + energy.Value(f, b + 16) +
                         QStringLiteral(" Tariff 3 = ") + energy.Value(f, b + 24) +
                         QStringLiteral(" Tariff 4 = ") + energy.Value(f, b + 32);
        }
        if (energy.Unscaled)
            items << UnscaledNote;
        return items.join(QStringLiteral(", "));
    }
    case 4: {
        QStringList items{QStringLiteral("Schedule Tariffs")};
        int p = 6;
        for (int b = 0; b < 4; ++b) {
            QStringList periods;
            for (int k = 1; k <= 4; ++k) {
                periods << QStringLiteral("Period ") + QString::number(k) + QLatin1Char(' ') + f.Text(p, 2) +
                               QLatin1Char(':') + f.Text(p + 2, 2) + QStringLiteral(" Rate ") +
                               f.Stripped(p + 4, 2);
                p += 6;
            }
            items << QStringLiteral(" Schedule ") + QString::number(InterpretScheduleRange + b) +
                         QStringLiteral(":  ") + periods.join(QStringLiteral(", "));
            p += 24;
        }
        return items.join(QStringLiteral("; "));
    }
    default: {
        QStringList items{QStringLiteral("Holiday Dates")};
        int p = 6;
        for (int n = 1; n <= 20; ++n) {
            items << f.Stripped(p + 2, 2) + QLatin1Char('/') + f.Stripped(p, 2);
            p += 4;
        }
        return items.join(QStringLiteral(", ")) + QStringLiteral("; Weekend schedule ") + f.Stripped(86, 2) +
               QStringLiteral("; Holiday schedule ") + f.Stripped(88, 2);
    }
    }
}

} // namespace lumo::protocol
