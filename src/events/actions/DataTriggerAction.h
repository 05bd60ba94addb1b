#pragma once

#include "events/DataTriggerChild.h"
#include "storage/PersistentObjectInterface.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <nlohmann/json.hpp>

#include <memory>

struct _xmlDoc;
struct _xmlNode;

namespace lumo::meters {
class Meter;
}

namespace lumo::events {

class MailOutcomes;

// What an action reads of the trigger that fired it, taken when it fired: the actions may run
// later, on another thread, after the trigger has started its leak detector's next period.
struct TriggerFiring {
    QString name;                 // the trigger's name
    QString description;          // its one-line description (HumanString)
    qint64 triggerType = 0;       // 0 rules, 1 leak detection, 2 communication error
    QStringList results;          // the causes of the firing (triggerResults)
    qint64 leakDetected = -1;     // a leak trigger's verdict (LeakDetector::LastLeakDetected)
    QString leakData = QStringLiteral("None");  // and its pulse table (LeakDetector::LeakData)
    // Set for a test run: hears what became of each message handed to the sender.
    std::shared_ptr<MailOutcomes> mailOutcomes{};
};

// One action of a data trigger: send an e-mail, switch a relay of the meter, or send a text
// message to a carrier's gateway address. Every type-specific setting lives in one JSON parameter
// object stored whole in column Parameters of table DataTriggerActions, and in the element of a
// trigger definition file. One object is used by one thread at a time: the trigger engine loads,
// copies and stores actions on its own lane; Perform runs on the main thread.
class DataTriggerAction final : public storage::PersistentObjectInterface,
                                public DataTriggerChild,
                                public std::enable_shared_from_this<DataTriggerAction> {
public:
    enum Types : qint64 { Email = 0, Relay = 1, Text = 2 };
    enum Relays : qint64 { Relay1 = 0, Relay2 = 1 };

    static constexpr double kMaximumRelayPeriod = 9999;
    static inline const QString kMissingParameter = QStringLiteral("Parameter missing from data trigger file!");

    // A new e-mail action for the meter with that number; its parameters hold only TriggerType 0.
    explicit DataTriggerAction(qint64 meterNumber = 0);
    // A deep copy; the row ID is kept only with `keepRowID`.
    DataTriggerAction(const DataTriggerAction& other, bool keepRowID);
    DataTriggerAction& operator=(const DataTriggerAction&) = delete;

    // Builds an action from the current row of table DataTriggerActions. Parameters text that is
    // no JSON object (a damaged row) reads as an empty object, so that one damaged action does not
    // keep every other trigger of its meter from loading.
    static std::shared_ptr<DataTriggerAction> FromRow(const storage::RecordSet& row);

    qint64 MeterNumber = 0;
    qint64 Type = Email;

    // ---- the parameter object
    const nlohmann::ordered_json& Parameters() const { return mParameters; }
    QString ParametersText() const;

    qint64 TriggerType() const;
    void SetTriggerType(qint64 value);
    QString ToAddress();
    void SetToAddress(const QString& value);
    QString MessageBody();  // stored template or the default of the trigger type
    void SetMessageBody(const QString& value);
    QString TextAddress() const;
    void SetTextAddress(const QString& value);
    QString TextBody();
    void SetTextBody(const QString& value);
    qint64 RelayNumber() const;  // "Relay": Relays value
    void SetRelayNumber(qint64 value);
    bool RelayOn() const;
    void SetRelayOn(bool value);
    double RelayPeriod() const;
    void SetRelayPeriod(double value);

    // One-line text of the action, for the triggers page and the history log.
    QString Description();

    // Trigger files: appends "type" and "parameters" to the action's element / reads them back.
    // Import returns the empty text or kMissingParameter; parameters that are no JSON object throw
    // core::UnsupportedFormatException.
    void Export(_xmlDoc* document, _xmlNode* element) const;
    QString Import(_xmlDoc* document, const _xmlNode* element);

    // Performs the action for a trigger that fired (called from the trigger engine's pass): writes the
    // history log line, then sends the e-mail or text message, or switches the relay when the
    // meter is idle. Returns at once; sending and switching finish later. Throws what the
    // services it calls throw. Returns what it could not do (the e-mail sender's reason, a busy
    // meter, a relay the meter does not have), empty once the message is with the sender or the
    // switch is under way; a message handed to the sender tells its outcome to the firing's
    // mailOutcomes, when set.
    QString Perform(const TriggerFiring& firing, const std::shared_ptr<meters::Meter>& meter);

    // Fills the placeholders of a template as Perform does.
    static QString FillBody(const QString& text, const TriggerFiring& firing, const std::shared_ptr<meters::Meter>& meter);

    // ---- DataTriggerChild: row of the owning trigger
    qint64 TriggerID() const override { return mTriggerID; }
    void SetTriggerID(qint64 id) override { mTriggerID = id; }

    // ---- PersistentObjectInterface
    storage::DatabaseRecord ToDatabaseRecord() const override;
    void FromRecordSet(const storage::RecordSet& recordSet) override;
    qint64 PersistentObjectInterface_Id() const override { return mRowID; }
    void SetPersistentObjectInterface_Id(qint64 id) override { mRowID = id; }
    QString PersistentObjectInterface_TableName() const override { return QStringLiteral("DataTriggerActions"); }
    void PersistentObjectInterface_UpdateRecordSet(storage::RecordSet& recordSet) const override;

private:
    QString DefaultMessageBody(qint64 triggerType) const;
    QString StoredText(const char* key) const;  // a value's text form; empty when absent
    void EnsureTriggerType();

    nlohmann::ordered_json mParameters = nlohmann::ordered_json::object();
    qint64 mRowID = 0;
    qint64 mTriggerID = 0;
};

using DataTriggerActionPtr = std::shared_ptr<DataTriggerAction>;

}  // namespace lumo::events
