// Column titles, CSV lines and the two-column listing of a reading.
#include "readings/MeterData.h"

#include "meters/Meter.h"
#include "meters/MeterPulseSettings.h"
#include "readings/PinSubstitutions.h"
#include "readings/ReadingKeys.h"
#include "readings/ReadingListBox.h"

namespace lumo::readings {

namespace {

using ReadingKeys::KeyId;
using ReadingKeys::KeyInfo;

bool SameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool IsTitledPulseKey(const KeyInfo& info)
{
    switch (info.Id) {
    case KeyId::PulseValue:
    case KeyId::PulseConverted:
    case KeyId::PulseCount:
    case KeyId::PulseRatio:
    case KeyId::PulseResettableAmount:
    case KeyId::PulseResettableConverted:
    case KeyId::PulseResettableCount:
        return info.Index >= 1 && info.Index <= 3;
    default:
        return false;
    }
}

// The name that stands for "Pulse n" in the titles of input n: the user's name of the input, with
// " (2)" or " (3)" when an earlier input carries the same name.
QString PulseTitle(const meters::Meter& meter, int input)
{
    const QString& first = meter.Pulse1Settings.PulseName;
    const QString& second = meter.Pulse2Settings.PulseName;
    const QString& third = meter.Pulse3Settings.PulseName;
    if (input == 1)
        return first;
    if (input == 2)
        return SameName(second, first) ? second + QStringLiteral(" (2)") : second;
    if (SameName(third, first) && SameName(third, second))
        return third + QStringLiteral(" (3)");
    if (SameName(third, first) || SameName(third, second))
        return third + QStringLiteral(" (2)");
    return third;
}

// RFC 4180: every cell quoted, quotes inside doubled, cells separated by commas.
QString CsvLine(const QStringList& cells)
{
    QStringList quoted;
    quoted.reserve(cells.size());
    for (QString cell : cells)
        quoted << cell.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted.join(QStringLiteral("\",\"")) + QLatin1Char('"');
}

} // namespace

QString MeterData::TranslateExportableKey(const QString& key) const
{
    const KeyInfo* info = ReadingKeys::Find(key);
    const auto meter = Meter();
    if (info && IsTitledPulseKey(*info)) {
        // Without the meter there are no pulse names: the key stands as its own title.
        if (!meter)
            return key;
        QString title = key;
        return title.replace(QStringLiteral("Pulse %1").arg(info->Index), PulseTitle(*meter, info->Index),
                             Qt::CaseInsensitive);
    }
    if (info && info->Id == KeyId::PulseOutputRatio)
        return ReturnPulsesPerkWhString();
    if (info && (info->Id == KeyId::MeterDateLocalized || info->Id == KeyId::LocalDateLocalized ||
                 info->Id == KeyId::ComputerDateLocalized)) {
        const QString plain = GeneralizeKey(key);
        return meter ? plain + QStringLiteral(" (") + meter->TimezoneUTCoffsetTxt() + QStringLiteral(")")
                     : plain;
    }
    if (info && info->Id == KeyId::ComputerDate)
        return QStringLiteral("Reading Date");
    if (meter && meter->IsZTower()) {
        if (const auto pins = SubstitutionsFor(*meter))
            return pins->TitleForKey(key);
    }
    return key;
}

// ---- CSV -----------------------------------------------------------------------------------

namespace {

// The reading's keys that `columns` holds, in catalogue order; adds "Meter Number" to `columns`
// when it holds no such entry. Keys compare without regard to letter case.
QStringList ChosenKeys(const MeterData& reading, QSet<QString>& columns)
{
    QSet<QString> folded;
    for (const QString& column : std::as_const(columns))
        folded.insert(ReadingKeys::Folded(column));
    const QString meterNumber = QStringLiteral("Meter Number");
    if (!folded.contains(ReadingKeys::Folded(meterNumber))) {
        columns.insert(meterNumber);
        folded.insert(ReadingKeys::Folded(meterNumber));
    }
    QStringList chosen;
    for (const QString& key : reading.AllKeys())
        if (folded.contains(ReadingKeys::Folded(key)))
            chosen << key;
    return chosen;
}

} // namespace

QString MeterData::CreateCSVHeader(QSet<QString>& columns, bool generalize) const
{
    QStringList cells;
    for (const QString& key : ChosenKeys(*this, columns))
        cells << (generalize ? GeneralizeKey(key) : TranslateExportableKey(LocalizeKey(key)));
    return CsvLine(cells);
}

QString MeterData::CreateCSVRow(QSet<QString>& columns, bool generalize) const
{
    QStringList cells;
    for (const QString& key : ChosenKeys(*this, columns))
        cells << ExportableValues(generalize ? GeneralizeKey(key) : LocalizeKey(key), QString());
    return CsvLine(cells);
}

// ---- listing -------------------------------------------------------------------------------

ReadingListBox::~ReadingListBox() = default;

std::vector<std::pair<QString, QString>> MeterData::DisplayPairs() const
{
    std::vector<std::pair<QString, QString>> pairs;
    const QString meterNumber = QStringLiteral("Meter Number");
    for (const QString& key : AllKeys()) {
        if (key == meterNumber)
            continue;
        QString value = HumanValue(key, QString());
        if (!value.isEmpty())
            pairs.emplace_back(key, std::move(value));
    }
    return pairs;
}

std::vector<MeterData::DisplayRow> MeterData::DisplayRows() const
{
    std::vector<DisplayRow> rows;
    for (const auto& [key, value] : DisplayPairs()) {
        QString title;
        if (TitleLineBeforeKey(key, title)) {
            if (!title.isEmpty())
                rows.push_back({QString(), QString(), true});
            rows.push_back({title, QString(), true});
        }
        rows.push_back({TranslateExportableKey(key), value, false});
    }
    return rows;
}

void MeterData::ToListbox(ReadingListBox& listbox) const
{
    // Every row is worked out before the list is touched, so it is never left half filled.
    const std::vector<DisplayRow> rows = DisplayRows();
    const int wanted = int(rows.size());
    while (listbox.RowCount() > wanted)
        listbox.RemoveRow(listbox.RowCount() - 1);
    while (listbox.RowCount() < wanted)
        listbox.AddRow({});
    listbox.SetColumnCount(2);
    listbox.SetHeading(0, QStringLiteral("Data"));
    listbox.SetHeading(1, QStringLiteral("Value"));
    for (int row = 0; row < wanted; ++row) {
        listbox.SetCell(row, 0, rows[std::size_t(row)].Title);
        listbox.SetCell(row, 1, rows[std::size_t(row)].Value);
        listbox.SetCellTag(row, 0, rows[std::size_t(row)].IsHeading);
    }
}

QString MeterData::ToString() const
{
    // Keyed by title in the order titles first appear; a title that comes twice keeps the later value.
    QStringList titles;
    QHash<QString, QString> values;
    for (const auto& [key, value] : DisplayPairs()) {
        const QString title = TranslateExportableKey(key);
        if (!values.contains(title))
            titles << title;
        values.insert(title, value);
    }
    qsizetype width = 0;
    for (const QString& title : std::as_const(titles))
        width = std::max(width, title.size());
    QStringList lines;
    for (const QString& title : std::as_const(titles))
        lines << QString(width - title.size(), QLatin1Char(' ')) + title + QStringLiteral(": ") +
                     values.value(title);
    return lines.join(QLatin1Char('\n'));
}

} // namespace lumo::readings
