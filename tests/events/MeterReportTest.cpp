// Report definitions: defaults, completeness, copies, schedule test and action parameters; their
// rows in table "Reports" of a real database file, old rows included; their definition files.
#include "TriggerFixture.h"

#include "core/util/XmlHelpers.h"
#include "events/actions/ActionHooks.h"
#include "events/reports/MeterReport.h"
#include "events/reports/ReportDefinitionFile.h"
#include "readings/PinSubstitutions.h"
#include "support/TestFiles.h"
#include "ztower/LocalMeterZTower.h"
#include "ztower/NameAndScaleSubstitution.h"

#include <QFile>
#include <QTemporaryDir>

#include <libxml/tree.h>

using lumo::events::MeterReport;
using lumo::preferences::FolderItem;
using Json = nlohmann::ordered_json;
namespace ActionHooks = lumo::events::ActionHooks;
namespace ReportFile = lumo::events::ReportDefinitionFile;

namespace {

const QString kContact = QStringLiteral("me@example.com");

// Adds to the trigger fixture a contact address that a test can change, a builder for a fully
// populated report, a field by field comparison, and helpers that read or doctor rows of table
// "Reports". Tests that save a report must first add its meter, since the database refuses a row
// whose meter does not exist.
class MeterReportTest : public lumo::events::test::TriggerFixture {
protected:
    void SetUp() override
    {
        TriggerFixture::SetUp();
        // The hook reads Contact at the time of the call, not now, so a test may assign Contact
        // later and the next lookup sees the new text.
        ActionHooks::InstallContactAddress([this] { return Contact; });
    }
    void TearDown() override
    {
        // The installed lambda holds this fixture's pointer and outlives the test unless it is
        // replaced, so it is cleared before the base class tears down.
        ActionHooks::InstallContactAddress({});
        TriggerFixture::TearDown();
    }

    // A report with every stored field away from its default.
    std::shared_ptr<MeterReport> FullReport(qint64 meterNumber)
    {
        // Action stays at its default, Email. The e-mail setters further down depend on that,
        // because they ignore their argument while the action is File.
        auto report = std::make_shared<MeterReport>();
        // Angle brackets, ampersand and quotes make the definition file round trip prove that XML
        // special characters are escaped and restored.
        report->Name = QStringLiteral("Barn <north> & \"south\"");
        report->MeterNumber = meterNumber;
        // "Computer Date" has to be among the columns: the readers append it when it is absent,
        // and a round trip would then return four columns instead of three.
        report->ColumnNames = {QStringLiteral("Total Kilowatt Hour"), QStringLiteral("Computer Date"),
                               QStringLiteral("Voltage 1")};
        // One code per column, in the same order. A shorter list would be padded with 1 on reading
        // and no longer compare equal.
        report->ColumnSummaryTypes = {5, 1, 12};
        report->MaximumRecordCount = 250;
        report->RecordRange = 2;
        // Dates are given in whole seconds, the precision of the date texts in definition files,
        // so they compare equal after a round trip.
        report->SinceDate = QDateTime(QDate(2025, 12, 1), QTime(6, 15, 30), Qt::LocalTime);
        report->BetweenFromDate = QDateTime(QDate(2026, 1, 2), QTime(0, 0, 1), Qt::LocalTime);
        report->BetweenToDate = QDateTime(QDate(2026, 2, 28), QTime(23, 59, 59), Qt::LocalTime);
        report->Enabled = false;
        report->Format = MeterReport::ExcelCSV;
        report->IncludeCountColumn = true;
        report->Schedule = QStringLiteral("15 6 * * 1-5");
        report->ScheduleEnabled = true;
        report->SummaryKey = QStringLiteral("Computer Date");
        report->SummaryBreak = QStringLiteral("Days");
        report->SummaryRangeFrom = 2.5;
        report->SummaryRangeStep = 0.125;
        report->SummaryMaxLines = 40;
        report->SetDestinationAddress(QStringLiteral("ops@example.com"));
        // The CR LF is deliberate input: the setter stores line ends as a single LF, so the
        // parameters hold "Hi\n%tkWh%".
        report->SetEmailBodyFormat(QStringLiteral("Hi\r\n%tkWh%"));
        report->SetEmailIncludeDateInFilename(true);
        report->SetEmailIncludeFullReport(false);
        return report;
    }

    // Compares the fields that are stored. RowID is left out so that a report read from a file,
    // which has Id 0, can be compared with one that was saved; tests check RowID themselves.
    static void ExpectSameFields(const MeterReport& a, const MeterReport& b)
    {
        EXPECT_EQ(a.Name, b.Name);
        EXPECT_EQ(a.MeterNumber, b.MeterNumber);
        EXPECT_EQ(a.ColumnNames, b.ColumnNames);
        EXPECT_EQ(a.ColumnSummaryTypes, b.ColumnSummaryTypes);
        EXPECT_EQ(a.MaximumRecordCount, b.MaximumRecordCount);
        EXPECT_EQ(a.RecordRange, b.RecordRange);
        EXPECT_EQ(a.SinceDate, b.SinceDate);
        EXPECT_EQ(a.BetweenFromDate, b.BetweenFromDate);
        EXPECT_EQ(a.BetweenToDate, b.BetweenToDate);
        EXPECT_EQ(a.Enabled, b.Enabled);
        EXPECT_EQ(a.Format, b.Format);
        EXPECT_EQ(a.IncludeCountColumn, b.IncludeCountColumn);
        EXPECT_EQ(a.Schedule, b.Schedule);
        EXPECT_EQ(a.ScheduleEnabled, b.ScheduleEnabled);
        EXPECT_EQ(a.SummaryKey, b.SummaryKey);
        EXPECT_EQ(a.SummaryBreak, b.SummaryBreak);
        EXPECT_DOUBLE_EQ(a.SummaryRangeFrom, b.SummaryRangeFrom);
        EXPECT_DOUBLE_EQ(a.SummaryRangeStep, b.SummaryRangeStep);
        EXPECT_EQ(a.SummaryMaxLines, b.SummaryMaxLines);
        EXPECT_EQ(a.Action(), b.Action());
        // An ordered JSON object keeps its members in insertion order and compares them in that
        // order, so a reader that rearranged them would fail here as well.
        EXPECT_EQ(a.ActionParams(), b.ActionParams());
    }

    // The stored row of a report, as the table holds it.
    lumo::storage::RecordSetPtr Row(qint64 id)
    {
        return Database->SQLSelect(QStringLiteral("SELECT * FROM Reports WHERE ID = ?"), {id});
    }

