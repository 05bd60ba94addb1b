// Trigger definition files: written, read back, and refused with their messages.
#include "TriggerFixture.h"

#include "core/util/XmlHelpers.h"
#include "events/TriggerDefinitionFile.h"
#include "support/TestFiles.h"

#include <QFile>
#include <QLocale>

using lumo::events::DataTrigger;
using lumo::events::DataTriggerAction;
using lumo::events::DataTriggerCriteria;
using lumo::events::test::TriggerFixture;
namespace File = lumo::events::TriggerDefinitionFile;

namespace {

// Every field set here is one that the round trip checks, mostly with values that differ from what
// a file without them yields, such as 6 hours against 24, so an element lost on the way shows up
// as a mismatch.
std::shared_ptr<DataTrigger> FullTrigger()
{
    auto trigger = std::make_shared<DataTrigger>();
    // The angle brackets have to be escaped in the XML, or the name would break the document it is
    // written into.
    trigger->Name = QStringLiteral("Barn <north>");
    trigger->MeterNumber = 31;
    trigger->MatchAllCriteria = false;
    trigger->PeriodType = 1;
    trigger->PeriodHours = 6;
    trigger->NumberOfReads = 3;
    trigger->IgnoreDuration = DataTrigger::OneDay;
    trigger->RestartTrigger = 2;
    trigger->Schedule = QStringLiteral("0 8 * * 1-5");
    // One text fills two elements: the first number is the trigger time and the rest are the error
    // codes, so "7.5,3,7" is written with EDErrors "3,7" and joined again when read.
    trigger->SetErrorDetection(QStringLiteral("7.5,3,7"));
    trigger->SetIgnoreUntil(QDateTime(QDate(2026, 4, 1), QTime(6, 30), Qt::LocalTime));
    // The second value has seven significant digits, one more than the file keeps, so it comes
    // back as 0.123457. The first fits and comes back unchanged.
    for (const auto& [key, op, value] : {std::tuple{"Voltage 1", 2, 230.5}, std::tuple{"Total Kilowatt Hour", 5, 0.1234567}}) {
        auto rule = std::make_shared<DataTriggerCriteria>();
        rule->Key = QString::fromLatin1(key);
        rule->Operator = op;
        rule->Value = value;
        trigger->Criteria.push_back(rule);
    }
    auto mail = std::make_shared<DataTriggerAction>(31);
    mail->SetToAddress(QStringLiteral("ops@example.com"));
    mail->SetMessageBody(QStringLiteral("%name% reads %tkWh% kWh"));
    auto relay = std::make_shared<DataTriggerAction>(31);
    relay->Type = DataTriggerAction::Relay;
    relay->SetRelayNumber(1);
    relay->SetRelayOn(true);
    // The order matters: the round trip expects the mail as action 0 and the relay as action 1.
    trigger->AppendAction(mail);
    trigger->AppendAction(relay);
    return trigger;
}

// The elements go in as they are, without escaping, so a caller must pass well-formed XML. The
// type element is already there and must not be passed again.
QByteArray Document(const QString& elements)
{
    return (QStringLiteral("<?xml version=\"1.0\"?><root><type>DataTrigger</type>") + elements +
            QStringLiteral("</root>"))
        .toUtf8();
}

// The smallest set of elements the tests read successfully; periodtype, periodhours and the
// criteria are left out on purpose. The tests change it by replacing exact pieces of this text,
// and a replace that finds nothing leaves the string as it was without an error, so a change here
// has to be made in those search texts too.
const QString kRequired = QStringLiteral(
    "<name>N</name><matchallcriteria>1</matchallcriteria><enabled>1</enabled><period>5</period>"
    "<ignoreduration>0</ignoreduration><ignoreuntil>*</ignoreuntil><schedule>* * * * *</schedule>"
    "<restarttrigger>0</restarttrigger><periodcount>4</periodcount><meternumber>31</meternumber>"
    "<triggertype>2</triggertype><leakdetection/><EDTriggerTime>5</EDTriggerTime><EDErrors>1</EDErrors>"
    "<action0><type>0</type><parameters>{}</parameters></action0>");

}  // namespace

