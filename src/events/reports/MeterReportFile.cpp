// A report definition's elements in a report definition file, and the file itself.
#include "events/reports/MeterReport.h"

#include "core/util/RuntimeException.h"
#include "core/util/StringExtensions.h"
#include "core/util/StringUtils.h"
#include "core/util/XmlHelpers.h"
#include "events/DefinitionFileFrame.h"
#include "events/TriggerNumbers.h"
#include "events/export/ExportFileNames.h"
#include "events/reports/ReportDefinitionFile.h"

#include <libxml/tree.h>

#include <QFile>

namespace lumo::events {

using core::XMLExtensions::AppendElement;
using core::XMLExtensions::FindChild;
using core::XMLExtensions::TextValue;
using Json = nlohmann::ordered_json;

namespace {

// Import and ReadText return these texts as the problem itself, and an empty text means success,
// so none of them may become empty.
const QString kParameterMissing = QStringLiteral("Parameter missing from report format file!");
const QString kNotAReportFile = QStringLiteral("Not a Lumo report format file!");
const QString kNoMeter = QStringLiteral("Must have at least one meter defined!");
const QString kBadDestination = QStringLiteral("The destination in the report format file is not readable!");
const QString kComputerDate = QStringLiteral("Computer Date");
const QString kDateForm = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// Import compares a flag with exactly "1", so another spelling such as "true" would read back as
// false.
QString Flag(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

// Dates are written as local clock time to the second, without a zone: a file read in another time
// zone keeps the same clock time, which is then another instant there. A missing or invalid date
// becomes "*", which Import turns back into no date.
QString DateText(const std::optional<QDateTime>& date)
{
    return date && date->isValid() ? date->toLocalTime().toString(kDateForm) : QStringLiteral("*");
}

// Import reads "*" back as an empty text, so both sides must keep the same mark.
QString OptionalText(const QString& text)
{
    return text.isEmpty() ? QStringLiteral("*") : text;
}

// A decimal of the file. Written in the C locale; a file written with a decimal comma (no
// grouping is ever written) reads the same.
double ReadDecimal(QString text)
{
    // "2,5" has no point and a single comma, so it becomes "2.5". A text with a point, or with
    // several commas, goes to LeadingNumber unchanged.
    text = text.trimmed();
    if (!text.contains(QLatin1Char('.')) && text.count(QLatin1Char(',')) == 1)
        text.replace(QLatin1Char(','), QLatin1Char('.'));
    return LeadingNumber(text);
}

}  // namespace

// The element names are the contract with Import, which looks up each one by name and refuses the
// file when one is missing; an element added or renamed here needs the same change there. RowID is
// not written, because it only has a meaning in the database the report came from.
void MeterReport::Export(_xmlNode* node) const
{
    AppendElement(node, QStringLiteral("name"), Name);
    AppendElement(node, QStringLiteral("schedule"), ScheduleEnhanced());
    AppendElement(node, QStringLiteral("enabled"), Flag(Enabled));
    AppendElement(node, QStringLiteral("recordcount"), QString::number(MaximumRecordCount));
    AppendElement(node, QStringLiteral("recordrange"), QString::number(RecordRange));
    AppendElement(node, QStringLiteral("action"), QString::number(qint64(mAction)));
    AppendElement(node, QStringLiteral("outputformat"), QString::number(qint64(Format)));
    AppendElement(node, QStringLiteral("includecountcolumn"), Flag(IncludeCountColumn));
    AppendElement(node, QStringLiteral("summarymaxlines"), QString::number(SummaryMaxLines));
    // Import splits this text at each comma, so a column name must not contain one. The codes that
    // follow use the same separator and are matched to the names by position alone.
    AppendElement(node, QStringLiteral("selectedcolumns"), ColumnNames.join(QLatin1Char(',')));
    AppendElement(node, QStringLiteral("selectedcolumnsummarytypes"),
                  core::StringUtils::JoinFromInts(ColumnSummaryTypes, QStringLiteral(",")));
    AppendElement(node, QStringLiteral("destination"), ActionParamsText());
    AppendElement(node, QStringLiteral("sincedate"), DateText(SinceDate));
    AppendElement(node, QStringLiteral("betweenfromdate"), DateText(BetweenFromDate));
    AppendElement(node, QStringLiteral("betweentodate"), DateText(BetweenToDate));
    AppendElement(node, QStringLiteral("summarykey"), OptionalText(SummaryKey));
    AppendElement(node, QStringLiteral("summarybreak"), OptionalText(SummaryBreak));
    AppendElement(node, QStringLiteral("summaryrangefrom"), PlainNumber(SummaryRangeFrom, 6));
    AppendElement(node, QStringLiteral("summaryrangestep"), PlainNumber(SummaryRangeStep, 6));
    AppendElement(node, QStringLiteral("meternumber"), QString::number(MeterNumber));
}

// Fields are set while the elements are read, so a returned problem leaves the report half filled.
// ReadText therefore drops the object on a problem. RowID stays untouched: a new report keeps 0,
// and saving it makes a new row.
QString MeterReport::Import(const _xmlNode* node)
{
    // Each element in turn: its text (the default when it is empty), or none when it is missing,
    // which ends the import at once with the fields read so far kept.
    QString text;
    // False means the element is missing, which is not the same as empty: an empty element is
    // accepted and takes the given default. The text lands in the shared variable, so it has to be
    // used before the next call overwrites it.
    const auto read = [node, &text](const char* name, const QString& empty) {
        const _xmlNode* child = FindChild(node, QString::fromLatin1(name));
        if (!child)
            return false;
        text = TextValue(child, empty);
        return true;
    };
    // A date element: "*" for none; false when the text is no date.
    const auto readDate = [&text](std::optional<QDateTime>& date) {
        if (text == QLatin1String("*")) {
            date.reset();
            return true;
        }
        // The whole text must fit the form; a date without a time, for example, is refused instead
        // of being completed.
        QDateTime parsed = QDateTime::fromString(text.trimmed(), kDateForm);
        if (!parsed.isValid())
            return false;
        parsed.setTimeSpec(Qt::LocalTime);
        date = parsed;
        return true;
    };
    const auto notADate = [](const char* name) {
        return QStringLiteral("The date \"%1\" in the report format file is not a date!")
            .arg(QLatin1String(name));
    };

    if (!read("name", QStringLiteral("Unknown")))
        return kParameterMissing;
    Name = text;
    if (!read("schedule", QStringLiteral("!0 * * * *")))
        return kParameterMissing;
    SetScheduleEnhanced(text);
    if (!read("enabled", QStringLiteral("0")))
        return kParameterMissing;
    Enabled = text == QLatin1String("1");
    if (!read("recordcount", QStringLiteral("0")))
        return kParameterMissing;
    MaximumRecordCount = LeadingInteger(text);
    if (!read("recordrange", QStringLiteral("0")))
        return kParameterMissing;
    RecordRange = LeadingInteger(text);
    if (!read("action", QStringLiteral("0")))
        return kParameterMissing;
    // The action is set before the destination is read, the same order in which the copier sets
    // the action and its parameters.
    SetAction(Actions(LeadingInteger(text)));
    if (!read("outputformat", QStringLiteral("0")))
        return kParameterMissing;
    Format = Formats(LeadingInteger(text));
    if (!read("includecountcolumn", QStringLiteral("0")))
        return kParameterMissing;
    IncludeCountColumn = text == QLatin1String("1");
    if (!read("summarymaxlines", QStringLiteral("0")))
        return kParameterMissing;
    SummaryMaxLines = LeadingInteger(text);
    if (!read("selectedcolumns", QString()))
        return kParameterMissing;
    // Splitting an empty text would give one column with an empty name, so that case is turned
    // into an empty list first.
    ColumnNames = text.isEmpty() ? QStringList() : text.split(QLatin1Char(','));
    if (!read("selectedcolumnsummarytypes", QString()))
        return kParameterMissing;
    ColumnSummaryTypes = core::StringUtils::SplitToInt(text, QStringLiteral(","));
    // The two lists are parallel: a column without a code gets the first summary type, codes
    // without a column are dropped.
    while (ColumnSummaryTypes.size() < ColumnNames.size())
        ColumnSummaryTypes.append(1);
    // After the loop there are at least as many codes as names, so this can only cut. Names
    // "Volume,Rate,volume" with codes "2,4" arrive here as 2,4,1 and keep that length; codes
    // "2,4,1,8" would lose the 8.
    ColumnSummaryTypes.resize(ColumnNames.size());
    // The date column is required in each report and goes last when it is missing. The test
    // ignores letter case, so "computer date" counts as present and is not added twice.
    if (!ColumnNames.contains(kComputerDate, Qt::CaseInsensitive)) {
        ColumnNames.append(kComputerDate);
        ColumnSummaryTypes.append(1);
    }
    // This has to wait until the two lists have equal length, since a repeated name is removed
    // together with its code. "Volume,Rate,volume,Computer Date" with 2,4,1,1 becomes
    // "Volume,Rate,Computer Date" with 2,4,1.
    DeleteDuplicateColumns();
    if (!read("destination", QString()))
        return kParameterMissing;
    // Text that is not JSON throws and ends in the handler below; valid JSON of another kind, such
    // as a number or an array, is refused by the object test. Both give the same message.
    try {
        const Json params = Json::parse(text.toStdString());
        if (!params.is_object())
            return kBadDestination;
        SetActionParams(&params);
    } catch (const Json::exception&) {
        return kBadDestination;
    }
    if (!read("sincedate", QStringLiteral("*")))
        return kParameterMissing;
    if (!readDate(SinceDate))
        return notADate("sincedate");
    if (!read("betweenfromdate", QStringLiteral("*")))
        return kParameterMissing;
    if (!readDate(BetweenFromDate))
        return notADate("betweenfromdate");
    if (!read("betweentodate", QStringLiteral("*")))
        return kParameterMissing;
    if (!readDate(BetweenToDate))
        return notADate("betweentodate");
    if (!read("summarykey", QStringLiteral("*")))
        return kParameterMissing;
    SummaryKey = text == QLatin1String("*") ? QString() : text;
    if (!read("summarybreak", QStringLiteral("*")))
        return kParameterMissing;
    SummaryBreak = text == QLatin1String("*") ? QString() : text;
    if (!read("summaryrangefrom", QStringLiteral("0")))
        return kParameterMissing;
    SummaryRangeFrom = ReadDecimal(text);
    if (!read("summaryrangestep", QStringLiteral("1")))
        return kParameterMissing;
    SummaryRangeStep = ReadDecimal(text);
    if (!read("meternumber", QStringLiteral("0")))
        return kParameterMissing;
    // The number is taken as it stands, without looking for a meter that has it, so the imported
    // report may name a meter that does not exist here.
    MeterNumber = LeadingInteger(text);
    return {};
}

namespace ReportDefinitionFile {

QString ProposedName(const MeterReport& report)
{
    return ExportFileNames::SafeName(report.Name, QStringLiteral("Report")) + QStringLiteral(".report.xml");
}

// The frame supplies the root element and Export fills it. The kind "Report" must be the one
// ReadText asks for, or files written here would be rejected when read.
QByteArray Contents(const MeterReport& report, const QString& displayVersion)
{
    return DefinitionFileFrame::Contents(QStringLiteral("Report"), displayVersion,
                                         [&](_xmlNode* root) { report.Export(root); });
}

ImportResult ReadText(const QByteArray& text, qint64 meterCount)
{
    // The parsed document is kept in this function because root points into it; it has to live
    // until Import has finished.
    std::optional<core::XmlDocument> document;
    const _xmlNode* root = DefinitionFileFrame::Root(text, QStringLiteral("Report"), true, document);
    if (!root)
        return {nullptr, kNotAReportFile};
    auto report = std::make_shared<MeterReport>();
    if (QString error = report->Import(root); !error.isEmpty())
        return {nullptr, error};
    // The number of meters is tested last, so a problem in the file itself is reported first.
    if (meterCount < 1)
        return {nullptr, kNoMeter};
    return {report, {}};
}

ImportResult Read(const QString& path, qint64 meterCount)
{
    return DefinitionFileFrame::Read(path, meterCount, &ReadText);
}

}  // namespace ReportDefinitionFile

}  // namespace lumo::events