    // A report read from a row inserted with the given column values (the others from a full
    // report of meter 7).
    std::shared_ptr<MeterReport> ReadRow(const QVariantMap& values)
    {
        // Saving first and updating afterwards lets a row hold texts that Save would not write,
        // such as NULL dates or older destinations. Meter 7 must exist by now, or the save is
        // refused.
        auto report = FullReport(7);
        EXPECT_TRUE(report->Save(*Database));
        QStringList sets;
        QVariantList binds;
        // Names and values are collected in one pass so that they stay paired. For Action and
        // Destination the statement becomes "SET Action = ?, Destination = ? WHERE ID = ?". The
        // map must not be empty, as SET needs at least one column.
        for (auto it = values.begin(); it != values.end(); ++it) {
            sets << it.key() + QStringLiteral(" = ?");
            binds << it.value();
        }
        // The Id is bound last because its placeholder, in the WHERE clause, comes after those of
        // the SET list.
        binds << report->RowID;
        Database->SQLExecute(QStringLiteral("UPDATE Reports SET ") + sets.join(QStringLiteral(", ")) +
                                 QStringLiteral(" WHERE ID = ?"),
                             binds);
        EXPECT_FALSE(Database->Error()) << Database->ErrorMessage().toStdString();
        // A new object does the reading, so what the test sees comes from the row and not from the
        // report that was saved.
        auto read = std::make_shared<MeterReport>();
        read->FromRecordSet(*Row(report->RowID));
        return read;
    }