TEST_F(TriggerFixture, DefinitionFilesRoundTrip)
{
    // The meter has to exist before the file is read: a trigger for an unknown meter arrives
    // disabled, and the Enabled check near the end would fail.
    AddMeter(31);
    // Another user's decimal comma must not change the file.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const auto trigger = FullTrigger();
    const QString path = QDir::homePath() + QLatin1Char('/') + File::ProposedName(*trigger);
    const QByteArray text = File::Contents(*trigger, QStringLiteral("3.1.4"));
    lumo::test::WriteFile(path, text);
    // A formatter that followed the default locale would write 230,5 here.
    EXPECT_TRUE(text.contains("<value>230.5</value>")) << text.toStdString();
    // Six significant digits are kept, so 0.1234567 is rounded up to 0.123457; the value read back
    // is compared with the rounded number, not with the one set.
    EXPECT_TRUE(text.contains("<value>0.123457</value>"));
    EXPECT_TRUE(text.contains("<periodhours>6.00</periodhours>"));
    EXPECT_TRUE(text.contains("<EDErrors>3,7</EDErrors>"));
    EXPECT_TRUE(text.contains("<ignoreuntil>2026-04-01 06:30:00</ignoreuntil>"));
    EXPECT_TRUE(text.contains("<version>3.1.4</version>"));

    // The second argument is the number of meters defined; with 0 even a complete file is refused.
    // The German default is still in force, so reading is tested against the decimal comma as well
    // as writing.
    const auto result = File::Read(path, 1);
    // The default locale belongs to the whole process. It is set back before the first ASSERT,
    // because a failing ASSERT leaves the test at once and later tests would run with the German
    // one.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    ASSERT_TRUE(result.definition) << result.error.toStdString();
    const DataTrigger& read = *result.definition;
    // Id 0 means not stored yet. Together with the new IDCode it keeps a trigger that is read in
    // from being taken for the one it was written from.
    EXPECT_EQ(read.PersistentObjectInterface_Id(), 0);
    EXPECT_NE(read.IDCode, trigger->IDCode);
    EXPECT_EQ(read.Name, trigger->Name);
    EXPECT_EQ(read.MatchAllCriteria, false);
    EXPECT_EQ(read.PeriodType, 1);
    EXPECT_EQ(read.PeriodHours, 6);
    EXPECT_EQ(read.NumberOfReads, 3);
    EXPECT_EQ(read.IgnoreDuration, DataTrigger::OneDay);
    EXPECT_EQ(read.RestartTrigger, 2);
    EXPECT_EQ(read.Schedule, trigger->Schedule);
    EXPECT_EQ(read.ErrorDetection(), QStringLiteral("7.5,3,7"));
    EXPECT_EQ(read.IgnoreUntil(), trigger->IgnoreUntil());
    EXPECT_EQ(read.MeterNumber, 31);
    EXPECT_EQ(read.PeriodCount(), 0);
    EXPECT_FALSE(read.Fulfilled());
    ASSERT_EQ(read.Criteria.size(), 2u);
    EXPECT_EQ(read.Criteria[0]->Key, QStringLiteral("Voltage 1"));
    EXPECT_EQ(read.Criteria[0]->Operator, 2);
    EXPECT_EQ(read.Criteria[0]->Value, 230.5);
    EXPECT_EQ(read.Criteria[1]->Value, 0.123457);
    // The upper bound is the last index, not a count: 1 stands for two actions.
    ASSERT_EQ(read.ActionsUbound(), 1);
    EXPECT_EQ(read.Action(0)->Parameters(), trigger->Action(0)->Parameters());
    EXPECT_EQ(read.Action(1)->Type, DataTriggerAction::Relay);
    EXPECT_EQ(read.Action(1)->MeterNumber, 31);
    EXPECT_TRUE(read.Enabled);
    // Stored as a new trigger with new rows.
    ASSERT_TRUE(result.definition->Save(Database));
    // Reload searches by the row id, which was 0 until Save, so this also shows that saving gave
    // the trigger an id under which it can be found.
    EXPECT_TRUE(Reload(*result.definition));
}

