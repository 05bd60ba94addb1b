#include "ztower/PinCommand.h"

#include "core/util/RuntimeException.h"
#include "ztower/SystemCommands.h"

#include <QStringList>

#include <map>

namespace lumo::ztower {

namespace {

using F = PinCommand::Field;
using D = PinCommand::Display;
using Fm = PinCommand::Format;

// The watch action block: the 15 bytes every watch's request ends with and its reply holds.
std::vector<F> WithAction(std::vector<F> fields, std::vector<F> after = {})
{
    const std::vector<F> action = {{"Restart", 1}, {"DOPin", 1},        {"HiSec", 4},        {"LoSec", 4},
                                   {"WaveCycles", 2}, {"InitialLevel", 1}, {"InterimLevel", 1}, {"FinalLevel", 1}};
    fields.insert(fields.end(), action.begin(), action.end());
    fields.insert(fields.end(), after.begin(), after.end());
    return fields;
}

std::vector<D> ActionPairs(const char* doPin, const char* lo)
{
    return {{"Restart", "Restart", Fm::Decimal},         {doPin, "DOPin", Fm::Decimal},
            {"Hi (sec)", "HiSec", Fm::Decimal},          {lo, "LoSec", Fm::Decimal},
            {"Wave Cycles", "WaveCycles", Fm::Decimal},  {"Initial Level", "InitialLevel", Fm::Decimal},
            {"Interim Level", "InterimLevel", Fm::Decimal}, {"Final Level", "FinalLevel", Fm::Decimal}};
}

std::vector<D> Join(std::vector<D> a, const std::vector<D>& b, std::vector<D> c = {})
{
    a.insert(a.end(), b.begin(), b.end());
    a.insert(a.end(), c.begin(), c.end());
    return a;
}

const D kPassword{"Password", "", Fm::Masked};

std::map<int, PinCommand::Layout> BuildLayouts()
{
    std::vector<PinCommand::Layout> rows = {
        {17, "CommandAIGetValues", false, {},
         {{"AI0", 2}, {"AI1", 2}, {"AI2", 2}, {"AI3", 2}, {"AI4", 2}, {"AI5", 2}, {"AI6", 2}, {"AI7", 2}}, 16, 16, {},
         {{"AI Values (raw)", "", Fm::AIRaw}, {"AI Values (* Vdd)", "", Fm::AIVdd},
          {"AI Values (Vdd=3.3V)", "", Fm::AI3p3}}},
        {18, "CommandAISetLevelWatch", true,
         WithAction({{"AIPin", 1}, {"GreaterThan", 2}, {"LessThan", 2}, {"MinTrueSec", 2}, {"MinFalseSec", 2}}), {}, 0, 0,
         Join({kPassword, {"AI pin", "AIPin", Fm::Decimal}, {"Greater Than", "GreaterThan", Fm::Decimal},
               {"Less Than", "LessThan", Fm::Decimal}, {"Min True (sec)", "MinTrueSec", Fm::Decimal},
               {"Min False (sec)", "MinFalseSec", Fm::Decimal}},
              ActionPairs("DO pin", "Low (sec)")),
         {}},
        {19, "CommandAIGetLevelWatch", false, {{"AIPin", 1}},
         WithAction({{"AICurrentValue", 2}, {"GreaterThan", 2}, {"LessThan", 2}, {"MinTrueSec", 2}, {"MinFalseSec", 2}},
                    {{"HitCount", 2}}),
         27, 27, {{"AI Pin", "AIPin", Fm::Decimal}},
         Join({{"AI pin", "AIPin", Fm::Decimal}, {"AI Current Value", "AICurrentValue", Fm::Decimal},
               {"Greater Than", "GreaterThan", Fm::Decimal}, {"Less Than", "LessThan", Fm::Decimal},
               {"Min True (sec)", "MinTrueSec", Fm::Decimal}, {"Min False (sec)", "MinFalseSec", Fm::Decimal}},
              ActionPairs("DO pin", "Low (sec)"), {{"Hit Count", "HitCount", Fm::Decimal}})},
        {32, "CommandDIGetLevels", false, {}, {{"DILevels", 1}}, 1, 1, {}, {{"DI Levels", "DILevels", Fm::BitsDI}}},
        {33, "CommandDIGetPulseInfo", false, {{"DIPin", 1}},
         {{"CurrentState", 1}, {"CurrentWidthMSec", 8}, {"PreviousHiMSec", 8}, {"PreviousLoMSec", 8},
          {"LifetimeHiSec", 8}, {"LifetimeLoSec", 8}, {"ResettableCount", 8}},
         49, 49, {{"DI Pin", "DIPin", Fm::Signed}},
         {{"Current State", "CurrentState", Fm::Decimal}, {"Current Width (msec)", "CurrentWidthMSec", Fm::Decimal},
          {"Previous Hi (msec)", "PreviousHiMSec", Fm::Decimal}, {"Previous Lo (msec)", "PreviousLoMSec", Fm::Decimal},
          {"Lifetime Hi (sec)", "LifetimeHiSec", Fm::Decimal}, {"Lifetime Lo (sec)", "LifetimeLoSec", Fm::Decimal},
          {"Resettable Count", "ResettableCount", Fm::Decimal}}},
        {34, "CommandDIGetCounts", false, {{"DIPin", 1}},
         {{"CurrentState", 1}, {"LifetimeCount", 8}, {"ResettableCount", 8}}, 17, 17, {{"DI Pin", "DIPin", Fm::Signed}},
         {{"Current State", "CurrentState", Fm::Decimal}, {"Lifetime Count", "LifetimeCount", Fm::Decimal},
          {"Resettable Count", "ResettableCount", Fm::Decimal}}},
        {35, "CommandDIZeroResettableCount", true, {{"DIPin", 1}}, {}, 0, 0,
         {kPassword, {"DI Pin", "DIPin", Fm::Signed}}, {}},
        {36, "CommandDISetCountWatch", true, WithAction({{"DIPin", 1}, {"DICountIncrement", 8}, {"Reload", 2}}), {}, 0,
         0,
         Join({kPassword, {"DI pin", "DIPin", Fm::Decimal}, {"DI Count Increment", "DICountIncrement", Fm::Decimal},
               {"Reload", "Reload", Fm::Decimal}},
              ActionPairs("DO pin", "Low (sec)")),
         {}},
        {37, "CommandDIGetCountWatch", false, {{"DIPin", 1}},
         WithAction({{"DICountIncrement", 8}, {"Reload", 2}}, {{"DICurrentLevel", 1}, {"HitCount", 2}}), 28, 28,
         {{"DI Pin", "DIPin", Fm::Signed}},
         Join({{"DI Count Increment", "DICountIncrement", Fm::Decimal}, {"Reload", "Reload", Fm::DecimalHex}},
              ActionPairs("DO Pin", "Lo (sec)"),
              {{"DI Current Level", "DICurrentLevel", Fm::Decimal}, {"Hit Count", "HitCount", Fm::Decimal}})},
        {38, "CommandDISetLevelWatch", true,
         WithAction({{"DIPin", 1}, {"DILevel", 1}, {"MinTrueSec", 2}, {"MinFalseSec", 2}}), {}, 0, 0,
         Join({kPassword, {"DI pin", "DIPin", Fm::Decimal}, {"DI level", "DILevel", Fm::Decimal},
               {"Min True (sec)", "MinTrueSec", Fm::Decimal}, {"Min False (sec)", "MinFalseSec", Fm::Decimal}},
              ActionPairs("DO pin", "Low (sec)")),
         {}},
        {39, "CommandDIGetLevelWatch", false, {{"DIPin", 1}},
         WithAction({{"DICurrentLevel", 1}, {"DILevel", 1}, {"MinTrueSec", 2}, {"MinFalseSec", 2}}, {{"HitCount", 2}}),
         23, 23, {{"DI Pin", "DIPin", Fm::Signed}},
         Join({{"DI Level", "DILevel", Fm::Decimal}, {"Min True (sec)", "MinTrueSec", Fm::Decimal},
               {"Min False (sec)", "MinFalseSec", Fm::Decimal}},
              ActionPairs("DO Pin", "Lo (sec)"), {{"Hit Count", "HitCount", Fm::Decimal}})},
        {40, "CommandDISetRateWatch", true,
         WithAction({{"DIPin", 1}, {"MaxMsec", 4}, {"MinMsec", 4}, {"AllowedHits", 1}}), {}, 0, 0,
         Join({kPassword, {"DI pin", "DIPin", Fm::Decimal}, {"Min (msec)", "MinMsec", Fm::Decimal},
               {"Max (msec)", "MaxMsec", Fm::Decimal}, {"Allowed Hits", "AllowedHits", Fm::Decimal}},
              ActionPairs("DO pin", "Low (sec)")),
         {}},
        {41, "CommandDIGetRateWatch", false, {{"DIPin", 1}},
         WithAction({{"MaxMSec", 4}, {"MinMSec", 4}, {"AllowedHits", 1}},
                    {{"CurrentMaxHits", 1}, {"CurrentMinHits", 1}, {"HitCount", 2}}),
         28, 28, {{"DI Pin", "DIPin", Fm::Signed}},
         Join({{"Max (msec)", "MaxMSec", Fm::Decimal}, {"Min (msec)", "MinMSec", Fm::Decimal},
               {"Allowed Hits", "AllowedHits", Fm::Decimal}},
              ActionPairs("DO Pin", "Lo (sec)"),
              {{"Current Max Hits", "CurrentMaxHits", Fm::Decimal}, {"Current Min Hits", "CurrentMinHits", Fm::Decimal},
               {"Hit Count", "HitCount", Fm::Decimal}})},
        {48, "CommandDOSetLevel", true, {{"DOPin", 1}, {"Level", 1}, {"ClearWatch", 1}},
         {{"ClearedID", 1}, {"CurrentLevelsMap", 1}}, 2, 2,
         {kPassword, {"DO Pin", "DOPin", Fm::Signed}, {"Level", "Level", Fm::Decimal},
          {"Clear Watch", "ClearWatch", Fm::Decimal}},
         {{"Cleared ID", "ClearedID", Fm::Decimal}, {"CurrentLevelsMap", "CurrentLevelsMap", Fm::BitsDO}}},
        {49, "CommandDOGetLevel", false, {{"DOPin", 1}}, {{"CurrentLevel", 1}}, 1, 1, {{"DO Pin", "DOPin", Fm::Signed}},
         {{"DO pin", "DOPin", Fm::Signed}, {"Current Level", "CurrentLevel", Fm::Decimal}}},
        {50, "CommandDOSetLevels", true, {{"selectMap", 1}, {"levelsMap", 1}}, {{"currentLevelsMap", 1}}, 1, 1,
         {kPassword, {"Select Map", "selectMap", Fm::Decimal}, {"Level Map", "levelsMap", Fm::Decimal}},
         {{"Current Levels", "currentLevelsMap", Fm::BitsDO}}},
        {51, "CommandDOGetLevels", false, {}, {{"DOLevels", 1}}, 1, 1, {}, {{"DO Levels", "DOLevels", Fm::BitsDO}}},
        {52, "CommandDOSetWaveform", true, {{"DOPin", 1}, {"HiSec", 4}, {"LoSec", 4}, {"WaveCycles", 2}, {"FinalLevel", 1}},
         {}, 0, 0,
         {kPassword, {"DO Pin", "DOPin", Fm::Signed}, {"Hi (sec)", "HiSec", Fm::Decimal}, {"Lo (sec)", "LoSec", Fm::Decimal},
          {"Wave Cycles", "WaveCycles", Fm::Decimal}, {"Final Level", "FinalLevel", Fm::Decimal}},
         {}},
        {53, "CommandDOGetWaveform", false, {{"DOPin", 1}},
         {{"OwnerID", 1}, {"HiSec", 4}, {"LoSec", 4}, {"WaveCycles", 2}, {"FinalLevel", 1}, {"Active", 1}, {"Count", 2}}, 15,
         15, {{"DO Pin", "DOPin", Fm::Signed}},
         {{"DO pin", "DOPin", Fm::Signed}, {"Owner ID", "OwnerID", Fm::Decimal}, {"Hi (sec)", "HiSec", Fm::Decimal},
          {"Lo (sec)", "LoSec", Fm::Decimal}, {"Wave Cycles", "WaveCycles", Fm::Decimal},
          {"Final Level", "FinalLevel", Fm::Decimal}, {"Active", "Active", Fm::Decimal}, {"Count", "Count", Fm::Decimal}}},
    };
    std::map<int, PinCommand::Layout> layouts;
    for (auto& row : rows)
        layouts.emplace(row.Opcode, std::move(row));
    return layouts;
}

const std::map<int, PinCommand::Layout>& Layouts()
{
    static const std::map<int, PinCommand::Layout> layouts = BuildLayouts();
    return layouts;
}

}  // namespace

const PinCommand::Layout* PinCommand::LayoutOf(int opcode)
{
    const auto& layouts = Layouts();
    const auto found = layouts.find(opcode);
    return found == layouts.end() ? nullptr : &found->second;
}

PinCommand::PinCommand(int opcode, quint64 serialNumber) : Command(serialNumber), mLayout(LayoutOf(opcode))
{
    if (!mLayout)
        throw core::InvalidArgumentException(QStringLiteral("%1 is no zTower pin opcode.").arg(opcode));
    for (const auto* fields : {&mLayout->Request, &mLayout->Reply})
        for (const Field& field : *fields)
            if (IndexOf(field.Name) < 0)
                mNames.push_back(QString::fromLatin1(field.Name));
    mValues.assign(mNames.size(), 0);
}

PinCommand::PinCommand(int opcode, quint64 serialNumber, quint32 password, std::initializer_list<quint64> requestValues)
    : PinCommand(opcode, serialNumber, password, std::vector<quint64>(requestValues))
{
}

PinCommand::PinCommand(int opcode, quint64 serialNumber, quint32 password, const std::vector<quint64>& requestValues)
    : PinCommand(opcode, serialNumber)
{
    if (requestValues.size() != mLayout->Request.size())
        throw core::InvalidArgumentException(QStringLiteral("%1 takes %2 request values, not %3.")
                                                 .arg(QString::fromLatin1(mLayout->ClassName))
                                                 .arg(mLayout->Request.size())
                                                 .arg(requestValues.size()));
    if (mLayout->Password)
        setPassword(password);
    for (size_t i = 0; i < requestValues.size(); ++i)
        mValues[static_cast<size_t>(IndexOf(mLayout->Request[i].Name))] = requestValues[i];
}

qsizetype PinCommand::IndexOf(const char* name) const
{
    const QLatin1String wanted(name);
    for (size_t i = 0; i < mNames.size(); ++i)
        if (mNames[i] == wanted)
            return static_cast<qsizetype>(i);
    return -1;
}

quint64 PinCommand::Value(const char* name) const
{
    const qsizetype index = IndexOf(name);
    if (index < 0)
        throw core::InvalidArgumentException(QStringLiteral("%1 has no field %2.")
                                                 .arg(QString::fromLatin1(mLayout->ClassName), QString::fromLatin1(name)));
    return mValues[static_cast<size_t>(index)];
}

QByteArray PinCommand::GetBody() const
{
    QByteArray out;
    if (mLayout->Password)
        out += IntToBytes(password(), 4);
    for (const Field& field : mLayout->Request)
        out += IntToBytes(Value(field.Name), field.Width);
    return out;
}

void PinCommand::DecodeBody()
{
    BodyReader in(body());
    std::vector<quint64> values = mValues;
    for (const Field& field : mLayout->Reply)
        values[static_cast<size_t>(IndexOf(field.Name))] = in.Int(field.Width);
    mValues = values;
    mReplyDecoded = true;
}

quint16 PinCommand::AIValuesRaw(qint64 index) const
{
    if (GetOpcode() != 17 || !mReplyDecoded || index < 0 || index > 7)
        throw core::OutOfBoundsException(QStringLiteral("No analog value %1.").arg(index));
    return static_cast<quint16>(mValues[static_cast<size_t>(index)]);
}

QString PinCommand::OwnerIDAsString(quint8 ownerId)
{
    struct Owner {
        int From;
        const char* Prefix;
        const char* Suffix;
    };
    static const Owner owners[] = {{16, "Dout[", "] Waveform"},
                                   {32, "Din[", "] Count Watch"},
                                   {48, "Din[", "] Level Watch"},
                                   {64, "Din[", "] Rate Watch"},
                                   {80, "Ain[", "] Level Watch"}};
    if (ownerId == 0)
        return QStringLiteral("None");
    for (const Owner& owner : owners)
        if (ownerId >= owner.From && ownerId < owner.From + 16)
            return QString::fromLatin1(owner.Prefix) + QString::number(ownerId - owner.From + 1) +
                   QString::fromLatin1(owner.Suffix);
    return QStringLiteral("OwnerID = 0x") + QString::number(ownerId, 16).toUpper();
}

QString PinCommand::Shown(const Display& display) const
{
    const QString separator = QStringLiteral("; ");
    auto analog = [&]() {
        std::vector<quint16> values;
        if (mReplyDecoded)
            for (size_t i = 0; i < 8; ++i)
                values.push_back(static_cast<quint16>(mValues[i]));
        return values;
    };
    switch (display.Shown) {
    case Format::Masked:
        return MaskedPassword();
    case Format::AIRaw:
        return JoinUInt16(analog(), separator);
    case Format::AIVdd:
        return JoinAnalogValues(analog(), separator, 1.0);
    case Format::AI3p3:
        return JoinAnalogValues(analog(), separator, 3.3);
    default:
        break;
    }
    quint64 value = Value(display.Field);
    if (display.Shown != Format::Signed) {
        // What the frame carries: a field keeps the low bytes of what it was given (pin 300 goes
        // out as 44).
        int width = 8;
        for (const auto* fields : {&mLayout->Request, &mLayout->Reply})
            for (const Field& field : *fields)
                if (qstrcmp(field.Name, display.Field) == 0)
                    width = field.Width;
        if (width < 8)
            value &= (quint64(1) << (8 * width)) - 1;
    }
    switch (display.Shown) {
    case Format::Signed:
        return QString::number(static_cast<qint64>(value));
    case Format::DecimalHex:
        return QString::number(value) + QStringLiteral(" ($") + QString::number(value, 16).toUpper() + QStringLiteral(")");
    case Format::BitsDI:
        return JoinBits(value, QStringLiteral(" "), QStringLiteral("DI"));
    case Format::BitsDO:
        return JoinBits(value, QStringLiteral(", "), QStringLiteral("DO"));
    default:
        return QString::number(value);
    }
}

DisplayPairs PinCommand::parameterInfo() const
{
    DisplayPairs pairs = Command::parameterInfo();
    for (const Display& display : mLayout->Parameters)
        pairs.append({QString::fromLatin1(display.Label), Shown(display)});
    return pairs;
}

DisplayPairs PinCommand::returnInfo() const
{
    DisplayPairs pairs = Command::returnInfo();
    for (const Display& display : mLayout->Returns)
        pairs.append({QString::fromLatin1(display.Label), Shown(display)});
    return pairs;
}

}  // namespace lumo::ztower