    // GoogleTest builds a new fixture object for each test, so a change made by one test does not
    // reach the next.
    QString Contact = kContact;
};

// ---- definition ---------------------------------------------------------------------------

TEST_F(MeterReportTest, NewReportHasTheDeclaredDefaultsAndIsNotReadyUntilNamedWithAMeter)
{
    MeterReport report;
    const QDateTime midnight(QDate::currentDate(), QTime(0, 0), Qt::LocalTime);
    EXPECT_EQ(report.ColumnNames, QStringList{QStringLiteral("Computer Date")});
    EXPECT_EQ(report.ColumnSummaryTypes, QList<qint64>{1});
    EXPECT_EQ(report.Action(), MeterReport::Email);
    // A new report already carries the contact address as a stored parameter; no other member is
    // present until a setter writes it.
    EXPECT_EQ(report.ActionParams(), (Json{{"Address", "me@example.com"}}));
    // The record combines two fields in one text: a leading "!" marks a schedule that is switched
    // off. The new report's schedule is therefore hourly at minute 0, but disabled.
    EXPECT_EQ(report.ToDatabaseRecord().Value(QStringLiteral("Schedule")).toString(),
              QStringLiteral("!0 * * * *"));
    EXPECT_TRUE(report.Enabled);
    EXPECT_EQ(report.MaximumRecordCount, 1000);
    EXPECT_EQ(report.RecordRange, 0);
    EXPECT_EQ(report.SinceDate, midnight);
    EXPECT_EQ(report.BetweenFromDate, midnight);
    EXPECT_EQ(report.BetweenToDate, midnight);
    EXPECT_FALSE(report.Summarizing());

    // Name and meter number are both required: the report is still refused with only the name set,
    // and passes once the meter number follows.
    EXPECT_FALSE(report.ReadyToSave());
    report.Name = QStringLiteral("Daily");
    EXPECT_FALSE(report.ReadyToSave());
    report.MeterNumber = 3;
    EXPECT_TRUE(report.ReadyToSave());

    // Contact has to change before the next report is constructed, because the constructor takes
    // over the address. The report is complete otherwise, so the missing "@" alone makes it
    // unready.
    Contact = QStringLiteral("nobody");
    MeterReport withoutAt;
    withoutAt.Name = QStringLiteral("Daily");
    withoutAt.MeterNumber = 3;
    EXPECT_FALSE(withoutAt.ReadyToSave());
}

TEST_F(MeterReportTest, CompletenessFollowsRangeAndAction)
{
    // The directory exists as long as this object does, so it must outlive the loop below for the
    // case with an existing folder to pass.
    QTemporaryDir folder;
    // Each case applies one change to a report that would be ready without it; "what" names the
    // case in a failure message.
    struct Case {
        const char* what;
        std::function<void(MeterReport&)> change;
        bool ready;
    };
    const std::vector<Case> cases = {
        {"no columns",
         [](MeterReport& r) {
             // Columns and codes are parallel lists, so both are emptied together.
             r.ColumnNames.clear();
             r.ColumnSummaryTypes.clear();
         },
         false},
        {"recent, zero readings", [](MeterReport& r) { r.MaximumRecordCount = 0; }, false},
        {"since without a date",
         [](MeterReport& r) {
             r.RecordRange = 1;
             r.SinceDate.reset();
         },
         false},
        {"between without an end",
         [](MeterReport& r) {
             r.RecordRange = 2;
             r.BetweenToDate.reset();
         },
         false},
        {"unknown range passes",
         [](MeterReport& r) {
             // The dates are checked only for the range that uses them. Range 3 matches none of
             // the known ones, so the cleared date does not count against the report.
             r.RecordRange = 3;
             r.SinceDate.reset();
         },
         true},
        {"action 2", [](MeterReport& r) { r.SetAction(MeterReport::Actions(2)); }, false},
        {"folder without a folder", [](MeterReport& r) { r.SetAction(MeterReport::File); }, false},
        {"folder that exists",
         [&](MeterReport& r) {
             // The action has to be set first: SetDestinationFolder does nothing unless the action
             // is File.
             r.SetAction(MeterReport::File);
             r.SetDestinationFolder(FolderItem(folder.path()));
         },
         true},
        {"folder that is gone",
         [](MeterReport& r) {
             r.SetAction(MeterReport::File);
             r.SetDestinationFolder(FolderItem(QStringLiteral("/nonexistent/reports")));
         },
         false},
    };
    for (const Case& c : cases) {
        // A fresh report per case keeps one case's change from leaking into the next.
        MeterReport report;
        report.Name = QStringLiteral("R");
        report.MeterNumber = 1;
        c.change(report);
        EXPECT_EQ(report.ReadyToSave(), c.ready) << c.what;
    }
}

TEST_F(MeterReportTest, ColumnsAndCodes)
{
    MeterReport report;
    // Names are compared without regard to case and the first one wins, taking its own code along.
    // "a" and the second "A" go together with codes 2 and 8, which leaves A and B with codes 1 and
    // 4.
    report.ColumnNames = {QStringLiteral("A"), QStringLiteral("a"), QStringLiteral("B"), QStringLiteral("A")};
    report.ColumnSummaryTypes = {1, 2, 4, 8};
    report.DeleteDuplicateColumns();
    EXPECT_EQ(report.ColumnNames, (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    EXPECT_EQ(report.ColumnSummaryTypes, (QList<qint64>{1, 4}));

    // A code is a set of bits, and the list returns the positions of those that are set: 5 is
    // binary 101 and gives 0 and 2, while 10 is binary 1010 and gives 1 and 3. Zero and negative
    // codes give an empty list.
    report.ColumnSummaryTypes = {0, 1, 5, 10, -3};
    report.ColumnNames = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"),
                          QStringLiteral("e")};
    EXPECT_EQ(report.ColumnSummaryTypesList(0), QList<qint64>{});
    EXPECT_EQ(report.ColumnSummaryTypesList(1), QList<qint64>{0});
    EXPECT_EQ(report.ColumnSummaryTypesList(2), (QList<qint64>{0, 2}));
    EXPECT_EQ(report.ColumnSummaryTypesList(3), (QList<qint64>{1, 3}));
    EXPECT_EQ(report.ColumnSummaryTypesList(4), QList<qint64>{});

    // Values under the keys "Analog Input 3" and "analog input 8" are divided by 4095, so 2047.5
    // becomes 0.5; letter case does not matter. Input 9 and other keys such as "Computer Date"
    // return the value unchanged.
    EXPECT_DOUBLE_EQ(MeterReport::PrescaleForKey(QStringLiteral("Analog Input 3"), 4095), 1.0);
    EXPECT_DOUBLE_EQ(MeterReport::PrescaleForKey(QStringLiteral("analog input 8"), 2047.5), 0.5);
    EXPECT_DOUBLE_EQ(MeterReport::PrescaleForKey(QStringLiteral("Analog Input 9"), 10), 10);
    EXPECT_DOUBLE_EQ(MeterReport::PrescaleForKey(QStringLiteral("Computer Date"), 10), 10);
}

TEST_F(MeterReportTest, ComparesByRowId)
{
    // Only RowID decides the order, so two reports with different names but the same Id are equal.
    // Any report sorts after a null one.
    MeterReport seven, otherSeven, nine;
    seven.RowID = 7;
    otherSeven.RowID = 7;
    otherSeven.Name = QStringLiteral("other");
    nine.RowID = 9;
    EXPECT_EQ(seven.Operator_Compare(nullptr), 1);
    EXPECT_EQ(seven.Operator_Compare(&otherSeven), 0);
    EXPECT_EQ(seven.Operator_Compare(&nine), -1);
    EXPECT_EQ(nine.Operator_Compare(&seven), 1);
}

TEST_F(MeterReportTest, CloneIsEqualAndIndependent)
{
    auto source = FullReport(7);
    source->RowID = 12;
    // This field is not carried over by Clone, which is why the clone's list is expected to be
    // empty although the source has an entry.
    source->ColumnSummaryTypeName = {QStringLiteral("Mean\tMinimum")};
    auto clone = source->Clone();
    ExpectSameFields(*clone, *source);
    EXPECT_EQ(clone->RowID, 12);
    EXPECT_EQ(clone->Operator_Compare(source.get()), 0);
    EXPECT_TRUE(clone->ColumnSummaryTypeName.isEmpty());

    // Changes one value in the parameters, one in a list and one in an optional date, to show that
    // the clone shares none of the three with its source.
    clone->SetDestinationAddress(QStringLiteral("changed@example.com"));
    clone->ColumnNames.append(QStringLiteral("Voltage 2"));
    clone->SinceDate = clone->SinceDate->addDays(1);
    EXPECT_EQ(source->DestinationAddress(), QStringLiteral("ops@example.com"));
    EXPECT_EQ(source->ColumnNames.size(), 3);
    EXPECT_EQ(source->SinceDate->date(), QDate(2025, 12, 1));
}

TEST_F(MeterReportTest, ScheduleRunsInTheMetersZone)
{
    // The meter's clock is three hours behind UTC; the computer's zone plays no part.
    const auto meter =
        AddMeter(4, lumo::readings::MeterData::ModelV4, QStringLiteral("America/Argentina/Buenos_Aires"));
    MeterReport report;
    report.Name = QStringLiteral("Night");
    report.MeterNumber = 4;
    // Half past two on the meter's clock, which is 05:30 UTC.
    report.Schedule = QStringLiteral("30 2 * * *");
    report.ScheduleEnabled = true;

    // The 40 seconds are there on purpose: a schedule matches the whole minute, not just its first
    // second.
    Clock.SetNow(QDateTime(QDate(2026, 3, 11), QTime(5, 30, 40), Qt::UTC));
    EXPECT_TRUE(report.IsDue(Clock));
    // 02:30 UTC would match if the schedule were read as UTC. On the meter's clock it is 23:30 of
    // the previous day, so the report is not due.
    Clock.SetNow(QDateTime(QDate(2026, 3, 11), QTime(2, 30), Qt::UTC));
    EXPECT_FALSE(report.IsDue(Clock));

    // Back to a minute that is due, so that the following refusals can only come from the switched
    // off schedule or the unknown meter.
    Clock.SetNow(QDateTime(QDate(2026, 3, 11), QTime(5, 30), Qt::UTC));
    report.ScheduleEnabled = false;
    EXPECT_FALSE(report.IsDue(Clock));
    report.ScheduleEnabled = true;
    report.MeterNumber = 99;  // no such meter
    EXPECT_FALSE(report.IsDue(Clock));
    report.MeterNumber = 4;
    // Four fields instead of five. A malformed schedule raises an exception rather than counting
    // as not due, so callers of IsDue must be ready for it.
    report.Schedule = QStringLiteral("30 2 * *");
    EXPECT_THROW(report.IsDue(Clock), lumo::core::UnsupportedFormatException);
}

// ---- action parameters --------------------------------------------------------------------

TEST_F(MeterReportTest, SettersWriteOnlyTheirOwnActionsMembers)
{
    MeterReport report;
    // With the action set to File, the four e-mail setters that follow leave the parameters alone.
    report.SetAction(MeterReport::File);
    report.SetDestinationAddress(QStringLiteral("x@example.com"));
    report.SetEmailBodyFormat(QStringLiteral("body"));
    report.SetEmailIncludeDateInFilename(true);
    report.SetEmailIncludeFullReport(false);
    EXPECT_EQ(report.ActionParams(), (Json{{"Address", "me@example.com"}}));
    // Neither member is in the parameters, so the getters fall back to their defaults: the full
    // report is included and the date is not part of the file name.
    EXPECT_TRUE(report.EmailIncludeFullReport());
    EXPECT_FALSE(report.EmailIncludeDateInFilename());

    QTemporaryDir folder;
    report.SetDestinationFolder(FolderItem(folder.path()));
    // Switching the action does not discard the other action's parameters, so the folder chosen
    // above is still there when the action returns to File.
    report.SetAction(MeterReport::Email);
    report.SetEmailBodyFormat(QStringLiteral("body"));
    report.SetDestinationFolder(std::nullopt);  // ignored while e-mailing
    report.SetAction(MeterReport::File);
    ASSERT_TRUE(report.DestinationFolder());
    EXPECT_EQ(report.DestinationFolder()->Path(), folder.path());
    const Json params = report.ActionParams();
    EXPECT_EQ(params.value("Format", ""), "body");
    EXPECT_EQ(params.value("Address", ""), "me@example.com");

    // While the action is File, passing no folder removes the "SaveInfo" member itself instead of
    // leaving an empty text behind.
    report.SetDestinationFolder(std::nullopt);
    EXPECT_FALSE(report.ActionParams().contains("SaveInfo"));
    EXPECT_FALSE(report.DestinationFolder());
}

TEST_F(MeterReportTest, AddressFallsBackToTheContactAddress)
{
    MeterReport report;
    // An address made of blanks counts as empty. Since the member is present, the contact address
    // takes its place in the parameters.
    Json params{{"Address", "   "}};
    report.SetAction(MeterReport::File);
    report.SetActionParams(&params);
    EXPECT_EQ(report.DestinationAddress(), kContact);
    EXPECT_EQ(report.ActionParams().value("Address", ""), "me@example.com");  // stored, also while filing

    // Without an "Address" member the getter still answers with the contact address, but here the
    // parameters stay as they are.
    params = Json::object();
    report.SetActionParams(&params);
    EXPECT_EQ(report.DestinationAddress(), kContact);
    EXPECT_FALSE(report.ActionParams().contains("Address"));  // the setter refuses while filing

    report.SetAction(MeterReport::Email);
    // Blanks are ignored only when deciding whether the address is empty. A real address is
    // returned exactly as given, surrounding blanks included.
    report.SetDestinationAddress(QStringLiteral("  a@b.example "));
    EXPECT_EQ(report.DestinationAddress(), QStringLiteral("  a@b.example "));

    // The local object is a copy, so editing it must not alter the report. Parameters change only
    // through the setters.
    Json returned = report.ActionParams();
    returned["Address"] = "changed";
    EXPECT_EQ(report.DestinationAddress(), QStringLiteral("  a@b.example "));
    // A null pointer leaves an empty object; it does not bring back the address that a new report
    // starts with.
    report.SetActionParams(nullptr);
    EXPECT_EQ(report.ActionParams(), Json::object());
}

TEST_F(MeterReportTest, FolderReferenceIsHexOrTakenRaw)
{
    MeterReport report;
    report.SetAction(MeterReport::File);
    const QString path = QStringLiteral("/srv/Reports");
    // Builds the same reference in mixed case: the text is upper case hex except for the F at
    // index 1, so it starts with "2f" while later letters stay upper case. Decoding must accept
    // both forms in one text.
    QString mixed = QString::fromLatin1(path.toUtf8().toHex().toUpper());
    mixed[1] = mixed[1].toLower();
    mixed[3] = mixed[3].toLower();
    for (const auto& [text, expected] : std::vector<std::pair<QString, QString>>{
             {mixed, path},
             {QString::fromLatin1(path.toUtf8().toHex()), path},
             {QStringLiteral("/srv/Raw reports"),
              QStringLiteral("/srv/Raw reports")},  // not hex: used as it is
             {QStringLiteral("2F2"), QString()},    // odd digits: raw, not absolute
         }) {
        Json params{{"SaveInfo", text.toStdString()}};
        report.SetActionParams(&params);
        const auto folder = report.DestinationFolder();
        // A missing folder is compared as an empty path. That is the outcome for "2F2", which
        // cannot be hex with three digits and is not an absolute path when taken as it stands.
        EXPECT_EQ(folder ? folder->Path() : QString(), expected) << text.toStdString();
    }
}

TEST_F(MeterReportTest, EmailBodyTemplateAndDefaultBody)
{
    MeterReport report;
    report.MeterNumber = 5;
    // CR LF and a lone CR both become LF when the text is stored. This happens without a meter, as
    // the parameters show before one is added.
    report.SetEmailBodyFormat(QStringLiteral("a\r\nb\rc"));
    EXPECT_EQ(report.ActionParams().value("Format", ""), "a\nb\nc");
    // Reading the template does need the meter. Until meter 5 exists the getter returns this fixed
    // text, while the stored template stays intact and appears once the meter is added.
    EXPECT_EQ(report.EmailBodyFormat(), QStringLiteral("Application Error occurred! SelectedMeter = nil"));

    AddMeter(5);
    EXPECT_EQ(report.EmailBodyFormat(), QStringLiteral("a\nb\nc"));
    // An empty template is a stored choice and is returned as empty. The default body appears only
    // when the "Format" member is absent, as below.
    report.SetEmailBodyFormat(QString());
    EXPECT_EQ(report.EmailBodyFormat(), QString());

    Json none = Json::object();
    report.SetActionParams(&none);
    const QStringList lines = report.EmailBodyFormat().split(QLatin1Char('\n'));
    // Must hold before the lines are indexed from the end below, so the test stops here if the
    // body is too short.
    ASSERT_GT(lines.size(), 8);
    EXPECT_EQ(lines.first(), QStringLiteral("Here are the latest meter data values for your report."));
    EXPECT_TRUE(lines.contains(QStringLiteral("Meter Number: %mNumber%")));
    for (const char* line : {"Power Factor 1: %cos1%", "Power Factor 2: %cos2%", "Power Factor 3: %cos3%"})
        EXPECT_TRUE(lines.contains(QString::fromUtf8(line))) << line;
    // Takes three of the last four lines, starting four from the end: a blank line, the greeting
    // and the signature. The very last line is not compared.
    EXPECT_EQ(lines.mid(lines.size() - 4, 3),
              (QStringList{QString(), QStringLiteral("Happy Reporting,"), QStringLiteral("Vantrel Lumo")}));
    EXPECT_FALSE(report.ActionParams().contains("Format"));  // the default is not stored
}

TEST_F(MeterReportTest, DefaultBodyOfAZTowerNamesItsPinsAsTheUserDid)
{
    using lumo::ztower::LocalMeterZTower;
    // The lookup is installed for the whole process and not for this fixture, so the test has to
    // remove it again once the body has been built.
    lumo::ztower::InstallZTowerPinLookup();
    const auto tower =
        LocalMeterZTower::Create(QStringLiteral("Tower"), 6, lumo::readings::MeterData::ModelZTower,
                                 QStringLiteral("/dev/null"), 8, QString(), 60);
    // Gives pin "Digital Input 1" the name "Pump". Only the label in the body changes; the
    // placeholder %Din1% stays, and pins without a substitution keep their standard name.
    tower->SetSubstitutions(
        std::make_shared<lumo::ztower::NameAndScaleSubstitution>(QStringLiteral("Digital Input 1$$Pump$$0")));
    Meters->Add(tower);
    MeterReport report;
    report.MeterNumber = 6;
    const QStringList lines = report.EmailBodyFormat().split(QLatin1Char('\n'));
    // Removed as soon as the body is in hand, so that later tests do not see the tower's pin
    // names.
    lumo::readings::InstallPinSubstitutionLookup({});
    EXPECT_TRUE(lines.contains(QStringLiteral("Pump: %Din1%"))) << lines.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("Digital Input 2: %Din2%")));
    EXPECT_FALSE(lines.contains(QStringLiteral("Power Factor 1: %cos1%")));
}

