// The trigger's part of a trigger definition file, and the file itself.
#include "events/DataTrigger.h"

#include "core/util/Clock.h"
#include "core/util/RuntimeException.h"
#include "core/util/StringExtensions.h"
#include "core/util/XmlHelpers.h"
#include "events/Cron.h"
#include "events/DefinitionFileFrame.h"
#include "events/TriggerDefinitionFile.h"
#include "events/TriggerNumbers.h"
#include "events/export/ExportFileNames.h"

#include <libxml/tree.h>

#include <QFile>

namespace lumo::events {

using core::XMLExtensions::AppendElement;
using core::XMLExtensions::FindChild;
using core::XMLExtensions::TextValue;

namespace {
// User-facing results of a failed import; Import and ReadText hand them back as they stand, and an
// empty text means success.
const QString kParameterMissing = QStringLiteral("Parameter missing from data trigger file!");
const QString kNotATriggerFile = QStringLiteral("Not a Lumo data trigger file!");
const QString kNoMeter = QStringLiteral("Must have at least one meter defined!");
const QString kBadDate = QStringLiteral("The hold-off end in the data trigger file is not a date!");
// Export and Import share this form, so both sides must change together. It carries no zone: the
// hold-off end travels as wall-clock time and is taken as local time wherever the file is read.
const QString kLocalForm = QStringLiteral("yyyy-MM-dd HH:mm:ss");

QString Flag(bool value)
{
    // Import compares with exactly "1", so any other text, "true" included, reads back as false.
    return value ? QStringLiteral("1") : QStringLiteral("0");
}
}  // namespace

// Writes the trigger's settings as child elements of `node`, under the names that Import looks up.
// The row Id is not among them, so a file says nothing about which stored row it came from.
void DataTrigger::Export(_xmlNode* node) const
{
    AppendElement(node, QStringLiteral("name"), Name);
    AppendElement(node, QStringLiteral("matchallcriteria"), Flag(MatchAllCriteria));
    AppendElement(node, QStringLiteral("enabled"), Flag(Enabled));
    AppendElement(node, QStringLiteral("periodtype"), QString::number(PeriodType));
    AppendElement(node, QStringLiteral("period"), QString::number(NumberOfReads));
    // Two decimals are kept, so 1.5 is written as "1.50" and anything finer is rounded away.
    AppendElement(node, QStringLiteral("periodhours"), QString::number(PeriodHours, 'f', 2));
    AppendElement(node, QStringLiteral("ignoreduration"), QString::number(IgnoreDuration));
    // The "*" stands for no hold-off, and Import turns it back into an unset end.
    AppendElement(node, QStringLiteral("ignoreuntil"),
                  mIgnoreUntil ? mIgnoreUntil->toLocalTime().toString(kLocalForm) : QStringLiteral("*"));
    AppendElement(node, QStringLiteral("schedule"), Schedule);
    AppendElement(node, QStringLiteral("restarttrigger"), QString::number(RestartTrigger));
    AppendElement(node, QStringLiteral("periodcount"), QString::number(periodCount));
    AppendElement(node, QStringLiteral("meternumber"), QString::number(MeterNumber));
    AppendElement(node, QStringLiteral("triggertype"), QString::number(TriggerType));
    AppendElement(node, QStringLiteral("leakdetection"), LeakDetectionText());
    AppendElement(node, QStringLiteral("EDTriggerTime"), PlainNumber(EDTriggerTime, 6));
    QStringList errors;
    // The list order is kept in the file, and it matters: Test runs its actions with the first
    // entry.
    for (qint64 error : EDErrors)
        errors << QString::number(error);
    AppendElement(node, QStringLiteral("EDErrors"), errors.join(QLatin1Char(',')));
    // Numbered from 0 without gaps (criteria0, criteria1 and so on), because Import stops at the
    // first number it does not find.
    for (std::size_t i = 0; i < Criteria.size(); ++i)
        Criteria[i]->Export(AppendElement(node, QStringLiteral("criteria%1").arg(i)));
    for (std::size_t i = 0; i < mActions.size(); ++i)
        mActions[i]->Export(node->doc, AppendElement(node, QStringLiteral("action%1").arg(i)));
}

// Fills the trigger step by step and returns at the first problem, so after a non-empty result the
// fields read so far stay set and the object should be dropped, as ReadText does. Rules and
// actions are appended to what is already there, which is why it is meant for a fresh trigger.
QString DataTrigger::Import(const _xmlNode* node)
{
    // A required element's text, or none when it is missing.
    const auto required = [node](const char* name, const QString& empty) -> std::optional<QString> {
        const _xmlNode* child = FindChild(node, QString::fromLatin1(name));
        if (!child)
            return std::nullopt;
        // An element that is present but holds no text is not an error; `empty` is passed for that
        // case, so only a missing element gives nullopt.
        return TextValue(child, empty);
    };
    const auto name = required("name", QStringLiteral("Unknown"));
    if (!name)
        return kParameterMissing;
    Name = *name;
    const auto matchAll = required("matchallcriteria", QString());
    if (!matchAll)
        return kParameterMissing;
    MatchAllCriteria = *matchAll == QLatin1String("1");
    const auto enabled = required("enabled", QString());
    if (!enabled)
        return kParameterMissing;
    Enabled = *enabled == QLatin1String("1");
    // Period type and period hours may be missing from the file: they fall back to 0, a window
    // counted in readings, and to 24 hours, instead of ending the import.
    PeriodType = LeadingInteger(required("periodtype", QStringLiteral("0")).value_or(QStringLiteral("0")));
    const auto period = required("period", QStringLiteral("5"));
    if (!period)
        return kParameterMissing;
    NumberOfReads = LeadingInteger(*period);
    PeriodHours = LeadingNumber(required("periodhours", QStringLiteral("24")).value_or(QStringLiteral("24")));

    // These are all looked up first and checked later, so the order of the checks decides the
    // message: with both a bad hold-off end and no schedule, the date is what gets reported.
    const auto ignoreDuration = required("ignoreduration", QStringLiteral("5"));
    const auto ignoreUntil = required("ignoreuntil", QString());
    const auto schedule = required("schedule", QStringLiteral("* * * * *"));
    const auto restart = required("restarttrigger", QStringLiteral("0"));
    const auto count = required("periodcount", QStringLiteral("0"));
    const auto type = required("triggertype", QStringLiteral("0"));
    const auto leak = required("leakdetection", QString());
    const auto minutes = required("EDTriggerTime", QStringLiteral("0"));
    const auto errors = required("EDErrors", QString());
    if (!ignoreDuration)
        return kParameterMissing;
    IgnoreDuration = LeadingInteger(*ignoreDuration);
    if (!ignoreUntil)
        return kParameterMissing;
    if (ignoreUntil->isEmpty() || *ignoreUntil == QLatin1String("*")) {
        mIgnoreUntil.reset();
    } else {
        QDateTime end = QDateTime::fromString(ignoreUntil->trimmed(), kLocalForm);
        // An end that cannot be parsed, such as a 30th of February, refuses the whole file;
        // treating it as unset would silently lift the hold-off.
        if (!end.isValid())
            return kBadDate;
        end.setTimeSpec(Qt::LocalTime);
        mIgnoreUntil = end;
    }
    // All seven are tested before any is dereferenced below.
    if (!schedule || !restart || !count || !type || !leak || !minutes || !errors)
        return kParameterMissing;
    Schedule = *schedule;
    RestartTrigger = LeadingInteger(*restart);
    periodCount = LeadingInteger(*count);
    TriggerType = LeadingInteger(*type);
    SetLeakDetectionText(*leak);
    EDTriggerTime = LeadingNumber(*minutes);
    EDErrors.clear();
    for (const QString& piece : errors->split(QLatin1Char(',')))
        EDErrors << LeadingInteger(piece);

    // The first missing number ends the list: with criteria0, criteria1 and criteria3 in the file,
    // the last is not read. The bound only caps the loop.
    for (int i = 0; i <= 100000; ++i) {
        const _xmlNode* element = FindChild(node, QStringLiteral("criteria%1").arg(i));
        if (!element)
            break;
        auto rule = std::make_shared<DataTriggerCriteria>();
        rule->Import(element);  // a rule that lacks a child keeps what it read and its defaults
        rule->SetTriggerID(mRowID);
        Criteria.push_back(std::move(rule));
    }
    // Read before the actions because each action is constructed with the meter number.
    const auto meterNumber = required("meternumber", QStringLiteral("0"));
    if (!meterNumber)
        return kParameterMissing;
    MeterNumber = LeadingInteger(*meterNumber);
    for (int i = 0; i <= 100000; ++i) {
        const _xmlNode* element = FindChild(node, QStringLiteral("action%1").arg(i));
        if (!element)
            break;
        auto action = std::make_shared<DataTriggerAction>(MeterNumber);
        try {
            action->Import(node->doc, element);  // a missing child leaves the action as it stands
        } catch (const core::UnsupportedFormatException&) {
            // Settings that cannot be read are not turned into an empty action.
            return QStringLiteral("Action parameters are not readable!");
        }
        // Reached only when the import did not throw, so an unreadable action is never appended.
        action->SetTriggerID(mRowID);
        AppendAction(std::move(action));
    }
    return {};
}

namespace TriggerDefinitionFile {

QString ProposedName(const DataTrigger& trigger)
{
    // Made safe as one file name: a name with "/" or ".." cannot leave the chosen folder.
    return ExportFileNames::SafeName(trigger.Name, QStringLiteral("Trigger")) + QStringLiteral(".trigger.xml");
}

// The root name here must match the one ReadText asks for, or a written file would not be
// recognised.
QByteArray Contents(const DataTrigger& trigger, const QString& displayVersion)
{
    return DefinitionFileFrame::Contents(QStringLiteral("DataTrigger"), displayVersion,
                                         [&](_xmlNode* root) { trigger.Export(root); });
}

// Each refusal comes back with a null trigger and a message. The meter count is tested after the
// import, so a damaged file is reported as such even when no meter exists. A trigger that reads
// well but fails the checks below is still returned, only disabled.
ImportResult ReadText(const QByteArray& text, qint64 meterCount)
{
    // Owns the tree that `root` points into, so it has to live until Import is done.
    std::optional<core::XmlDocument> document;
    const _xmlNode* root = DefinitionFileFrame::Root(text, QStringLiteral("DataTrigger"), true, document);
    if (!root)
        return {nullptr, kNotATriggerFile};
    auto trigger = std::make_shared<DataTrigger>();
    if (QString error = trigger->Import(root); !error.isEmpty())
        return {nullptr, error};
    if (meterCount < 1)
        return {nullptr, kNoMeter};
    // Checked before it may run: an incomplete trigger, an unreadable schedule or an unknown
    // setting would never fire or would fail at every reading.
    bool sound = trigger->ReadyToSave() && trigger->TriggerType >= 0 && trigger->TriggerType <= 2 &&
                 trigger->IgnoreDuration >= 0 && trigger->IgnoreDuration <= 6 && trigger->RestartTrigger >= 0 &&
                 trigger->RestartTrigger <= 2 && (trigger->PeriodType == 0 || trigger->PeriodType == 1);
    if (sound) {
        try {
            // The answer is ignored; only whether the schedule can be parsed counts, so the offset
            // and the instant do not matter.
            Cron::TestAt(trigger->Schedule, 0, QDateTime::currentDateTimeUtc());
        } catch (const core::RuntimeException&) {
            sound = false;
        }
    }
    // For example, an ignore duration of 7 lands here. DataTriggerManager passes over triggers
    // that are not enabled, so this one stays idle until someone enables it.
    if (!sound)
        trigger->Enabled = false;
    // The new trigger as the editor takes it: a copy, so it starts with no period count.
    return {std::make_shared<DataTrigger>(*trigger, true), {}};
}

ImportResult Read(const QString& path, qint64 meterCount)
{
    // ReadText does the checking here too, so a file and a text in memory are judged by the same
    // rules.
    return DefinitionFileFrame::Read(path, meterCount, &ReadText);
}

}  // namespace TriggerDefinitionFile

}  // namespace lumo::events
