/*
 * Moves one trigger action between memory, its database row and the XML of a definition file. The
 * settings travel as one JSON text in both forms: dump() writes it and ParseObject reads it back.
 * The two readers treat bad text differently, since Import refuses it while FromRecordSet puts an
 * empty object in its place. Neither leaves Parameters as anything but a JSON object, which
 * SetTriggerType relies on when it writes its key.
 */
#include "events/TriggerActionRecord.h"

#include "core/util/XmlHelpers.h"
#include "events/TriggerNumbers.h"

namespace lumo::events {

namespace {
const QString kParameterMissing = QStringLiteral("Parameter missing from data trigger file!");

// The false argument turns off exceptions, so malformed text comes back as a discarded value.
// That, and valid JSON of another kind such as "[1]", is returned as a null value, so callers need
// only test is_object().
nlohmann::ordered_json ParseObject(const QString& text)
{
    auto parsed = nlohmann::ordered_json::parse(text.toStdString(), nullptr, false);
    return parsed.is_object() ? parsed : nlohmann::ordered_json();
}
}  // namespace

TriggerActionRecord::TriggerActionRecord(qint64 meterNumber) : MeterNumber(meterNumber)
{
    Parameters["TriggerType"] = 0;
}

// The trigger Id is copied even without keepIds; only the row Id falls back to 0, the value of a
// new action.
TriggerActionRecord::TriggerActionRecord(const TriggerActionRecord& other, bool keepIds)
    : MeterNumber(other.MeterNumber), Type(other.Type), Parameters(other.Parameters),
      mRowID(keepIds ? other.mRowID : 0), mTriggerID(other.mTriggerID)
{
}

void TriggerActionRecord::SetTriggerType(qint64 type)
{
    Parameters["TriggerType"] = type;
}

void TriggerActionRecord::Export(_xmlNode* node) const
{
    core::XMLExtensions::AppendElement(node, QStringLiteral("type"), QString::number(Type));
    core::XMLExtensions::AppendElement(node, QStringLiteral("parameters"),
                                       QString::fromStdString(Parameters.dump()));
}

QString TriggerActionRecord::Import(const _xmlNode* node)
{
    using core::XMLExtensions::FindChild;
    using core::XMLExtensions::TextValue;
    const _xmlNode* type = FindChild(node, QStringLiteral("type"));
    if (!type)
        return kParameterMissing;
    // Type is assigned before the parameters are checked, so a failed import can leave the new
    // Type beside the old Parameters.
    Type = LeadingInteger(TextValue(type, QStringLiteral("0")));
    const _xmlNode* parameters = FindChild(node, QStringLiteral("parameters"));
    if (!parameters)
        return kParameterMissing;
    const auto parsed = ParseObject(TextValue(parameters, QString()));
    if (!parsed.is_object())
        return QStringLiteral("Action parameters are not readable!");
    Parameters = parsed;
    return {};
}

storage::DatabaseRecord TriggerActionRecord::ToDatabaseRecord() const
{
    storage::DatabaseRecord record;
    record.IntegerColumn(QStringLiteral("TriggerID"), mTriggerID);
    record.IntegerColumn(QStringLiteral("Type"), Type);
    record.Column(QStringLiteral("Parameters"), QString::fromStdString(Parameters.dump()));
    return record;
}

void TriggerActionRecord::FromRecordSet(const storage::RecordSet& recordSet)
{
    mRowID = recordSet.IntegerValue(QStringLiteral("ID"));
    mTriggerID = recordSet.IntegerValue(QStringLiteral("TriggerID"));
    Type = recordSet.IntegerValue(QStringLiteral("Type"));
    Parameters = ParseObject(recordSet.StringValue(QStringLiteral("Parameters")));
    if (!Parameters.is_object())
        Parameters = nlohmann::ordered_json::object();
}

void TriggerActionRecord::PersistentObjectInterface_UpdateRecordSet(storage::RecordSet& recordSet) const
{
    recordSet.SetField(QStringLiteral("TriggerID"), mTriggerID);
    recordSet.SetField(QStringLiteral("Type"), Type);
    recordSet.SetField(QStringLiteral("Parameters"), QString::fromStdString(Parameters.dump()));
}

}  // namespace lumo::events