TEST_F(MeterReportTest, MeterIdFollowsTheMeterNumber)
{
    const auto meter = AddMeter(21);
    MeterReport report;
    report.MeterNumber = 21;
    EXPECT_EQ(report.MeterID(), meter->PersistentObjectInterface_Id());
    EXPECT_EQ(report.SelectedMeter(), meter);
    // The number is cleared first, so that 21 can only come from looking up the meter by its Id.
    report.MeterNumber = 0;
    report.SetMeterID(meter->PersistentObjectInterface_Id());
    EXPECT_EQ(report.MeterNumber, 21);
    // An Id that belongs to no meter is ignored and the previous number stays.
    report.SetMeterID(9999);
    EXPECT_EQ(report.MeterNumber, 21);
    // The Id is looked up from the number on demand, so a number without a meter gives 0 and not
    // the Id of the meter selected before.
    report.MeterNumber = 22;
    EXPECT_EQ(report.MeterID(), 0);
    // The text "none" means no summary, just as an empty key does.
    report.SummaryKey = QStringLiteral("none");
    EXPECT_FALSE(report.Summarizing());
    report.SummaryKey = QStringLiteral("Computer Date");
    EXPECT_TRUE(report.Summarizing());
}

// ---- table "Reports" ----------------------------------------------------------------------

