/*
 * Holds the settings of one trigger action as a JSON object and carries the action out when its
 * trigger fires. Getters read the object leniently, and some of them also write a default into it,
 * so reading can change what is saved later. Perform logs the Description, then fills the e-mail
 * or text template through FillBody and hands it to the sender, or checks relay and meter and
 * starts the switch; it returns a reason when that could not be done. The database methods and
 * Export and Import move the same object as one text, parsed by ParseParameters.
 */
#include "events/actions/DataTriggerAction.h"

#include "events/actions/MailOutcomes.h"

#include "core/trace/LogTracers.h"
#include "core/trace/Logog.h"
#include "core/util/RuntimeException.h"
#include "core/util/XmlHelpers.h"
#include "events/HistoryManager.h"
#include "events/actions/ActionHooks.h"
#include "events/actions/LeakDetector.h"
#include "events/email/EmailSupport.h"
#include "meters/Meter.h"
#include "readings/MeterLookup.h"
#include "readings/PinSubstitutions.h"
#include "storage/RecordSet.h"

#include <QRegularExpression>

#include <cmath>

namespace lumo::events {

namespace {

const QString kNativeLineEnd = QStringLiteral("\n");

QString ToLF(QString text)
{
    // Pairs go first: with single returns replaced first, each pair would end up as two line feeds
    // and so add an empty line.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

QString ToNative(const QString& text)
{
    QString lf = ToLF(text);
    if (kNativeLineEnd != QStringLiteral("\n"))
        lf.replace(QLatin1Char('\n'), kNativeLineEnd);
    return lf;
}

std::string Utf8(const QString& text) { return text.toStdString(); }

// The parameter object of a stored text; an empty text gives an empty object. Anything but a
// JSON object throws: every accessor reads and writes the keys of one object.
nlohmann::ordered_json ParseParameters(const QString& text)
{
    if (text.trimmed().isEmpty())
        return nlohmann::ordered_json::object();
    nlohmann::ordered_json parsed;
    try {
        parsed = nlohmann::ordered_json::parse(text.toStdString());
    } catch (const nlohmann::json::exception& error) {
        // Bad syntax and a wrong kind of value reach callers as one exception type: FromRecordSet
        // catches it, Import lets it through.
        throw core::UnsupportedFormatException(QStringLiteral("The action's parameters are not valid JSON: ") +
                                               QString::fromUtf8(error.what()));
    }
    if (!parsed.is_object())
        throw core::UnsupportedFormatException(QStringLiteral("The action's parameters are not a JSON object"));
    return parsed;
}

// The text form of a JSON value: a string as it is, anything else as its JSON text.
QString TextOf(const nlohmann::ordered_json& value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    // A null reads like a missing key, so callers fall back to their defaults.
    if (value.is_null())
        return {};
    return QString::fromStdString(value.dump());
}

// Gives one line per vocabulary entry of the meter: its title, a colon and the entry's key between
// percent signs. These are still placeholders, which FillBody passes on to
// ActionHooks::FillShorthands.
QString MeterValueList(qint64 meterNumber)
{
    std::shared_ptr<meters::Meter> meter;
    if (auto lookup = readings::InstalledMeterLookup())
        meter = lookup->ReturnMeterByMeterNumber(meterNumber);
    if (!meter)
        return {};
    const auto substitutions = readings::SubstitutionsFor(*meter);
    QStringList lines;
    for (const auto& [key, displayName] : ActionHooks::VocabularyFor(meter.get())) {
        QString title = substitutions ? substitutions->TitleForKey(displayName) : displayName;
        for (int n = 1; n <= 3; ++n) {
            // arg() fills both places of the number, so for n = 1 the long form becomes plain
            // "Power Factor 1".
            if (title.compare(QStringLiteral("Cos\u03B8 %1 (Power Factor %1)").arg(n), Qt::CaseInsensitive) == 0)
                title = QStringLiteral("Power Factor %1").arg(n);
        }
        lines << title + QStringLiteral(": %") + key + QStringLiteral("%");
    }
    return lines.join(kNativeLineEnd);
}

}  // namespace

DataTriggerAction::DataTriggerAction(qint64 meterNumber) : MeterNumber(meterNumber) { SetTriggerType(0); }

// The enable_shared_from_this base starts afresh, so the copy belongs to no shared_ptr until its
// creator puts it in one. Trigger ID and meter number are copied in both modes; without keepRowID
// the row ID stays 0.
DataTriggerAction::DataTriggerAction(const DataTriggerAction& other, bool keepRowID)
    : PersistentObjectInterface(), DataTriggerChild(), std::enable_shared_from_this<DataTriggerAction>(),
      MeterNumber(other.MeterNumber), Type(other.Type), mTriggerID(other.mTriggerID)
{
    if (keepRowID)
        mRowID = other.mRowID;
    mParameters = ParseParameters(other.ParametersText());
}

std::shared_ptr<DataTriggerAction> DataTriggerAction::FromRow(const storage::RecordSet& row)
{
    // FromRecordSet does not set the meter number, so it stays 0 until the owner fills it in; the
    // default e-mail body looks up its value list by it.
    auto action = std::make_shared<DataTriggerAction>(0);
    action->FromRecordSet(row);
    return action;
}

QString DataTriggerAction::ParametersText() const { return QString::fromStdString(mParameters.dump()); }

QString DataTriggerAction::StoredText(const char* key) const
{
    const auto found = mParameters.find(key);
    return found == mParameters.end() ? QString() : TextOf(*found);
}

void DataTriggerAction::EnsureTriggerType()
{
    // Objects read from a row or file may lack the key. Writing it here means a later save also
    // stores the type by which the default body was chosen.
    if (!mParameters.contains("TriggerType"))
        SetTriggerType(0);
}

qint64 DataTriggerAction::TriggerType() const
{
    const auto found = mParameters.find("TriggerType");
    // A value of another kind, even the string "1", counts as 0.
    if (found == mParameters.end() || !found->is_number())
        return 0;
    return qint64(found->get<qint32>());
}

void DataTriggerAction::SetTriggerType(qint64 value) { mParameters["TriggerType"] = value; }

// Returns the stored recipients, or the contact address when they are blank. The contact address
// is then written into the parameters, so a later change of the contact does not reach this
// action. A blank contact is stored too, but is looked up again on the next call.
QString DataTriggerAction::ToAddress()
{
    const auto found = mParameters.find("ToAddress");
    if (found != mParameters.end()) {
        const QString stored = TextOf(*found);
        if (!stored.trimmed().isEmpty())
            return stored;
    }
    const QString contact = ActionHooks::ContactAddress();
    mParameters["ToAddress"] = Utf8(contact);
    return contact;
}

void DataTriggerAction::SetToAddress(const QString& value)
{
    mParameters["ToAddress"] = Utf8(value.trimmed().isEmpty() ? ActionHooks::ContactAddress() : value);
}

// Sections are parted by one empty line. Type 1 gets the verdict and the pulse table, type 2 the
// cause, and type 0 the cause plus a list of meter values. The percent names stay in the text
// until FillBody replaces them.
QString DataTriggerAction::DefaultMessageBody(qint64 triggerType) const
{
    const QString blank = kNativeLineEnd + kNativeLineEnd;
    QStringList sections;
    sections << QStringLiteral("Meter '%name%' has set off trigger '%triggername%'.")
             << QStringLiteral("Trigger Description:") + kNativeLineEnd + QStringLiteral("%triggerdescription%");
    if (triggerType == 1) {
        sections << QStringLiteral("Possible leak detected: %leakdetected%")
                 << QStringLiteral("Leak Data:") + kNativeLineEnd + QStringLiteral("%leakdata%");
    } else {
        sections << QStringLiteral("Trigger Cause:") + kNativeLineEnd + QStringLiteral("%triggercause%");
        if (triggerType == 0) {
            // Without the trigger's meter no value list can be built; the heading then stands alone.
            const QString values = MeterValueList(MeterNumber);
            sections << QStringLiteral("Meter Values:") + (values.isEmpty() ? QString() : kNativeLineEnd + values);
        }
    }
    return sections.join(blank);
}

// Returns the stored template, else the default of the trigger type. For types 1 and 2 the first
// read stores that default; for type 0 it is built anew each time, so its value list follows the
// meter's vocabulary.
QString DataTriggerAction::MessageBody()
{
    EnsureTriggerType();
    const QString stored = StoredText("MessageBody");
    if (!stored.isEmpty())
        return ToNative(stored);
    const qint64 type = TriggerType();
    // DefaultMessageBody would give an unknown type the trigger cause section, so such types are
    // stopped here with an empty body.
    if (type < 0 || type > 2)
        return {};
    const QString body = DefaultMessageBody(type);
    if (type != 0)
        mParameters["MessageBody"] = Utf8(ToLF(body));
    return body;
}

void DataTriggerAction::SetMessageBody(const QString& value)
{
    // An empty text clears the template: MessageBody treats it as not stored and gives the default
    // again.
    if (value.isEmpty()) {
        mParameters["MessageBody"] = "";
        return;
    }
    // Both sides are compared with bare line feeds, so a difference in line ends alone is no
    // change. A type 0 default that comes back unedited is therefore not stored and goes on being
    // rebuilt.
    const QString next = ToLF(value);
    if (next == ToLF(MessageBody()))
        return;
    mParameters["MessageBody"] = Utf8(next);
}

QString DataTriggerAction::TextAddress() const { return StoredText("TextAddress"); }

void DataTriggerAction::SetTextAddress(const QString& value) { mParameters["TextAddress"] = Utf8(value); }

// Unlike in MessageBody, the default is not written into the parameters. Types other than 0 and 1
// have no default and give an empty text.
QString DataTriggerAction::TextBody()
{
    EnsureTriggerType();
    const QString stored = StoredText("TextBody");
    if (!stored.isEmpty())
        return ToNative(stored);
    switch (TriggerType()) {
    case 0:
        return QStringLiteral("'%triggername%' has been triggered");
    case 1:
        return QStringLiteral("'%triggername%' was triggered. Possible leak: %leakdetected%");
    default:
        return {};
    }
}

void DataTriggerAction::SetTextBody(const QString& value)
{
    // Text equal to the present default is not stored, so the action keeps following the default
    // of its trigger type.
    const QString next = ToLF(value);
    if (next == ToLF(TextBody()))
        return;
    mParameters["TextBody"] = Utf8(next);
}

qint64 DataTriggerAction::RelayNumber() const
{
    const auto found = mParameters.find("Relay");
    // A missing or non-numeric value means Relay1. The number is not checked against Relays here;
    // Perform does that before it switches.
    return found != mParameters.end() && found->is_number() ? found->get<qint64>() : Relay1;
}

void DataTriggerAction::SetRelayNumber(qint64 value) { mParameters["Relay"] = value; }

bool DataTriggerAction::RelayOn() const
{
    const auto found = mParameters.find("RelayOn");
    if (found == mParameters.end())
        return false;
    // Both true and a number other than 0 mean on; a string such as "true" reads as off.
    if (found->is_boolean())
        return found->get<bool>();
    return found->is_number() && found->get<double>() != 0;
}

void DataTriggerAction::SetRelayOn(bool value) { mParameters["RelayOn"] = value; }

double DataTriggerAction::RelayPeriod() const
{
    const auto found = mParameters.find("RelayPeriod");
    return found != mParameters.end() && found->is_number() ? found->get<double>() : 0.0;
}

void DataTriggerAction::SetRelayPeriod(double value)
{
    // Only the upper end is limited: 20000 becomes 9999, while a negative value is kept and
    // Description then names no period.
    const double stored = std::min(value, kMaximumRelayPeriod);
    // Whole seconds are stored as integers, so 5.0 is written as 5 and 2.5 stays 2.5. The bound
    // keeps the conversion to qint64 in range for very large negative values.
    if (stored == std::floor(stored) && std::abs(stored) < 1e15)
        mParameters["RelayPeriod"] = qint64(stored);
    else
        mParameters["RelayPeriod"] = stored;
}

QString DataTriggerAction::Description()
{
    switch (Type) {
    case Email:
        // ToAddress may store the contact address at this point, so even describing an action can
        // change its parameters.
        return QStringLiteral("Send E-Mail to ") + ToAddress();
    case Text:
        return QStringLiteral("Send text to ") + TextAddress().section(QLatin1Char('@'), 0, 0);
    case Relay: {
        const qint64 relay = RelayNumber();
        const QString name = relay == Relay1 ? QStringLiteral("Relay 1")
                             : relay == Relay2 ? QStringLiteral("Relay 2")
                                               : QString();
        QString text = QStringLiteral("Set ") + name + QStringLiteral(" to ") +
                       (RelayOn() ? QStringLiteral("On") : QStringLiteral("Off"));
        const double period = RelayPeriod();
        if (period > 0) {
            // A period of 90 prints as 90 and one of 2.5 as 2.50.
            const QString figure = period == std::floor(period) ? QString::number(period, 'f', 0)
                                                                : QString::number(period, 'f', 2);
            text += QStringLiteral(" for ") + figure + QStringLiteral(" seconds");
        }
        return text;
    }
    default:
        return {};
    }
}

void DataTriggerAction::Export(_xmlDoc* document, _xmlNode* element) const
{
    Q_UNUSED(document);
    core::XMLExtensions::AppendElement(element, QStringLiteral("type"), QString::number(Type));
    core::XMLExtensions::AppendElement(element, QStringLiteral("parameters"), ParametersText());
}

// Type is set before the parameters are looked for, so after a non-empty result or an exception
// the action may hold the new type with its old parameters.
QString DataTriggerAction::Import(_xmlDoc* document, const _xmlNode* element)
{
    Q_UNUSED(document);
    const _xmlNode* type = core::XMLExtensions::FindChild(element, QStringLiteral("type"));
    if (!type)
        return kMissingParameter;
    // The leading number of the text, cut toward zero; text without one gives 0.
    static const QRegularExpression leadingNumber(QStringLiteral("^\\s*([-+]?\\d*\\.?\\d+(?:[eE][-+]?\\d+)?)"));
    // For example "2.7x" gives 2 and "-0.5" gives 0. Text without a number thus reads as Email.
    const auto match = leadingNumber.match(core::XMLExtensions::TextValue(type, QStringLiteral("0")));
    Type = match.hasMatch() ? qint64(std::trunc(match.captured(1).toDouble())) : 0;
    const _xmlNode* parameters = core::XMLExtensions::FindChild(element, QStringLiteral("parameters"));
    if (!parameters)
        return kMissingParameter;
    mParameters = ParseParameters(core::XMLExtensions::TextValue(parameters, QString()));
    return {};
}

// Each step works on the result of the one before, so a placeholder inside an inserted description
// is filled too if its own step comes later. The meter's shorthands come last and so also reach
// the texts inserted here.
QString DataTriggerAction::FillBody(const QString& text, const TriggerFiring& firing,
                                    const std::shared_ptr<meters::Meter>& meter)
{
    // Placeholders are matched whatever their letter case, like the meter's shorthands.
    constexpr Qt::CaseSensitivity anyCase = Qt::CaseInsensitive;
    QString body = text;
    body.replace(QStringLiteral("%triggername%"), firing.name, anyCase);
    body.replace(QStringLiteral("%triggerdescription%"), firing.description, anyCase);
    if (firing.triggerType == 1) {
        // Only a Leak verdict prints YES; a no-leak verdict and the initial -1 both print No.
        const bool leak = firing.leakDetected == LeakDetector::Leak;
        body.replace(QStringLiteral("%leakdetected%"), leak ? QStringLiteral("YES") : QStringLiteral("No"), anyCase);
        body.replace(QStringLiteral("%leakdata%"), firing.leakData, anyCase);
        body.replace(QStringLiteral("%triggercause%"), QStringLiteral("N/A"), anyCase);
    } else {
        // The leak placeholders are not replaced for these types and go on to FillShorthands as
        // they are.
        body.replace(QStringLiteral("%triggercause%"), firing.results.join(QStringLiteral(", ")), anyCase);
    }
    return ActionHooks::FillShorthands(meter, body);
}

QString DataTriggerAction::Perform(const TriggerFiring& firing, const std::shared_ptr<meters::Meter>& meter)
{
    // The log line comes first, so an action that is refused or throws later is still in the
    // history.
    auto& history = HistoryManager::SharedManager();
    history.AddLog(QStringLiteral("Trigger '") + firing.name + QStringLiteral("': ") + Description());
    // The sender's own reason when it took nothing.
    const auto notSent = [](const QString& what) {
        const QString problem = EmailSupport::ReadinessProblem();
        return QStringLiteral("The %1 could not be sent: %2")
            .arg(what, problem.isEmpty() ? QStringLiteral("the e-mail sender did not take it.") : problem);
    };
    // A test run hears each message's outcome; a firing hands it to the sender and goes on.
    const auto send = [&firing](const QString& what, const QString& to, const QString& subject, const QString& body,
                                bool text) {
        if (!firing.mailOutcomes)
            return EmailSupport::SendEmail(to, subject, body, nullptr, text);
        // Expect runs before the send, as its result is an argument of it. A refused message is
        // withdrawn under the same text it was announced with.
        if (EmailSupport::SendEmailAndTell(to, subject, body, firing.mailOutcomes->Expect(what)))
            return true;
        firing.mailOutcomes->Withdraw(what);
        return false;
    };
    QString failure;
    switch (Type) {
    case Email: {
        const QString recipients = ToAddress();
        const QString body = FillBody(MessageBody(), firing, meter);
        const QString what = QStringLiteral("e-mail to ") + recipients;
        if (!send(what, recipients, firing.name + QStringLiteral(" has been triggered!"), body, false))
            failure = notSent(what);
        // Written whether or not the sender took the message; a refusal is told through the return
        // value. The event holds the filled body, exactly as it was given to the sender.
        history.AddTextEvent(QStringLiteral("Trigger email to ") + recipients + QStringLiteral(" for trigger ") +
                                 firing.name,
                             body);
        break;
    }
    case Text: {
        const QString address = TextAddress();
        const QString body = FillBody(TextBody(), firing, meter);
        const QString what = QStringLiteral("text message to ") + address;
        if (!send(what, address, QStringLiteral("Trigger"), body, true))
            failure = notSent(what);
        history.AddTextEvent(QStringLiteral("Trigger text to ") + address + QStringLiteral(" for trigger ") +
                                 firing.name,
                             body);
        break;
    }
    case Relay: {
        // A damaged or hand-made row may name a relay the meter does not have: nothing switches.
        if (RelayNumber() != Relay1 && RelayNumber() != Relay2)
            return QStringLiteral("The relay action was not done: its settings name neither Relay 1 nor Relay 2 "
                                  "(relay value %1).")
                .arg(RelayNumber());
        if (!meter || meter->Status() != 0) // a busy meter drops the switch
            return Description() + QStringLiteral(": not done, the meter is busy.");
        const qint64 relay = RelayNumber();
        const bool on = RelayOn();
        // Cut, not rounded: 2.9 becomes 2 and 0.5 becomes 0.
        const qint64 seconds = qint64(std::trunc(RelayPeriod()));
        core::LogTracers::DataTrgMgrGrpTrc().Debug(
            QStringLiteral("DataTriggerManager.DataTriggerAction.Perform"),
            QStringLiteral("Relay switch of meter {0}, relay {1}, through {2}"), meter->Number(), relay,
            core::Logog::GetObjIdInfo(this));
        // The action stays alive until the command has ended.
        std::shared_ptr<DataTriggerAction> keep;
        // shared_from_this throws when no shared_ptr owns the action, for example one on the
        // stack. The switch still goes ahead, with keep left null and nothing extending the
        // action's life.
        try {
            keep = shared_from_this();
        } catch (const std::bad_weak_ptr&) {
        }
        // The callback does nothing; its captured pointer is what holds the action for as long as
        // the callback exists.
        ActionHooks::SwitchRelay(meter, int(relay), on, seconds, meter->Password(), [keep] {});
        break;
    }
    // An unknown type has been logged and does nothing more; the empty result counts as done.
    default:
        break;
    }
    return failure;
}

// Has the same three columns as PersistentObjectInterface_UpdateRecordSet; a new column has to be
// added to both and read in FromRecordSet.
storage::DatabaseRecord DataTriggerAction::ToDatabaseRecord() const
{
    storage::DatabaseRecord record;
    record.IntegerColumn(QStringLiteral("TriggerID"), mTriggerID);
    record.IntegerColumn(QStringLiteral("Type"), Type);
    record.Column(QStringLiteral("Parameters"), ParametersText());
    return record;
}

void DataTriggerAction::FromRecordSet(const storage::RecordSet& recordSet)
{
    mRowID = recordSet.IntegerValue(QStringLiteral("ID"));
    mTriggerID = recordSet.IntegerValue(QStringLiteral("TriggerID"));
    Type = recordSet.IntegerValue(QStringLiteral("Type"));
    // After a failure the action runs on its defaults, and the next save writes the present object
    // to the row in place of the unreadable text.
    try {
        mParameters = ParseParameters(recordSet.StringValue(QStringLiteral("Parameters")));
    } catch (const core::UnsupportedFormatException&) {
        mParameters = nlohmann::ordered_json::object();
    }
}

void DataTriggerAction::PersistentObjectInterface_UpdateRecordSet(storage::RecordSet& recordSet) const
{
    recordSet.SetField(QStringLiteral("TriggerID"), mTriggerID);
    recordSet.SetField(QStringLiteral("Parameters"), ParametersText());
    recordSet.SetField(QStringLiteral("Type"), Type);
}

}  // namespace lumo::events
