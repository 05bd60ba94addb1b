/*
 * Decides whether one rule of a data trigger holds over a meter's recent readings, and carries the
 * rule to and from its row, its definition file and a readable sentence. An evaluation turns the
 * rule's key into either a database column or a value computed per reading, gets the figures from
 * a ReadingWindows object and compares them with the rule's value. When the rule holds, the cause
 * text stays in triggerResult until the next evaluation or load. The key sets here compare exact
 * text, so a key has to pass through CatalogueKey before it is looked up in them.
 */
#include "events/DataTriggerCriteria.h"

#include "core/util/StringUtils.h"
#include "core/util/XmlHelpers.h"
#include "events/ReadingWindows.h"
#include "events/TriggerNumbers.h"
#include "meters/Meter.h"
#include "readings/MeterData.h"
#include "readings/MeterLookup.h"
#include "readings/PinSubstitutions.h"
#include "readings/ReadingKeys.h"
#include "storage/LumoDatabase.h"

#include <QSet>

#include <algorithm>

namespace lumo::events {

using readings::MeterData;

namespace {

const QString kParameterMissing = QStringLiteral("Parameter missing from data trigger file!");

// These entries must be spelled exactly as in the catalogue, because IsRowKey tests them with a
// case-sensitive contains.
const QStringList& PowerCurrentKeys()
{
    static const QStringList keys{QStringLiteral("Power 1 (Watts 1)"),  QStringLiteral("Power 2 (Watts 2)"),
                                  QStringLiteral("Power 3 (Watts 3)"),  QStringLiteral("Current 1 (Amps 1)"),
                                  QStringLiteral("Current 2 (Amps 2)"), QStringLiteral("Current 3 (Amps 3)")};
    return keys;
}

// The catalogue's spelling of a reading key: keys are known whatever their letter case (a rule
// read from a file written by hand), as everywhere else in the catalogue.
QString CatalogueKey(const QString& key)
{
    const auto* info = readings::ReadingKeys::Find(key);
    return info ? QString::fromUtf8(info->Text) : key;
}

// Null both when no lookup is installed and when the number is unknown. Callers then go on as for
// a meter without zTower inputs or substitutions.
std::shared_ptr<meters::Meter> MeterWithNumber(qint64 number)
{
    const auto lookup = readings::InstalledMeterLookup();
    return lookup ? lookup->ReturnMeterByMeterNumber(number) : nullptr;
}

// Keys whose values come from a reading built from each row: the meter's computed keys, the
// signed power and current of each phase, and the inputs and outputs of a zTower device (which
// have no column of their own; their values are read from the row's device arrays).
// `key`: as CatalogueKey gives it.
bool IsRowKey(const QString& key, qint64 meterNumber)
{
    if (PowerCurrentKeys().contains(key) || MeterData::ComputedKeys(meterNumber).contains(key))
        return true;
    // The meter is looked up only after both key lists have failed to match.
    const auto meter = MeterWithNumber(meterNumber);
    if (meter && meter->IsZTower()) {
        // The first seven zTower keys are left out, so for them the answer is false and they are
        // read by column. The list does not depend on the meter, so one static copy serves every
        // zTower device.
        static const QStringList zTowerKeys = MeterData::AllKeysZTower().mid(7);
        return zTowerKeys.contains(key);
    }
    return false;
}

// Keys for which OperatorsForKey offers only "is", since an order between their values is not
// offered as a rule. None of them is in CounterKeys.
const QSet<QString>& StateKeys()
{
    static const QSet<QString> keys = [] {
        QSet<QString> set{QStringLiteral("Max Demand Period"),    QStringLiteral("Pulse Input State 1"),
                          QStringLiteral("Pulse Input State 2"),  QStringLiteral("Pulse Input State 3"),
                          QStringLiteral("Current Direction L1"), QStringLiteral("Current Direction L2"),
                          QStringLiteral("Current Direction L3"), QStringLiteral("Output 1"),
                          QStringLiteral("Output 2")};
        for (int i = 1; i <= 8; ++i)
            set.insert(QStringLiteral("Analog Input %1").arg(i));
        return set;
    }();
    return keys;
}

// Keys for which OperatorsForKey adds the two "increases by" operators.
const QSet<QString>& CounterKeys()
{
    static const QSet<QString> keys = [] {
        QSet<QString> set{QStringLiteral("Total Kilowatt Hour"),
                          QStringLiteral("Forward Kilowatt Hour"),
                          QStringLiteral("Reverse Kilowatt Hour"),
                          QStringLiteral("Net Kilowatt Hour"),
                          QStringLiteral("Resettable Total Kilowatt Hour"),
                          QStringLiteral("Resettable Reverse Kilowatt Hour"),
                          QStringLiteral("Reactive Kilowatt Hour (kVARh)")};
        for (int i = 1; i <= 4; ++i) {
            // QString::arg replaces both %1 markers at once, so i = 2 gives "Total Kilowatt Hour
            // T2 (TOU2)".
            set.insert(QStringLiteral("Total Kilowatt Hour T%1 (TOU%1)").arg(i));
            set.insert(QStringLiteral("Reverse Kilowatt Hour T%1").arg(i));
            set.insert(QStringLiteral("Din[%1] Lifetime count").arg(i));
            set.insert(QStringLiteral("Din[%1] Resettable count").arg(i));
        }
        for (int i = 1; i <= 3; ++i) {
            set.insert(QStringLiteral("Pulse %1 Count").arg(i));
            set.insert(QStringLiteral("Pulse %1 Converted").arg(i));
            set.insert(QStringLiteral("Pulse %1 Value").arg(i));
            set.insert(QStringLiteral("Total Kilowatt Hour L%1").arg(i));
            set.insert(QStringLiteral("Reverse Kilowatt Hour L%1").arg(i));
        }
        return set;
    }();
    return keys;
}

QString CauseNumber(double value)
{
    return core::StringUtils::DoubleToString(value, -1, false);
}

}  // namespace

// The trigger Id is copied even without keepIds, so a copy meant for another trigger needs
// SetTriggerID before it is stored. The cause text of the last evaluation is not copied.
DataTriggerCriteria::DataTriggerCriteria(const DataTriggerCriteria& source, bool keepIds)
    : Key(source.Key), Operator(source.Operator), Value(source.Value), mRowID(keepIds ? source.mRowID : 0),
      mTriggerID(source.mTriggerID)
{
}

// The position in the table is the stored operator number, so the order of the words must not
// change. A number outside 0 to 6 gives an empty string.
QString DataTriggerCriteria::OperatorWords(qint64 op)
{
    static const char* const kWords[] = {"is",
                                         "is less than",
                                         "is greater than",
                                         "is less than (or equal to)",
                                         "is greather than (or equal to)",
                                         "increases by more than",
                                         "increases by less than"};
    return op >= 0 && op <= 6 ? QString::fromLatin1(kWords[op]) : QString();
}

// The key is printed as the rule holds it; the catalogue's spelling serves only to find named
// states.
QString DataTriggerCriteria::HumanString() const
{
    QString words = OperatorWords(Operator);
    QString valueText;
    if (const auto states = MeterData::AcceptableValues(CatalogueKey(Key))) {
        for (const auto& [name, number] : *states) {
            if (double(number) == Value) {
                valueText = name;
                words = OperatorWords(Is);
                break;
            }
        }
    } else if (Value == std::trunc(Value) && std::abs(Value) < 9.2e18) {
        // The bound lies just below the largest qint64 (about 9.22e18), which keeps the cast
        // defined; NaN and infinity fail the test and take the other branch. So 5.0 reads "5" and
        // 2.5 reads "2.5000".
        valueText = QString::number(qint64(Value));
    } else {
        valueText = QString::number(Value, 'f', 4);
    }
    return Key + QLatin1Char(' ') + words + QLatin1Char(' ') + valueText;
}

// Empty for a key computed per reading as well as for an unknown key, so an empty result alone
// does not tell the two apart.
QString DataTriggerCriteria::ColumnForKey(const QString& key, qint64 meterNumber)
{
    const QString known = CatalogueKey(key);
    if (IsRowKey(known, meterNumber))
        return {};
    return MeterData::DatabaseColumns().value(known);
}

bool DataTriggerCriteria::IsSatisfiedBy(qint64 meterNumber, qint64 numberOfReads, std::optional<QDateTime> windowStart,
                                        ReadingWindows* windows)
{
    // Cleared before the first early return, so that an unmet rule never shows the cause of an
    // earlier evaluation.
    triggerResult.clear();
    // Import and FromRecordSet take the operator number unchecked; one outside the known range is
    // caught here and never holds.
    if (Operator < Is || Operator > IncreasesByLessThan)
        return false;
    const QString key = CatalogueKey(Key);
    const bool rowKey = IsRowKey(key, meterNumber);
    const QString column = rowKey ? QString() : MeterData::DatabaseColumns().value(key);
    if (!rowKey && column.isEmpty())
        return false;

    // Declared at function level because windows points into it until the end of the evaluation.
    std::optional<ReadingWindows> own;
    if (!windows) {
        storage::LumoDatabase* database = storage::LumoDatabase::GetInstance(true);
        const qint64 meterRowId = database->LookupMeterIDForNumber(meterNumber);
        if (meterRowId == 0)
            return false;
        own.emplace(*database, meterRowId, column.isEmpty() ? QSet<QString>{} : QSet<QString>{column});
        windows = &*own;
    } else if (windows->MeterRowId() == 0) {
        return false;
    } else if (!column.isEmpty()) {
        // The column has to be registered before the window is read, since the results below are
        // looked up by column name.
        windows->AddColumn(column);
    }
    const ReadingWindows::Window window{numberOfReads, windowStart};

    // The lowest and highest value are enough to decide these five operators for the whole window.
    // With readings 3, 5 and 4 and a threshold of 5, "is less than" fails because the maximum is
    // 5, while "is less than (or equal to)" holds.
    if (Operator <= IsGreaterThanOrEqualTo) {
        qint64 count = 0;
        double minimum = 0, maximum = 0;
        if (rowKey) {
            const auto& rows = windows->RowsOf(window);
            if (!rows || rows->empty())
                return false;
            for (const auto& reading : *rows) {
                const double value = reading->Value(key).toDouble();
                // The first reading sets both limits; starting from 0 would make 0 the minimum of
                // readings that are all positive.
                if (count++ == 0)
                    minimum = maximum = value;
                minimum = std::min(minimum, value);
                maximum = std::max(maximum, value);
            }
        } else {
            const auto& aggregates = windows->AggregatesOf(window);
            // A null minimum or maximum would convert to 0 and could satisfy a rule such as "is
            // less than 5", so it counts as not met.
            const auto found = aggregates.minMax.constFind(column);
            if (!aggregates.ok || found == aggregates.minMax.constEnd() || found->first.isNull() ||
                found->second.isNull())
                return false;
            count = aggregates.count;
            minimum = found->first.toDouble();
            maximum = found->second.toDouble();
        }
        // Too few readings never fire: with 5 asked for and 3 found, the rule is not met even if
        // all 3 match. This holds for a window with a start instant too.
        if (count < numberOfReads)
            return false;
        // Readings are compared as stored, so the rule's value is converted when the meter has
        // substitutions. The cause text below still gives Value as entered.
        double threshold = Value;
        if (const auto meter = MeterWithNumber(meterNumber))
            if (const auto substitutions = readings::SubstitutionsFor(*meter))
                threshold = readings::StoredValueForShown(*substitutions, key, Value);
        bool holds = false;
        QString sign;
        switch (Operator) {
        case Is:
            holds = minimum == maximum && minimum == threshold;
            sign = QStringLiteral(" = ");
            break;
        case IsLessThan:
            holds = maximum < threshold;
            sign = QStringLiteral(" < ");
            break;
        case IsGreaterThan:
            holds = minimum > threshold;
            sign = QStringLiteral(" > ");
            break;
        case IsLessThanOrEqualTo:
            holds = maximum <= threshold;
            sign = QStringLiteral(" <= ");
            break;
        // Only IsGreaterThanOrEqualTo can arrive here, given the range check at the top and the
        // enclosing condition.
        default:
            holds = minimum >= threshold;
            sign = QStringLiteral(" >= ");
            break;
        }
        if (holds)
            triggerResult = Key + sign + CauseNumber(Value);
        return holds;
    }

    // The increase operators look only at the two ends of the window; what happens in between does
    // not matter. Without a start instant the window must hold exactly numberOfReads readings.
    // With one, a single reading is enough and gives a change of 0.
    double newest = 0, oldest = 0;
    if (rowKey) {
        const auto& rows = windows->RowsOf(window);
        if (!rows || rows->empty() || (!windowStart && qint64(rows->size()) != numberOfReads))
            return false;
        // Rows are ordered newest first.
        newest = rows->front()->Value(key).toDouble();
        oldest = rows->back()->Value(key).toDouble();
    } else {
        const auto& ends = windows->EndsOf(window);
        if (!ends.ok || ends.count == 0 || (!windowStart && ends.count != numberOfReads))
            return false;
        newest = ends.newest.value(column).toDouble();
        oldest = ends.oldest.value(column).toDouble();
    }
    // From 100 to 112 the change is 12, so "more than 10" holds and "less than 10" does not. A
    // falling value satisfies neither operator, even with a negative Value, because of the extra
    // tests against 0. No change at all can satisfy only "increases by less than".
    const double change = newest - oldest;
    const bool holds = Operator == IncreasesByMoreThan ? change > 0 && change > Value : change >= 0 && change < Value;
    if (holds)
        triggerResult = Key + QStringLiteral(" increased from ") + CauseNumber(oldest) + QStringLiteral(" to ") +
                        CauseNumber(newest);
    return holds;
}

// "Output 1" gets one operator, "Pulse 1 Count" all seven, and a key in neither set the five
// comparisons. IsSatisfiedBy does not consult this list.
QList<qint64> DataTriggerCriteria::OperatorsForKey(const QString& key)
{
    const QString known = CatalogueKey(key);
    QList<qint64> operators{Is};
    if (!StateKeys().contains(known))
        operators << IsLessThan << IsGreaterThan << IsLessThanOrEqualTo << IsGreaterThanOrEqualTo;
    if (CounterKeys().contains(known))
        operators << IncreasesByMoreThan << IncreasesByLessThan;
    return operators;
}

// Row Id and trigger Id are left out, as they have meaning only within one database.
void DataTriggerCriteria::Export(_xmlNode* node) const
{
    using core::XMLExtensions::AppendElement;
    AppendElement(node, QStringLiteral("key"), Key);
    AppendElement(node, QStringLiteral("operator"), QString::number(Operator));
    AppendElement(node, QStringLiteral("value"), PlainNumber(Value, 6));
}

// Returns an empty string on success. Fields are assigned as they are read, so after an error the
// rule may be partly overwritten: with "value" missing, Key and Operator are already new.
QString DataTriggerCriteria::Import(const _xmlNode* node)
{
    using core::XMLExtensions::FindChild;
    using core::XMLExtensions::TextValue;
    const _xmlNode* key = FindChild(node, QStringLiteral("key"));
    if (!key)
        return kParameterMissing;
    Key = TextValue(key, QStringLiteral("Unknown"));
    const _xmlNode* op = FindChild(node, QStringLiteral("operator"));
    if (!op)
        return kParameterMissing;
    Operator = LeadingInteger(TextValue(op, QStringLiteral("0")));
    const _xmlNode* value = FindChild(node, QStringLiteral("value"));
    if (!value)
        return kParameterMissing;
    Value = LeadingNumber(TextValue(value, QStringLiteral("0")));
    return {};
}

// The same four columns are written in PersistentObjectInterface_UpdateRecordSet and read in
// FromRecordSet; a new column has to be added in all three. The trigger Id must be set before this
// is called, or the row will not belong to its trigger.
storage::DatabaseRecord DataTriggerCriteria::ToDatabaseRecord() const
{
    storage::DatabaseRecord record;
    record.IntegerColumn(QStringLiteral("TriggerID"), mTriggerID);
    record.Column(QStringLiteral("Key"), Key);
    record.IntegerColumn(QStringLiteral("Operator"), Operator);
    record.DoubleColumn(QStringLiteral("Value"), Value);
    return record;
}

void DataTriggerCriteria::FromRecordSet(const storage::RecordSet& recordSet)
{
    mRowID = recordSet.IntegerValue(QStringLiteral("ID"));
    Key = recordSet.StringValue(QStringLiteral("Key"));
    Operator = recordSet.IntegerValue(QStringLiteral("Operator"));
    Value = recordSet.DoubleValue(QStringLiteral("Value"));
    mTriggerID = recordSet.IntegerValue(QStringLiteral("TriggerID"));
    // A cause found before the load belongs to the old key and value.
    triggerResult.clear();
}

void DataTriggerCriteria::PersistentObjectInterface_UpdateRecordSet(storage::RecordSet& recordSet) const
{
    recordSet.SetField(QStringLiteral("TriggerID"), mTriggerID);
    recordSet.SetField(QStringLiteral("Key"), Key);
    recordSet.SetField(QStringLiteral("Operator"), Operator);
    recordSet.SetField(QStringLiteral("Value"), Value);
}

}  // namespace lumo::events