TEST_F(MeterReportTest, EveryFieldRoundTripsThroughTheTable)
{
    // Without this meter the save below would be refused.
    AddMeter(7);
    auto report = FullReport(7);
    ASSERT_TRUE(report->Save(*Database));
    ASSERT_GT(report->RowID, 0);
    const auto row = Row(report->RowID);
    ASSERT_EQ(row->RecordCount(), 1);
    EXPECT_FALSE(row->BooleanValue(QStringLiteral("SingleFile")));
    EXPECT_EQ(row->StringValue(QStringLiteral("Schedule")), QStringLiteral("15 6 * * 1-5"));
    EXPECT_EQ(row->StringValue(QStringLiteral("SelectedColumnSummaryTypes")), QStringLiteral("5,1,12"));
    // The text is parsed before comparing, so the spacing of the stored JSON does not matter. The
    // members are those the e-mail setters wrote, with the line end already reduced to LF.
    EXPECT_EQ(Json::parse(row->StringValue(QStringLiteral("Destination")).toStdString()),
              (Json{{"Address", "ops@example.com"},
                    {"Format", "Hi\n%tkWh%"},
                    {"IncludeFilename", true},
                    {"FullReport", false}}));

    const auto loaded = MeterReport::LoadAll(*Database);
    ASSERT_EQ(loaded.size(), 1u);
    ExpectSameFields(*loaded.front(), *report);
    EXPECT_EQ(loaded.front()->RowID, report->RowID);

    // An update writes the same columns into the same row.
    loaded.front()->ScheduleEnabled = false;
    loaded.front()->Name = QStringLiteral("Renamed");
    ASSERT_TRUE(loaded.front()->Save(*Database));
    EXPECT_EQ(loaded.front()->RowID, report->RowID);
    // Disabling a schedule keeps its text and only puts "!" in front, so it can be switched on
    // again without loss.
    EXPECT_EQ(Row(report->RowID)->StringValue(QStringLiteral("Schedule")), QStringLiteral("!15 6 * * 1-5"));
    const auto again = MeterReport::LoadAll(*Database);
    ASSERT_EQ(again.size(), 1u);
    ExpectSameFields(*again.front(), *loaded.front());
}

TEST_F(MeterReportTest, ReadingARowRepairsColumnsAndCodes)
{
    AddMeter(7);
    // A default QVariant in "codes" stands for a NULL in the column, as opposed to an empty text;
    // both must give the same result.
    struct Case {
        const char* columns;
        QVariant codes;
        QStringList expectedColumns;
        QList<qint64> expectedCodes;
    };
    // Rules covered: a missing "Computer Date" is appended with code 1; absent, zero or negative
    // codes become 1, so "0,-3,6" reads as 1, 1, 6; a short list is padded with 1; surplus codes
    // stay. A repeated column goes with its own code: in "A,Computer Date,a,B" the 4 of "a" is
    // dropped and B keeps 8.
    const std::vector<Case> cases = {
        {"A,B", "3,6", {"A", "B", "Computer Date"}, {3, 6, 1}},
        {"A,Computer Date,B", QVariant(), {"A", "Computer Date", "B"}, {1, 1, 1}},
        {"A,Computer Date,B", "", {"A", "Computer Date", "B"}, {1, 1, 1}},
        {"A,Computer Date,B", "0,-3,6", {"A", "Computer Date", "B"}, {1, 1, 6}},
        {"A,Computer Date,B,C", "4,2", {"A", "Computer Date", "B", "C"}, {4, 2, 1, 1}},
        {"A,Computer Date,B", "1,2,4,8,16", {"A", "Computer Date", "B"}, {1, 2, 4, 8, 16}},
        {"A,Computer Date,a,B", "2,1,4,8", {"A", "Computer Date", "B"}, {2, 1, 8}},
    };
    for (const Case& c : cases) {
        const auto report = ReadRow({{QStringLiteral("SelectedColumns"), QString::fromLatin1(c.columns)},
                                     {QStringLiteral("SelectedColumnSummaryTypes"), c.codes}});
        EXPECT_EQ(report->ColumnNames, c.expectedColumns) << c.columns;
        EXPECT_EQ(report->ColumnSummaryTypes, c.expectedCodes) << c.columns;
    }
    // More codes than columns are written back as they were read.
    auto surplus = ReadRow({{QStringLiteral("SelectedColumnSummaryTypes"), QStringLiteral("5,1,12,8,16")}});
    ASSERT_TRUE(surplus->Save(*Database));
    EXPECT_EQ(Row(surplus->RowID)->StringValue(QStringLiteral("SelectedColumnSummaryTypes")),
              QStringLiteral("5,1,12,8,16"));
}

TEST_F(MeterReportTest, ReadingARowFillsMissingDatesAndScheduleState)
{
    AddMeter(7);
    const auto report = ReadRow({{QStringLiteral("SinceDate"), QVariant()},
                                 {QStringLiteral("BetweenFromDate"), QVariant()},
                                 {QStringLiteral("BetweenToDate"), QVariant()},
                                 {QStringLiteral("Schedule"), QStringLiteral("!0 * * * *")}});
    // 31,536,000 seconds are 365 days of 86,400 seconds. The missing start dates begin at midnight
    // of that day, while a missing end date becomes the last second of today.
    const QDate yearAgo = QDateTime::currentDateTime().addSecs(-31'536'000).date();
    EXPECT_EQ(report->SinceDate, QDateTime(yearAgo, QTime(0, 0), Qt::LocalTime));
    EXPECT_EQ(report->BetweenFromDate, QDateTime(yearAgo, QTime(0, 0), Qt::LocalTime));
    EXPECT_EQ(report->BetweenToDate, QDateTime(QDate::currentDate(), QTime(23, 59, 59), Qt::LocalTime));
    EXPECT_EQ(report->Schedule, QStringLiteral("0 * * * *"));
    EXPECT_FALSE(report->ScheduleEnabled);
    // Without a leading "!" the schedule counts as enabled; there is no separate column for the
    // state in the row.
    EXPECT_TRUE(ReadRow({{QStringLiteral("Schedule"), QStringLiteral("5 * * * *")}})->ScheduleEnabled);
}