TEST_F(TriggerFixture, DefinitionFilesAreReadWithTheirDefaultsAndRefusals)
{
    AddMeter(31);
    // Parses from memory, with one meter defined unless a case says otherwise.
    const auto read = [](const QString& elements, qint64 meters = 1) { return File::ReadText(Document(elements), meters); };

    auto minimal = read(kRequired);
    ASSERT_TRUE(minimal.definition) << minimal.error.toStdString();
    EXPECT_EQ(minimal.definition->PeriodType, 0);
    EXPECT_EQ(minimal.definition->PeriodHours, 24);
    EXPECT_FALSE(minimal.definition->IgnoreUntil());

    QString empties = kRequired;
    // Empty is not the same as missing: an empty name, schedule or error list gets a default,
    // while a required element that is absent refuses the file.
    empties.replace(QStringLiteral("<name>N</name>"), QStringLiteral("<name/>"))
        .replace(QStringLiteral("<schedule>* * * * *</schedule>"), QStringLiteral("<schedule></schedule>"))
        .replace(QStringLiteral("<EDErrors>1</EDErrors>"), QStringLiteral("<EDErrors/>"))
        .replace(QStringLiteral("<enabled>1</enabled>"), QStringLiteral("<enabled>true</enabled>"));
    // The first rule has no value and the numbering skips from 0 to 2, which tests the default
    // value and the end of the list in one go.
    empties += QStringLiteral("<criteria0><key>Voltage 1</key><operator>2</operator></criteria0>"
                              "<criteria2><key>Voltage 2</key><operator>0</operator><value>1</value></criteria2>"
                              "<periodtype>1</periodtype><periodhours>6.00</periodhours>");
    auto defaults = read(empties);
    ASSERT_TRUE(defaults.definition) << defaults.error.toStdString();
    EXPECT_EQ(defaults.definition->Name, QStringLiteral("Unknown"));
    EXPECT_EQ(defaults.definition->Schedule, QStringLiteral("* * * * *"));
    // An empty list of errors becomes a list holding a single 0, not an empty list.
    EXPECT_EQ(defaults.definition->EDErrors, QList<qint64>{0});
    EXPECT_FALSE(defaults.definition->Enabled);
    EXPECT_EQ(defaults.definition->PeriodType, 1);
    EXPECT_EQ(defaults.definition->PeriodHours, 6);
    ASSERT_EQ(defaults.definition->Criteria.size(), 1u);  // no criteria1: criteria2 is not read
    EXPECT_EQ(defaults.definition->Criteria[0]->Value, 0);

    // Checked before it may run: an incomplete or unreadable trigger arrives disabled.
    QString badSchedule = kRequired;
    // Two fields instead of five: the definition is still returned, only disabled, so the user
    // gets the trigger and can correct it.
    badSchedule.replace(QStringLiteral("<schedule>* * * * *</schedule>"), QStringLiteral("<schedule>* *</schedule>"));
    auto refused = read(badSchedule);
    ASSERT_TRUE(refused.definition);
    EXPECT_FALSE(refused.definition->Enabled);
    QString unknownMeter = kRequired;
    unknownMeter.replace(QStringLiteral("<meternumber>31</meternumber>"), QStringLiteral("<meternumber>99</meternumber>"));
    EXPECT_FALSE(read(unknownMeter).definition->Enabled);

    QString missing = kRequired;
    // The period has no default, unlike periodtype, whose absence simply gives 0.
    missing.remove(QStringLiteral("<period>5</period>"));
    EXPECT_EQ(read(missing).error, QStringLiteral("Parameter missing from data trigger file!"));
    EXPECT_EQ(File::ReadText("<root><type>Report</type></root>", 1).error, QStringLiteral("Not a Lumo data trigger file!"));
    // The root is never closed. Malformed XML gives the same message as a file of another kind,
    // not a parser error.
    EXPECT_EQ(File::ReadText("<root><name>x</name>", 1).error, QStringLiteral("Not a Lumo data trigger file!"));
    // The kind is compared as texts are everywhere: letter case aside.
    const auto anyCase = File::ReadText(Document(kRequired).replace("<type>DataTrigger</type>", "<type>DATATRIGGER</type>"), 1);
    EXPECT_TRUE(anyCase.definition) << anyCase.error.toStdString();
    EXPECT_EQ(read(kRequired, 0).error, QStringLiteral("Must have at least one meter defined!"));
    QString badJson = kRequired;
    // An array that is never closed is not valid JSON. Unlike a bad schedule, this refuses the
    // whole file.
    badJson.replace(QStringLiteral("<parameters>{}</parameters>"), QStringLiteral("<parameters>[1</parameters>"));
    EXPECT_FALSE(read(badJson).definition);
    QString badDate = kRequired;
    // Neither the star, which means no date, nor a date that can be read.
    badDate.replace(QStringLiteral("<ignoreuntil>*</ignoreuntil>"), QStringLiteral("<ignoreuntil>soon</ignoreuntil>"));
    EXPECT_FALSE(read(badDate).definition);
}

// The name refers to two entities, one naming a local file and one defined in the document;
// neither text may end up in the trigger.
TEST_F(TriggerFixture, DefinitionFilesExpandNoEntities)
{
    AddMeter(31);
    const QByteArray text =
        "<?xml version=\"1.0\"?><!DOCTYPE root [<!ENTITY secret SYSTEM \"file:///etc/passwd\">"
        "<!ENTITY big \"xxxxxxxxxxxxxxxx\">]><root><type>DataTrigger</type>" +
        kRequired.toUtf8().replace("<name>N</name>", "<name>&secret;&big;</name>") + "</root>";
    const auto result = File::ReadText(text, 1);
    // Refusing the document is as good as leaving the entities out, so the name is checked only if
    // there is a definition.
    if (result.definition) {
        EXPECT_FALSE(result.definition->Name.contains(QStringLiteral("root:")));
        EXPECT_FALSE(result.definition->Name.contains(QStringLiteral("xxxx")));
    }
}

TEST_F(TriggerFixture, ProposedFileNamesStayInsideTheChosenFolder)
{
    DataTrigger trigger;
    // Covers climbing out of the folder, separators inside the name, and names that leave nothing
    // usable of their own, such as the empty one.
    for (const char* name : {"Pump on", "../../etc/x", "a/b:c", "..", ""}) {
        trigger.Name = QString::fromUtf8(name);
        const QString proposed = File::ProposedName(trigger);
        EXPECT_TRUE(proposed.endsWith(QLatin1String(".trigger.xml"))) << name;
        // Without a slash the proposal is a single path component, so joining it to a folder
        // cannot lead into another one.
        EXPECT_FALSE(proposed.contains(QLatin1Char('/'))) << name;
        EXPECT_EQ(QFileInfo(QDir::homePath() + QLatin1Char('/') + proposed).absolutePath(), QDir::homePath()) << name;
    }
    trigger.Name = QStringLiteral("Pump on");
    // An ordinary name, space included, is kept as it is, so the cleaning must not go further than
    // it needs to.
    EXPECT_EQ(File::ProposedName(trigger), QStringLiteral("Pump on.trigger.xml"));
}
