/*
 * Supplies the fixed tables, checks and message texts that the advanced meter panel uses, without
 * touching a widget. The ratio lists are built as rows of text and value; the panel stores the
 * value as the row's tag and sends that to the meter. Message texts are looked up by the name of
 * the command that a result came from, and an unknown name gives an empty text. No function here
 * keeps state between calls.
 */
#include "ui/meterinfo/AdvancedPanelRules.h"

#include "core/util/IntegerExtensions.h"
#include "meters/AddressedCopy.h"
#include "meters/LocalMeter.h"
#include "meters/Meter.h"
#include "meters/MeterModel.h"
#include "meters/RemoteMeter.h"
#include "ztower/LocalMeterZTower.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <cmath>

namespace lumo::ui::meterinfo::AdvancedPanelRules {

namespace {

// Shared by both CT lists. Each entry divides 60000 without remainder, which the model 8 rows rely
// on.
const qint64 kPrimaries[] = {100, 200, 400, 600, 800, 1000, 1200, 1500, 2000, 3000, 4000, 5000};

// What each LCD item shows, item 1 first.
const std::array<const char*, LcdItemCount> kLcdItems = {
    "Total kWh", "Reverse kWh", "Volts L1 (Line 1)", "Volts L2", "Volts L3", "Amps L1", "Amps L2", "Amps L3",
    "Watts L1", "Watts L2", "Watts L3", "Watts Total", "Cos\u0398 L1 (Power Factor)", "Cos\u0398 L2", "Cos\u0398 L3",
    "T1 kWh (Time of Use 1)", "T2 kWh", "T3 kWh", "T4 kWh", "Reverse T1 kWh", "Reverse T2 kWh", "Reverse T3 kWh",
    "Reverse T4 kWh", "VARs L1 (Reactive)", "VARs L2", "VARs L3", "VARs Total", "Frequency (Hz)", "Pulse Count 1",
    "Pulse Count 2", "Pulse Count 3", "kWh on L1 (Line 1)", "Reverse kWh on L1", "kWh on L2", "Reverse kWh on L2",
    "kWh on L3", "Reverse kWh on L3", "Total KVARh (Reactive Total kWh)", "Resettable kWh",
    "Resettable Reverse kWh", "3 Inputs High/Low", "Maximum Demand"};

// A case that names no suffix keeps " imp/kWh"; 600, 1200, 1500 and 3000 give their own.
struct PulseOutputList {
    std::vector<qint64> Values;
    const char* Suffix = " imp/kWh";
};

PulseOutputList PulseOutputRatiosFor(qint64 ctRatio)
{
    switch (ctRatio) {
    case 100: return {{1600, 800, 400, 320, 200, 160, 100, 80, 64, 50, 40, 32, 25, 20, 16, 10, 8, 5, 4, 2, 1}};
    case 200: return {{800, 400, 200, 160, 100, 80, 50, 40, 32, 25, 20, 16, 10, 8, 5, 4, 2, 1}};
    case 400: return {{400, 200, 100, 80, 50, 40, 25, 20, 16, 10, 8, 5, 4, 2, 1}};
    case 600: return {{800, 400, 200, 160, 100, 80, 50, 40, 32, 25, 20, 16, 10, 8, 5, 4, 2, 1}, " imp/3 kWh"};
    case 800: return {{200, 100, 50, 40, 25, 20, 10, 8, 5, 4, 2, 1}};
    case 1000: return {{160, 80, 40, 32, 20, 16, 10, 8, 5, 4, 2, 1}};
    case 1200: return {{400, 200, 100, 80, 50, 40, 25, 20, 16, 10, 8, 5, 4, 2, 1}, " imp/3 kWh"};
    case 1500: return {{320, 160, 80, 40, 32, 20, 16, 10, 8, 5, 4, 2, 1}, " imp/3 kWh"};
    case 2000: return {{80, 40, 20, 16, 10, 8, 5, 4, 2, 1}};
    case 3000: return {{160, 80, 40, 32, 20, 16, 10, 8, 5, 4, 2, 1}, " imp/3 kWh"};
    case 4000: return {{40, 20, 10, 8, 5, 4, 2, 1}};
    case 5000: return {{32, 16, 8, 4, 2, 1}};
    // An unlisted CT ratio has no values, and PulseOutputRatioRows then returns no rows.
    default: return {};
    }
}

// Each command's source and the texts of its outcome.
struct ResultTexts {
    const char* Source;
    const char* Success;
    const char* Failure;
};
// Source must match the command names used by the panel letter for letter; a name without an entry
// here yields no message.
const ResultTexts kResults[] = {
    {"SocketChangeCTRatio", "CT Ratio Changed Successfully", "Unable To Change The CT Ratio, Please Try Again"},
    {"SocketChangeLcdDisplay", "LCD Display Changed Successfully", "Unable To Change The LCD Display, Please Try Again"},
    {"SocketChangeMeterNumber", "Meter Number Changed Successfully",
     "Unable To Change The Meter Number, Please Try Again"},
    {"SocketChangePassword", "Password Changed Successfully", "Unable To Change The Password, Please Try Again"},
    {"SocketChangePulseOutputRatio", "Pulse Output Ratio Changed Successfully",
     "Unable To Change The Pulse Output Ratio, Please Try Again"},
    // A discovery's success text names the number found (DiscoveredMessage).
    {"SocketDiscoverMeterNumber", "", "Unable To Discover The Meter Number, Please Try Again"},
};

const ResultTexts* ResultsOf(const CommandSource& source)
{
    for (const ResultTexts& texts : kResults)
        if (source.Is(texts.Source))
            return &texts;
    return nullptr;
}

}  // namespace

bool MeterNumberValid(qint64 number)
{
    // The cast turns a negative number into a huge one (-1 becomes 18446744073709551615), far
    // above the upper limit.
    return meters::Meter::IsValidMeterNum(quint64(number));
}

QString MeterNumberHint(bool valid)
{
    return valid ? QString() : QStringLiteral("Valid meter numbers are between 1 and 2147483647");
}

bool NumberTakenByAnotherMeter(qint64 typed, qint64 own, const std::function<bool(qint64)>& storedMeterHas)
{
    // The comparison comes first, so the meter's own number is accepted without asking the store.
    return typed != own && storedMeterHas(typed);
}

bool PasswordTyped(const QString& text)
{
    // all_of is true for an empty range, so emptiness needs its own test.
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
}

bool IsVersion3(qint64 model)
{
    const auto row = meters::MeterModel::ReturnModel(model);
    // A model number without an entry counts as not version 3.
    return row && row->Version() == 3;
}

std::vector<RatioRow> CTRatioRows(qint64 model)
{
    std::vector<RatioRow> rows;
    if (IsVersion3(model)) {
        for (const qint64 primary : kPrimaries)
            rows.push_back({QString::number(primary) + QStringLiteral("A : 26.6mA"), primary});
    } else if (model == 8) {
        // Here the value is a divisor result, not the primary: 100 A gives 600 and 5000 A gives
        // 12. The value 0 is left for "5A : 5A".
        rows.push_back({QStringLiteral("5A : 5A"), 0});
        for (const qint64 primary : kPrimaries)
            rows.push_back({QString::number(primary) + QStringLiteral("A : 5A"), 60000 / primary});
    }
    return rows;
}

std::vector<RatioRow> PulseOutputRatioRows(qint64 ctRatio)
{
    const PulseOutputList list = PulseOutputRatiosFor(ctRatio);
    std::vector<RatioRow> rows;
    for (const qint64 value : list.Values)
        rows.push_back({core::IntegerExtensions::IntegerToString(value) + QLatin1String(list.Suffix), value});
    return rows;
}

// Scans once and replaces the choice on a strictly smaller distance, so the earlier row wins a
// tie. For rows 1600, 800, 400 and reference 600, both 800 and 400 are 200 away and 800 is
// returned.
qint64 NearestRatio(const std::vector<RatioRow>& rows, qint64 reference)
{
    qint64 chosen = 0;
    qint64 distance = 10000000;
    bool first = true;
    for (const RatioRow& row : rows) {
        const double apart = std::fabs(double(row.Value - reference));
        // The flag makes the first row a candidate however far away it is, so a non-empty list
        // yields one of its own values.
        if (first || apart < double(distance)) {
            chosen = row.Value;
            distance = qint64(apart);
            first = false;
        }
    }
    return chosen;
}

QString LcdItemCaption(int index)
{
    if (index < 0 || index >= LcdItemCount)
        return QString();
    // Index 0 gives "1. Total kWh". The number shown is the one LcdDisplayKeys sends for that
    // item.
    return QString::number(index + 1) + QStringLiteral(". ") + QString::fromUtf8(kLcdItems[std::size_t(index)]);
}

QString LcdSelectionError(std::size_t count)
{
    // Up to 40 items pass, including none. As there are 42 boxes, 41 and 42 are the counts that
    // remain.
    if (count == 41)
        return QStringLiteral("Warning, Too Many Values Selected.  Please Uncheck One Value");
    if (count == 42)
        return QStringLiteral("Warning, Too Many Values Selected.  Please Uncheck Two Values");
    return QString();
}

QString SuccessMessage(const CommandSource& source)
{
    const ResultTexts* texts = ResultsOf(source);
    return texts ? QString::fromUtf8(texts->Success) : QString();
}

QString FailureMessage(const CommandSource& source)
{
    const ResultTexts* texts = ResultsOf(source);
    // The panel takes an empty failure text as a sign to show no message and leave its fields
    // alone.
    return texts ? QString::fromUtf8(texts->Failure) : QString();
}

QString InvalidPasswordMessage()
{
    return QStringLiteral("Invalid Password, Please Try Again");
}

QString DiscoveredMessage(quint64 number)
{
    return QStringLiteral("Meter Number (") + QString::number(number) + QStringLiteral(") discovered successfully");
}

QString EarlierNumberTakenMessage(qint64 earlier, qint64 typed)
{
    return QStringLiteral("The meter already had the meter number %1, sent to it earlier without an answer: its "
                          "record now has that number. Vantrel Lumo now sends it the meter number %2.")
        .arg(earlier)
        .arg(typed);
}

QString NoteWaitsMessage(qint64 number)
{
    return QStringLiteral("Another program holds the database: Vantrel Lumo waits for it to note the meter number "
                          "%1 before it sends the number to the meter...")
        .arg(number);
}

QString AskingMeterMessage(qint64 number, bool earlier)
{
    // Begins with a space because it is appended to a full sentence in both branches.
    const QString asking = QStringLiteral(" Vantrel Lumo is asking the meter which number it answers to...");
    if (earlier)
        return QStringLiteral("The meter may have the meter number %1, sent to it earlier without an answer.")
                   .arg(number) +
               asking;
    return QStringLiteral("The meter may have taken the meter number %1: it did not answer in time.").arg(number) +
           asking;
}

std::shared_ptr<meters::Meter> WildcardCopy(const meters::Meter& meter, qint64 wildcard)
{
    return meters::AddressedCopy(meter, wildcard);
}

}  // namespace lumo::ui::meterinfo::AdvancedPanelRules