TEST_F(MeterReportTest, ReadingARowTurnsOlderDestinationsIntoParameters)
{
    AddMeter(7);
    const QString folderHex = QString::fromLatin1(QByteArray("/srv/Reports").toHex());
    struct Case {
        qint64 action;
        QString destination;
        Json expected;
    };
    // A JSON object is kept, unknown members included, and gains the contact address if it has
    // none. Any other text is read by action: for 0 it is the recipient, for 1 a folder reference
    // kept in upper case next to the contact address, and for 2 it is dropped.
    const std::vector<Case> cases = {
        {0, QStringLiteral("{}"), Json{{"Address", "me@example.com"}}},
        {0, QStringLiteral("{\"Address\":\"x@y.example\",\"Other\":3}"),
         Json{{"Address", "x@y.example"}, {"Other", 3}}},
        {0, QStringLiteral("old@example.com"), Json{{"Address", "old@example.com"}}},
        {1, folderHex, Json{{"Address", "me@example.com"}, {"SaveInfo", folderHex.toUpper().toStdString()}}},
        {2, QStringLiteral("whatever"), Json{{"Address", "me@example.com"}}},
        // Older plain texts that happen to read as JSON values other than an object are still
        // plain texts: a recipient made of digits, a folder reference whose hex holds no letter.
        {0, QStringLiteral("5551234"), Json{{"Address", "5551234"}}},
        {1, QStringLiteral("2030313233"), Json{{"Address", "me@example.com"}}},
    };
    for (const Case& c : cases) {
        const auto report =
            ReadRow({{QStringLiteral("Action"), c.action}, {QStringLiteral("Destination"), c.destination}});
        EXPECT_EQ(report->ActionParams(), c.expected) << c.destination.toStdString();
        // The number is kept even if it is neither Email nor File, so an action of 2 survives
        // reading.
        EXPECT_EQ(report->Action(), c.action);
    }
    // With no contact address to fall back on, the member is still written, holding an empty text.
    Contact.clear();
    EXPECT_EQ(ReadRow({{QStringLiteral("Destination"), QStringLiteral("{}")}})->ActionParams(),
              (Json{{"Address", ""}}));
}

TEST_F(MeterReportTest, ReadsARowOfTheOlderLayout)
{
    const auto meter12 = AddMeter(41);
    // A table of its own name stands in for the older layout, which leaves the real "Reports"
    // table untouched. It has no date, range or summary columns, and names its meters by Id in one
    // text.
    Database->SQLExecute(QStringLiteral(
        "CREATE TABLE OldReports (ID INTEGER PRIMARY KEY, Name TEXT, SelectedColumns TEXT, RecordCount "
        "INTEGER, "
        "Action INTEGER, OutputFormat INTEGER, Enabled BOOL, Schedule TEXT, Destination TEXT, Meters TEXT)"));
    // Covers several conversions at once: a repeated column, no "Computer Date", a plain text
    // address, and a meter list whose first entry is the Id of meter 41.
    Database->SQLExecute(
        QStringLiteral("INSERT INTO OldReports VALUES (3, 'Daily', 'Voltage 1,Voltage 1,Current 1', 50, "
                       "0, 1, 0, '0 6 * * *', 'old@example.com', ?)"),
        {QStringLiteral("%1,15").arg(meter12->PersistentObjectInterface_Id())});
    // The first Id in the meter list belongs to no meter, and the column list and address are
    // empty, so this row shows the fallbacks.
    Database->SQLExecute(
        QStringLiteral("INSERT INTO OldReports VALUES (4, 'Gone', '', 10, 0, 0, 1, '!5 * * * *', "
                       "'', '9999,15')"));
    // The order matters: the result starts at row 3, and MoveNext then leads to row 4.
    const auto rows = Database->SQLSelect(QStringLiteral("SELECT * FROM OldReports ORDER BY ID"));
    ASSERT_TRUE(rows);

    MeterReport daily;
    daily.ConvertPerSchema(MeterReport::Legacy, *rows);
    // Supplies the default dates to compare with, because the older layout has none to read.
    const MeterReport fresh;
    EXPECT_EQ(daily.Name, QStringLiteral("Daily"));
    EXPECT_EQ(daily.RowID, 3);
    EXPECT_EQ(daily.ColumnNames, (QStringList{"Voltage 1", "Current 1", "Computer Date"}));
    EXPECT_EQ(daily.ColumnSummaryTypes, (QList<qint64>{1, 1, 1}));
    EXPECT_EQ(daily.MaximumRecordCount, 50);
    EXPECT_EQ(daily.Format, MeterReport::ExcelCSV);
    EXPECT_FALSE(daily.Enabled);
    EXPECT_TRUE(daily.ScheduleEnabled);
    EXPECT_EQ(daily.Schedule, QStringLiteral("0 6 * * *"));
    EXPECT_EQ(daily.DestinationAddress(), QStringLiteral("old@example.com"));
    EXPECT_EQ(daily.MeterNumber, 41);
    EXPECT_EQ(daily.RecordRange, 0);
    EXPECT_EQ(daily.SinceDate, fresh.SinceDate);
    EXPECT_TRUE(daily.SummaryKey.isEmpty());
    // Unlike a definition file with an empty step, which reads as 1, the older layout leaves the
    // step at 0.
    EXPECT_EQ(daily.SummaryRangeStep, 0.0);

    rows->MoveNext();
    MeterReport gone;
    gone.ConvertPerSchema(MeterReport::Legacy, *rows);
    EXPECT_EQ(gone.MeterNumber, 0);
    EXPECT_EQ(gone.ColumnNames, QStringList{"Computer Date"});
    EXPECT_EQ(gone.DestinationAddress(), kContact);

    // The current reader refuses a row that lacks the current layout's columns.
    MeterReport current;
    // Returns to an existing row, so that the exception is due to the missing columns and not to
    // the position in the result.
    rows->MoveFirst();
    EXPECT_THROW(current.ConvertPerSchema(MeterReport::Current, *rows), lumo::core::RuntimeException);
}

TEST_F(MeterReportTest, AFailedWriteIsReportedAndNotKeptAsSaved)
{
    AddMeter(7);
    // A report of a meter that does not exist: the database refuses the row.
    auto orphan = FullReport(404);
    EXPECT_FALSE(orphan->Save(*Database));
    // Id 0 means not saved. Had the refused insert left an Id behind, the report would look as if
    // it had a row.
    EXPECT_EQ(orphan->RowID, 0);
    // FieldAt counts columns from 1, so this is the COUNT itself.
    EXPECT_EQ(Database->SQLSelect(QStringLiteral("SELECT COUNT(*) FROM Reports"))->FieldAt(1).toLongLong(),
              0);

    // An update that is refused leaves the stored row and the report's Id as they were.
    auto report = FullReport(7);
    ASSERT_TRUE(report->Save(*Database));
    const qint64 id = report->RowID;
    // The bad meter number causes the refusal, and the changed name shows that no other column was
    // written on its own.
    report->MeterNumber = 404;
    report->Name = QStringLiteral("Changed");
    EXPECT_FALSE(report->Save(*Database));
    EXPECT_EQ(report->RowID, id);
    const auto row = Row(id);
    EXPECT_EQ(row->IntegerValue(QStringLiteral("MeterNumber")), 7);
    EXPECT_EQ(row->StringValue(QStringLiteral("Name")), FullReport(7)->Name);
    // A refused write must also close its transaction, otherwise later statements would run inside
    // it.
    EXPECT_FALSE(Database->InTransaction());
}

