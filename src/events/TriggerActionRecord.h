#pragma once

#include "events/DataTriggerChild.h"
#include "storage/PersistentObjectInterface.h"

#include <QString>

#include <nlohmann/json.hpp>

struct _xmlNode;

namespace lumo::events {

// One action of a data trigger as it is stored (table "DataTriggerActions") and written to a
// trigger definition file: its kind and its settings as a JSON object. Performing it (sending
// the e-mail or text message, switching the relay) goes through the performer installed with
// InstallActionPerformer (TriggerFiring.h).
class TriggerActionRecord final : public storage::PersistentObjectInterface, public DataTriggerChild {
public:
    enum Types : qint64 { Email = 0, Relay = 1, TextMessage = 2 };

    // A new action for the meter with that number: empty settings but "TriggerType" 0.
    explicit TriggerActionRecord(qint64 meterNumber = 0);
    // A copy with its own settings; the row Id only with `keepIds`.
    TriggerActionRecord(const TriggerActionRecord& other, bool keepIds);

    // The owning trigger's type, kept in the settings: it selects the default message texts.
    void SetTriggerType(qint64 type);

    // Elements "type" and "parameters" (the JSON text).
    void Export(_xmlNode* node) const;
    // "" on success, else "Parameter missing from data trigger file!"; a "parameters" text that
    // is no JSON object is refused with "Action parameters are not readable!".
    QString Import(const _xmlNode* node);

    storage::DatabaseRecord ToDatabaseRecord() const override;
    void FromRecordSet(const storage::RecordSet& recordSet) override;
    qint64 PersistentObjectInterface_Id() const override { return mRowID; }
    void SetPersistentObjectInterface_Id(qint64 id) override { mRowID = id; }
    QString PersistentObjectInterface_TableName() const override { return QStringLiteral("DataTriggerActions"); }
    void PersistentObjectInterface_UpdateRecordSet(storage::RecordSet& recordSet) const override;
    qint64 TriggerID() const override { return mTriggerID; }
    void SetTriggerID(qint64 id) override { mTriggerID = id; }

    qint64 MeterNumber = 0;
    qint64 Type = Email;
    nlohmann::ordered_json Parameters = nlohmann::ordered_json::object();

private:
    qint64 mRowID = 0;
    qint64 mTriggerID = 0;
};

}  // namespace lumo::events