// ---- definition files ---------------------------------------------------------------------

const char* const kElements[] = {"name",
                                 "schedule",
                                 "enabled",
                                 "recordcount",
                                 "recordrange",
                                 "action",
                                 "outputformat",
                                 "includecountcolumn",
                                 "summarymaxlines",
                                 "selectedcolumns",
                                 "selectedcolumnsummarytypes",
                                 "destination",
                                 "sincedate",
                                 "betweenfromdate",
                                 "betweentodate",
                                 "summarykey",
                                 "summarybreak",
                                 "summaryrangefrom",
                                 "summaryrangestep",
                                 "meternumber"};

// A file whose elements hold the given texts; the others those of a small complete report.
QByteArray FileText(const QMap<QString, QString>& texts, const QString& root = QStringLiteral("root"),
                    const QString& prolog = {})
{
    // Texts for a report that reads without error, so a test states only the elements it is about.
    // The order in the file comes from kElements, not from this map.
    const QMap<QString, QString> base = {{"name", "R"},
                                         {"schedule", "0 * * * *"},
                                         {"enabled", "1"},
                                         {"recordcount", "10"},
                                         {"recordrange", "0"},
                                         {"action", "0"},
                                         {"outputformat", "0"},
                                         {"includecountcolumn", "0"},
                                         {"summarymaxlines", "0"},
                                         {"selectedcolumns", "Computer Date"},
                                         {"selectedcolumnsummarytypes", "1"},
                                         {"destination", "{\"Address\":\"a@b.example\"}"},
                                         {"sincedate", "*"},
                                         {"betweenfromdate", "*"},
                                         {"betweentodate", "*"},
                                         {"summarykey", "*"},
                                         {"summarybreak", "*"},
                                         {"summaryrangefrom", "0"},
                                         {"summaryrangestep", "1"},
                                         {"meternumber", "3"}};
    QString body = QStringLiteral("<type>Report</type>");
    for (const char* name : kElements) {
        const QString key = QString::fromLatin1(name);
        // "<missing>" is a marker for leaving the element out altogether, which the reader treats
        // differently from an element that is present but empty.
        if (texts.contains(key) && texts.value(key) == QLatin1String("<missing>"))
            continue;
        const QString text = texts.contains(key) ? texts.value(key) : base.value(key);
        // "<empty>" writes an element without text, such as <name/>. Other texts go in unescaped,
        // so a test can pass an entity reference like "&inner;". Passing key and text in one call
        // to arg keeps a "%1" inside the text from being replaced.
        body += text == QLatin1String("<empty>") ? QStringLiteral("<%1/>").arg(key)
                                                 : QStringLiteral("<%1>%2</%1>").arg(key, text);
    }
    // The prolog goes between the XML declaration and the root element, the place where a DOCTYPE
    // has to stand.
    return (QStringLiteral("<?xml version=\"1.0\"?>") + prolog + QStringLiteral("<%1>").arg(root) + body +
            QStringLiteral("</%1>").arg(root))
        .toUtf8();
}

TEST_F(MeterReportTest, DefinitionFileRoundTrip)
{
    QTemporaryDir folder;
    auto report = FullReport(7);
    // Has more decimals than the file keeps, to show the rounding: 0.12345678 is written as
    // 0.123457.
    report->SummaryRangeStep = 0.12345678;
    const QString path = folder.filePath(ReportFile::ProposedName(*report));
    lumo::test::WriteFile(path, ReportFile::Contents(*report, QStringLiteral("2.1.0")));
    // The second argument is the number of meters defined; with 0 the reader refuses even a valid
    // file.
    const auto result = ReportFile::Read(path, 1);
    ASSERT_TRUE(result.definition) << result.error.toStdString();
    report->SummaryRangeStep = 0.123457;  // six decimals are written
    ExpectSameFields(*result.definition, *report);
    // The file carries no row Id, so a report read from it counts as new.
    EXPECT_EQ(result.definition->RowID, 0);

    // An empty name reads back as "Unknown"; a report without dates keeps none.
    MeterReport bare;
    // Two dates are cleared and BetweenFromDate is left set, to show that absent dates stay
    // absent, without the fallbacks that reading a table row applies, and do not affect the one
    // present.
    bare.SinceDate.reset();
    bare.BetweenToDate.reset();
    lumo::test::WriteFile(path, ReportFile::Contents(bare, QStringLiteral("2.1.0")));
    const auto bareResult = ReportFile::Read(path, 1);
    ASSERT_TRUE(bareResult.definition);
    EXPECT_EQ(bareResult.definition->Name, QStringLiteral("Unknown"));
    EXPECT_FALSE(bareResult.definition->SinceDate);
    EXPECT_FALSE(bareResult.definition->BetweenToDate);
    EXPECT_EQ(bareResult.definition->BetweenFromDate, bare.BetweenFromDate);
    EXPECT_EQ(bareResult.definition->Schedule, QStringLiteral("0 * * * *"));
    EXPECT_FALSE(bareResult.definition->ScheduleEnabled);
}

TEST_F(MeterReportTest, DefinitionFileElementTexts)
{
    // Pairs the element texts that differ from the base file with the checks on the report read
    // from it.
    struct Case {
        QMap<QString, QString> texts;
        std::function<void(const MeterReport&)> check;
    };
    const std::vector<Case> cases = {
        {{{"schedule", "!0 * * * *"}},
         [](const MeterReport& r) {
             // The leading "!" is removed from the text and turns into the disabled state.
             EXPECT_EQ(r.Schedule, "0 * * * *");
             EXPECT_FALSE(r.ScheduleEnabled);
         }},
        {{{"schedule", "<empty>"}},
         [](const MeterReport& r) {
             // An empty schedule gives the default text, disabled, as in a new report.
             EXPECT_EQ(r.Schedule, "0 * * * *");
             EXPECT_FALSE(r.ScheduleEnabled);
         }},
        {{{"schedule", "!!5 * * * *"}},
         [](const MeterReport& r) {
             // Only one "!" is taken off; the second remains part of the schedule text.
             EXPECT_EQ(r.Schedule, "!5 * * * *");
             EXPECT_FALSE(r.ScheduleEnabled);
         }},
        {{{"enabled", "true"}, {"includecountcolumn", "1"}},
         [](const MeterReport& r) {
             // Only the text "1" switches a flag on here, so "true" reads as false.
             EXPECT_FALSE(r.Enabled);
             EXPECT_TRUE(r.IncludeCountColumn);
         }},
        {{{"summarykey", "*"}, {"summarybreak", "<empty>"}},
         [](const MeterReport& r) {
             // "*" stands for no value and reads the same as an empty element.
             EXPECT_TRUE(r.SummaryKey.isEmpty());
             EXPECT_TRUE(r.SummaryBreak.isEmpty());
             EXPECT_FALSE(r.Summarizing());
         }},
        {{{"summaryrangefrom", "<empty>"}, {"summaryrangestep", "<empty>"}},
         [](const MeterReport& r) {
             // The two defaults differ: an empty start is 0 but an empty step is 1.
             EXPECT_EQ(r.SummaryRangeFrom, 0.0);
             EXPECT_EQ(r.SummaryRangeStep, 1.0);
         }},
        {{{"summaryrangestep", "2,5"}, {"recordcount", "12.9x"}, {"meternumber", "abc"}},
         [](const MeterReport& r) {
             // A comma is accepted as the decimal sign. Whole numbers are read up to the first
             // character that does not fit, so "12.9x" gives 12, and a text without leading digits
             // gives 0.
             EXPECT_EQ(r.SummaryRangeStep, 2.5);
             EXPECT_EQ(r.MaximumRecordCount, 12);
             EXPECT_EQ(r.MeterNumber, 0);
         }},
        {{{"selectedcolumns", "A,B"}, {"selectedcolumnsummarytypes", "4,8"}},
         [](const MeterReport& r) {
             // The same repair as for table rows: the missing "Computer Date" is added at the end
             // with code 1.
             EXPECT_EQ(r.ColumnNames, (QStringList{"A", "B", "Computer Date"}));
             EXPECT_EQ(r.ColumnSummaryTypes, (QList<qint64>{4, 8, 1}));
         }},
        {{{"selectedcolumns", "A,Computer Date,A"}, {"selectedcolumnsummarytypes", "4,1,8"}},
         [](const MeterReport& r) {
             // The second "A" is dropped together with its code 8, so "Computer Date" keeps its
             // own code 1.
             EXPECT_EQ(r.ColumnNames, (QStringList{"A", "Computer Date"}));
             EXPECT_EQ(r.ColumnSummaryTypes, (QList<qint64>{4, 1}));
         }},
        {{{"selectedcolumns", "A,B,Computer Date"}, {"selectedcolumnsummarytypes", "4"}},
         [](const MeterReport& r) {
             EXPECT_EQ(r.ColumnSummaryTypes, (QList<qint64>{4, 1, 1}));  // the lists stay parallel
         }},
        {{{"sincedate", "2026-02-03 04:05:06"}},
         [](const MeterReport& r) {
             // The text carries no zone and is taken as local time.
             EXPECT_EQ(r.SinceDate, QDateTime(QDate(2026, 2, 3), QTime(4, 5, 6), Qt::LocalTime));
         }},
    };
    for (const Case& c : cases) {
        const auto result = ReportFile::ReadText(FileText(c.texts), 1);
        ASSERT_TRUE(result.definition) << result.error.toStdString();
        c.check(*result.definition);
    }
}

TEST_F(MeterReportTest, DefinitionFileProblems)
{
    // Leaves out one element at a time. None of them is optional, and the message is the same
    // whichever one is absent.
    for (const char* name : kElements) {
        const auto result = ReportFile::ReadText(FileText({{QString::fromLatin1(name), "<missing>"}}), 1);
        EXPECT_FALSE(result.definition) << name;
        EXPECT_EQ(result.error, QStringLiteral("Parameter missing from report format file!")) << name;
    }
    struct Case {
        QByteArray text;
        QString error;
    };
    // A wrong type and XML that breaks off give the same message. The destination must be a JSON
    // object, so an empty text and an array are both refused, whereas a table row may still hold
    // plain text. A bad date is reported with the name of its element.
    const std::vector<Case> cases = {
        {FileText({}).replace("<type>Report</type>", "<type>DataTrigger</type>"),
         QStringLiteral("Not a Lumo report format file!")},
        {QByteArray("<root><type>Report</type><name>"), QStringLiteral("Not a Lumo report format file!")},
        {FileText({{"destination", "<empty>"}}),
         QStringLiteral("The destination in the report format file is not readable!")},
        {FileText({{"destination", "[1,2]"}}),
         QStringLiteral("The destination in the report format file is not readable!")},
        {FileText({{"betweentodate", "yesterday"}}),
         QStringLiteral("The date \"betweentodate\" in the report format file is not a date!")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReportFile::ReadText(c.text, 1).error, c.error) << c.text.toStdString();
    // The file itself is valid here, so the refusal comes from the meter count alone.
    EXPECT_EQ(ReportFile::ReadText(FileText({}), 0).error,
              QStringLiteral("Must have at least one meter defined!"));

    // Another root name and the type in another letter case are accepted; extra elements too.
    const auto other = ReportFile::ReadText(FileText({{"name", "Other"}}, QStringLiteral("report"))
                                                .replace("<type>Report</type>", "<type>report</type><x/>"),
                                            1);
    ASSERT_TRUE(other.definition) << other.error.toStdString();
    EXPECT_EQ(other.definition->Name, QStringLiteral("Other"));
}

TEST_F(MeterReportTest, DefinitionFileEntitiesAreNotExpanded)
{
    QTemporaryDir folder;
    const QString secretPath = folder.filePath(QStringLiteral("secret.txt"));
    QFile secret(secretPath);
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("TOPSECRET");
    // Closing flushes the text to disk, so that it could really be found if the parser followed
    // the reference.
    secret.close();
    // Declares one entity that points to the file just written and one with its replacement text
    // inline, so both kinds are covered.
    const QString prolog = QStringLiteral("<!DOCTYPE root [<!ENTITY secret SYSTEM \"file://%1\">"
                                          "<!ENTITY inner \"EXPANDED\">]>")
                               .arg(secretPath);
    const auto result =
        ReportFile::ReadText(FileText({{"name", "&secret;"}, {"summarykey", "&inner;"}}, "root", prolog), 1);
    // Two outcomes are accepted: the reader may return a report without the replaced texts, or
    // refuse the file with a message.
    if (result.definition) {
        EXPECT_FALSE(result.definition->Name.contains(QStringLiteral("TOPSECRET")));
        EXPECT_FALSE(result.definition->SummaryKey.contains(QStringLiteral("EXPANDED")));
    } else {
        EXPECT_FALSE(result.error.isEmpty());
    }
}

TEST_F(MeterReportTest, ProposedFileNameStaysInTheChosenFolder)
{
    MeterReport report;
    // The proposed name is joined to a folder path, as in the round trip test, so a separator or a
    // leading dot taken from the report's name could lead out of that folder.
    for (const QString& name : {QStringLiteral("../../etc/passwd"), QStringLiteral("/abs/path"),
                                QStringLiteral(".."), QStringLiteral("a\\b:c")}) {
        report.Name = name;
        const QString proposed = ReportFile::ProposedName(report);
        EXPECT_FALSE(proposed.contains(QLatin1Char('/'))) << proposed.toStdString();
        EXPECT_FALSE(proposed.startsWith(QLatin1Char('.'))) << proposed.toStdString();
        EXPECT_TRUE(proposed.endsWith(QStringLiteral(".report.xml")));
    }
    // An ordinary name, blanks included, is kept as it is and only gains the suffix.
    report.Name = QStringLiteral("Monthly usage");
    EXPECT_EQ(ReportFile::ProposedName(report), QStringLiteral("Monthly usage.report.xml"));
}

}  // namespace
