// Writes the seed inputs of the fuzz targets into fuzz/seeds/<target>/ with the program's own
// writers: trigger and report definition files, CSV rows as the export quotes them, the XML
// preferences and user-defaults files, help data, release notes, crash reports and the chart
// settings a meter row stores. Each seed starts with the byte that picks the target's reader.
// Formats the program only reads (legacy preferences, SMTP replies, cloud replies) are kept as
// files in fuzz/seeds/ and written elsewhere (the legacy file by the tests' own builder, here).
//   fuzz_seed_writer <fuzz/seeds folder>
#include "../tests/app/preferences/LegacyFileBuilder.h"
#include "app/help/HelpData.h"
#include "app/help/RevisionNote.h"
#include "app/preferences/BPrefs.h"
#include "app/preferences/Dictionary.h"
#include "app/preferences/UserDefaults.h"
#include "app/preferences/XMLDictionary1.h"
#include "app/preferences/XMLPreferences.h"
#include "app/shell/CrashReport.h"
#include "core/util/RuntimeException.h"
#include "core/util/XmlHelpers.h"
#include "events/DataTrigger.h"
#include "events/TriggerDefinitionFile.h"
#include "events/actions/DataTriggerAction.h"
#include "events/export/CSVMeterDataExporter.h"
#include "events/reports/MeterReport.h"
#include "events/reports/ReportDefinitionFile.h"
#include "meters/LocalMeter.h"
#include "storage/DatabaseRecord.h"

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimeZone>

#include <cstdio>
#include <functional>

using namespace lumo;

namespace {

QString gOut;
QTemporaryDir* gScratch = nullptr;

void Seed(const char* target, const QString& name, char selector, const QByteArray& bytes, bool withSelector = true)
{
    const QString folder = gOut + QLatin1Char('/') + QLatin1String(target);
    QDir().mkpath(folder);
    QFile file(folder + QLatin1Char('/') + name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
        std::exit(1);
    }
    if (withSelector)
        file.write(QByteArray(1, selector));
    file.write(bytes);
}

// What a writer that takes a path wrote there.
QByteArray Written(const std::function<void(const QString&)>& write)
{
    const QString path = gScratch->filePath(QStringLiteral("written"));
    QFile::remove(path);
    write(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "a writer left no file\n");
        std::exit(1);
    }
    return file.readAll();
}

const QString kVersion = QStringLiteral("3.1.4");

// --- trigger and report definition files, CSV as the export writes it ---

std::shared_ptr<events::DataTrigger> RulesTrigger()
{
    auto trigger = std::make_shared<events::DataTrigger>();
    trigger->Name = QStringLiteral("Barn <north> & \"south\"");
    trigger->MeterNumber = 31;
    trigger->MatchAllCriteria = false;
    trigger->PeriodType = 1;
    trigger->PeriodHours = 6;
    trigger->NumberOfReads = 3;
    trigger->IgnoreDuration = events::DataTrigger::OneDay;
    trigger->RestartTrigger = 2;
    trigger->Schedule = QStringLiteral("0 8 * * 1-5");
    trigger->SetIgnoreUntil(QDateTime(QDate(2026, 4, 1), QTime(6, 30), Qt::LocalTime));
    for (const auto& [key, op, value] : {std::tuple{"Voltage 1", 2, 230.5}, std::tuple{"Total Kilowatt Hour", 5, 0.1234567}}) {
        auto rule = std::make_shared<events::DataTriggerCriteria>();
        rule->Key = QString::fromLatin1(key);
        rule->Operator = op;
        rule->Value = value;
        trigger->Criteria.push_back(rule);
    }
    auto mail = std::make_shared<events::DataTriggerAction>(31);
    mail->SetToAddress(QStringLiteral("ops@example.com"));
    mail->SetMessageBody(QStringLiteral("%name% reads %tkWh% kWh"));
    auto text = std::make_shared<events::DataTriggerAction>(31);
    text->Type = events::DataTriggerAction::Text;
    text->SetTextAddress(QStringLiteral("5551234567@sms.example.com"));
    text->SetTextBody(QStringLiteral("%name%: %kW% kW"));
    auto relay = std::make_shared<events::DataTriggerAction>(31);
    relay->Type = events::DataTriggerAction::Relay;
    relay->SetRelayNumber(1);
    relay->SetRelayOn(true);
    relay->SetRelayPeriod(2.5);
    trigger->AppendAction(mail);
    trigger->AppendAction(text);
    trigger->AppendAction(relay);
    return trigger;
}

void EventFiles()
{
    const char* target = "fuzz_event_files";
    // Selector: the reader is the byte modulo 3 (0 trigger, 1 report, 2 CSV), the meter count
    // the byte divided by 4, modulo 3: 6, 4 and 5 read with one meter.
    auto writeTrigger = [&](const QString& name, const events::DataTrigger& trigger) {
        Seed(target, name, 6, Written([&](const QString& path) { events::TriggerDefinitionFile::Write(trigger, path, kVersion); }));
    };
    writeTrigger(QStringLiteral("trigger-rules.xml"), *RulesTrigger());

    auto leak = std::make_shared<events::DataTrigger>();
    leak->Name = QStringLiteral("Leak");
    leak->MeterNumber = 7;
    leak->TriggerType = events::DataTrigger::Leak;
    leak->SetLeakDetectionText(QStringLiteral("V2.2;22.00000;6.00000;1;60.00;15.00;5.00;2;1;0"));
    leak->AppendAction(std::make_shared<events::DataTriggerAction>(7));
    writeTrigger(QStringLiteral("trigger-leak.xml"), *leak);

    auto errors = std::make_shared<events::DataTrigger>();
    errors->Name = QStringLiteral("No answer");
    errors->MeterNumber = 8;
    errors->TriggerType = events::DataTrigger::CommunicationErrors;
    errors->SetErrorDetection(QStringLiteral("7.5,3,7"));
    errors->Enabled = false;
    writeTrigger(QStringLiteral("trigger-errors.xml"), *errors);

    auto writeReport = [&](const QString& name, const events::MeterReport& report) {
        Seed(target, name, 4, Written([&](const QString& path) { events::ReportDefinitionFile::Write(report, path, kVersion); }));
    };
    auto mailed = std::make_shared<events::MeterReport>();
    mailed->Name = QStringLiteral("Barn <north> & \"south\"");
    mailed->MeterNumber = 31;
    mailed->ColumnNames = {QStringLiteral("Total Kilowatt Hour"), QStringLiteral("Computer Date"), QStringLiteral("Voltage 1")};
    mailed->ColumnSummaryTypes = {5, 1, 12};
    mailed->MaximumRecordCount = 250;
    mailed->RecordRange = 2;
    mailed->SinceDate = QDateTime(QDate(2025, 12, 1), QTime(6, 15, 30), Qt::LocalTime);
    mailed->BetweenFromDate = QDateTime(QDate(2026, 1, 2), QTime(0, 0, 1), Qt::LocalTime);
    mailed->BetweenToDate = QDateTime(QDate(2026, 2, 28), QTime(23, 59, 59), Qt::LocalTime);
    mailed->Format = events::MeterReport::ExcelCSV;
    mailed->IncludeCountColumn = true;
    mailed->Schedule = QStringLiteral("15 6 * * 1-5");
    mailed->ScheduleEnabled = true;
    mailed->SummaryKey = QStringLiteral("Computer Date");
    mailed->SummaryBreak = QStringLiteral("Days");
    mailed->SummaryRangeFrom = 2.5;
    mailed->SummaryRangeStep = 0.125;
    mailed->SummaryMaxLines = 40;
    mailed->SetDestinationAddress(QStringLiteral("ops@example.com"));
    mailed->SetEmailBodyFormat(QStringLiteral("Hi\r\n%tkWh%"));
    mailed->SetEmailIncludeDateInFilename(true);
    mailed->SetEmailIncludeFullReport(false);
    writeReport(QStringLiteral("report-email.xml"), *mailed);

    auto filed = std::make_shared<events::MeterReport>();
    filed->Name = QStringLiteral("Daily");
    filed->MeterNumber = 5;
    filed->SetAction(events::MeterReport::File);
    filed->SetDestinationFolder(preferences::FolderItem(QStringLiteral("/home/user/Reports")));
    writeReport(QStringLiteral("report-file.xml"), *filed);

    // CSV as the export writes it: every field quoted, rows joined by one line feed.
    QStringList rows;
    const QList<QStringList> table = {{QStringLiteral("Computer Date"), QStringLiteral("Total Kilowatt Hour"), QStringLiteral("Name")},
                                      {QStringLiteral("2026-01-02 03:04:05"), QStringLiteral("1234.5"), QStringLiteral("Barn \"north\", east")},
                                      {QStringLiteral("2026-01-02 03:19:05"), QStringLiteral("1234.75"), QStringLiteral("two\nlines")}};
    for (const QStringList& cells : table) {
        QString row;
        for (qsizetype i = 0; i < cells.size(); ++i) {
            if (i > 0)
                row += QLatin1Char(',');
            events::CSVMeterDataExporter::AppendQuoted(row, cells[i]);
        }
        rows << row;
    }
    Seed(target, QStringLiteral("export.csv"), 5, rows.join(QLatin1Char('\n')).toUtf8());
}

// --- settings files ---

preferences::DictionaryPtr MixedDictionary()
{
    auto inner = preferences::Dictionary::Create();
    inner->SetValue(QStringLiteral("Width"), 640);
    inner->SetValue(QStringLiteral("Ratio"), 1.25);
    auto top = preferences::Dictionary::Create();
    top->SetValue(QStringLiteral("Name"), QStringLiteral("Barn & <north>"));
    top->SetValue(QStringLiteral("Count"), qint64(1) << 40);
    top->SetValue(QStringLiteral("Enabled"), true);
    top->SetValue(QStringLiteral("Paused"), false);
    top->SetValue(QStringLiteral("When"), QDateTime(QDate(2026, 3, 8), QTime(2, 30, 15)));
    top->SetValue(QStringLiteral("Blob"), QByteArray("\x00\x01\x02 binary", 10));
    top->SetValue(QStringLiteral("Colour"), QColor(0x12, 0x34, 0x56));
    top->SetValue(QStringLiteral("Nothing"), QVariant());
    top->SetValue(QStringLiteral("List"), QVariantList{1, QStringLiteral("two"), 3.5});
    top->SetValue(QStringLiteral("Window"), preferences::FromDictionary(inner));
    top->SetValue(QStringLiteral("Folder"), QVariant::fromValue(preferences::FolderItem(QStringLiteral("/tmp"))));
    return top;
}

void SettingsFiles()
{
    const char* target = "fuzz_settings_files";
    // The XML preferences file as the program writes it (the xmldict dialect, indented).
    qputenv("XDG_CONFIG_HOME", gScratch->filePath(QStringLiteral("config")).toUtf8());
    QDir().mkpath(gScratch->filePath(QStringLiteral("config")));
    {
        preferences::XMLPreferences prefs(QStringLiteral("Lumo Preferences.xml"));
        prefs.SetValue(QStringLiteral("DatabaseManagerAtStartup"), true);
        prefs.SetValue(QStringLiteral("selectedMeterInList"), qint64(3));
        prefs.SetValue(QStringLiteral("metersEnabledState"), QStringLiteral("1,0,1"));
        prefs.SetValue(QStringLiteral("OverrideNimboServerAddress300"), QStringLiteral("gateway.example.com:8443"));
        prefs.SetValue(QStringLiteral("LastBackup"), QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
        prefs.SetValue(QStringLiteral("Escaped"), preferences::XMLPreferences::kTextEscape + QStringLiteral("text"));
        prefs.SetValue(QStringLiteral("Window"), preferences::FromDictionary(MixedDictionary()));
        prefs.WriteToFile();
    }
    QFile written(gScratch->filePath(QStringLiteral("config/Lumo Preferences.xml")));
    if (!written.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "the XML preferences were not written\n");
        std::exit(1);
    }
    Seed(target, QStringLiteral("preferences.xml"), 0, written.readAll());
    // Both dialects of the dictionary writer, indented and flat.
    Seed(target, QStringLiteral("xmldict-flat.xml"), 0,
         preferences::XMLDictionary1::ExportXMLString(MixedDictionary(), false, false).toUtf8());
    Seed(target, QStringLiteral("plist.xml"), 0,
         preferences::XMLDictionary1::ExportXMLString(MixedDictionary(), true, true).toUtf8());
    auto array = preferences::Dictionary::Create();
    array->SetValue(QStringLiteral("cfarray"), QVariantList{QStringLiteral("a"), 2});
    Seed(target, QStringLiteral("plist-array.xml"), 0,
         preferences::XMLDictionary1::ExportXMLString(array, true, false).toUtf8());

    // The user-defaults file, one value of every kind it keeps.
    Seed(target, QStringLiteral("defaults.json"), 1, Written([](const QString& path) {
        preferences::UserDefaults defaults(path);
        defaults.SetObject(QStringLiteral("LastVersion"), QStringLiteral("3.1.4"));
        defaults.SetObject(QStringLiteral("a"), true);
        defaults.SetObject(QStringLiteral("0"), 42);
        defaults.SetObject(QStringLiteral("Big"), qint64(1) << 40);
        defaults.SetObject(QStringLiteral("Ratio"), 0.125);
        defaults.SetObject(QStringLiteral("When"), QDateTime(QDate(2026, 3, 8), QTime(2, 30), QTimeZone::utc()));
        defaults.SetObject(QStringLiteral("Colour"), QColor(0x12, 0x34, 0x56, 0x78));
        defaults.SetObject(QStringLiteral("Bytes"), QByteArray("\x00\xff", 2));
        auto meters = preferences::Dictionary::Create();
        meters->SetValue(QStringLiteral("300"), true);
        meters->SetValue(QStringLiteral("Names"), QStringLiteral("Barn"));
        defaults.SetObject(QStringLiteral("Meters"), preferences::FromDictionary(meters));
        defaults.Synchronize();
    }));
}

// --- the legacy binary preferences (the program only reads them: the tests' builder writes) ---

void LegacyPreferences()
{
    using Builder = preferences::test::LegacyFileBuilder;
    const char* target = "fuzz_legacy_prefs";
    const QByteArray key = preferences::BPrefs(nullptr).GenerateKey();
    const QByteArray nested = Builder::Record({Builder::Text("Top"), Builder::Integer(10), Builder::Text("Left"), Builder::Double(2.5)});
    const QByteArray record = Builder::Record({
        Builder::Text("Name"), Builder::Text("Barn"),
        Builder::Text("Count"), Builder::Integer(-7),
        Builder::Text("Ratio"), Builder::Double(0.125),
        Builder::Text("When"), Builder::Date("2023-03-12 02:30:00"),
        Builder::Text("Paused"), Builder::Boolean(true),
        Builder::Text("Colour"), Builder::Colour(1, 2, 3),
        Builder::Text("Nothing"), Builder::Nil(),
        Builder::Text("Blob"), Builder::Bytes("\x01\x02"),
        Builder::Text("Folder"), Builder::Folder("/tmp"),
        Builder::Text("Window"), Builder::Object(nested),
        Builder::Text("Latin"), Builder::Text(QStringLiteral("caf\u00e9"), 0x0500),
        Builder::Integer(5), Builder::Text("number key"),
    });
    Seed(target, QStringLiteral("enciphered.bin"), 0, Builder::File(record, key), false);
    Seed(target, QStringLiteral("plain.bin"), 0, Builder::File(record, {}, 0), false);
    Seed(target, QStringLiteral("nested.bin"), 0, Builder::File(Builder::Record({Builder::Text("Window"), nested}), key), false);
}

// --- help data, release notes, crash reports ---

void HelpFiles()
{
    app::help::HelpData data;
    for (const auto& [id, subject, description, size, enabled] :
         {std::tuple{"info_meter_general", "Meter Name and Group", "The name & group <shown> in the list.\nSecond line.", 0, true},
          std::tuple{"info_meter_serial_port", "Serial Port", "Choose the port.", 400, false}}) {
        auto item = std::make_shared<app::help::InfoButtonParameters>(QString::fromLatin1(id));
        item->SetSubject(QString::fromLatin1(subject));
        item->SetDescription(QString::fromLatin1(description));
        item->SetWindowSize(size);
        item->SetEnabled(enabled);
        data.Put(item);
    }
    const core::XmlDocument document = data.ToDocument(QDateTime(QDate(2026, 12, 17), QTime(12, 0)));
    Seed("fuzz_help_data", QStringLiteral("help.xml"), 0, core::XMLDocumentExtensions::ToPrettyString(&document).toUtf8(), false);

    std::vector<app::help::RevisionNoteRef> notes;
    for (const auto& [version, type, title, inFinal] :
         {std::tuple{"1.9b2", "Bug Fix", "Export keeps \"quotes\"", "Yes"}, std::tuple{"2.0.1", "Feature", "Dark mode", "No"},
          std::tuple{"2.1fc3", "Change", "Faster lists", "Yes"}}) {
        auto note = std::make_shared<app::help::RevisionNote>();
        note->SetVersion(QString::fromLatin1(version));
        note->IssueType = QString::fromLatin1(type);
        note->Title = QString::fromLatin1(title);
        note->Description = QStringLiteral("First line\nsecond line");
        note->ID = QStringLiteral("LUMO-17");
        note->URL = QStringLiteral("https://example.com/17");
        note->IncludeInFinal = QString::fromLatin1(inFinal);
        note->SetResolutionDate(QDate(2026, 5, 4));
        notes.push_back(note);
    }
    Seed("fuzz_revision_notes", QStringLiteral("notes.json"), 0, Written([&](const QString& path) {
        app::help::RevisionNotesFile::Save(notes, path, nullptr);
    }), false);

    try {
        throw core::IOException(QStringLiteral("The file \"Prefs\" could not be opened"));
    } catch (const std::exception& failure) {
        app::CrashReport report = app::CrashReport::FromException(&failure);
        report.crashDate = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5));
        report.platform = QStringLiteral("Linux");
        report.version = kVersion;
        report.appPath = QStringLiteral("/usr/bin/vantrel-lumo");
        report.databaseId = QStringLiteral("0f2d8c71");
        report.identifier = app::CrashReport::MakeIdentifier(report.exceptionType, report.StackText());
        Seed("fuzz_crash_reports", QStringLiteral("report.json"), 0, QByteArray::fromStdString(report.ToJsonText()), false);
    }
}

// --- the chart settings of a meter row ---

void ChartSettings()
{
    // The objects hold the members the dashboard's two charts save (DashboardWidget::SaveChanges:
    // each frame's settings under "graph<position>") and those the 1.7.1 migration wrote
    // ("Realtime"); the row's text is the meter's own writer's.
    const QJsonObject line{{QStringLiteral("chartType"), QStringLiteral("Real Time Chart")},
                           {QStringLiteral("Choice1"), QStringLiteral("Total Power (Watts)")},
                           {QStringLiteral("Choice2"), QStringLiteral("Voltage 1")},
                           {QStringLiteral("Choice3"), QStringLiteral("Off")},
                           {QStringLiteral("Choice4"), QStringLiteral("Off")},
                           {QStringLiteral("NumberOfReads"), 100}};
    const QJsonObject comparison{{QStringLiteral("chartType"), QStringLiteral("Comparison Chart")},
                                 {QStringLiteral("Key"), QStringLiteral("Total Kilowatt Hour")},
                                 {QStringLiteral("Unit"), QStringLiteral("Days")},
                                 {QStringLiteral("PeriodOneYear"), QStringLiteral("2025")},
                                 {QStringLiteral("PeriodOneMonth"), 2},
                                 {QStringLiteral("PeriodOneDay"), 14},
                                 {QStringLiteral("PeriodTwoYear"), QStringLiteral("2026")},
                                 {QStringLiteral("PeriodTwoMonth"), 2},
                                 {QStringLiteral("PeriodTwoDay"), 14},
                                 {QStringLiteral("CompChartColor1"), 0x97A242},
                                 {QStringLiteral("CompChartColor2"), 0x336699},
                                 {QStringLiteral("multiDayMenuItem0"), QStringLiteral("Weeks")},
                                 {QStringLiteral("multiDayPeriod0"), 7},
                                 {QStringLiteral("multiDayMenuItem1"), QStringLiteral("14 Days")},
                                 {QStringLiteral("multiDayPeriod1"), 14}};
    const QJsonObject legacy{{QStringLiteral("Realtime"),
                              QJsonObject{{QStringLiteral("Choice1"), QStringLiteral("Total Power (Watts)")},
                                          {QStringLiteral("NumberOfReads"), 60}}}};
    const QJsonObject settings[] = {QJsonObject{{QStringLiteral("graph0"), line}, {QStringLiteral("graph1"), comparison}},
                                    legacy, QJsonObject{}};
    auto meter = meters::LocalMeterV2::Create(QStringLiteral("Shed"), 4711, 3, QStringLiteral("/dev/ttyUSB0"), 300);
    // The selector picks the kind of meter the row is for (see FuzzChartSettings.cpp).
    const char kinds[] = {0, 4, 1};
    for (int i = 0; i < 3; ++i) {
        meter->ChartSettings = settings[i];
        Seed("fuzz_chart_settings", QStringLiteral("row%1.json").arg(i), kinds[i],
             meter->ToDatabaseRecord().Value(QStringLiteral("ChartSettings")).toString().toUtf8());
    }
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <seed folder>\n", argv[0]);
        return 2;
    }
    gOut = QString::fromLocal8Bit(argv[1]);
    QTemporaryDir scratch;
    gScratch = &scratch;
    EventFiles();
    SettingsFiles();
    LegacyPreferences();
    HelpFiles();
    ChartSettings();
    return 0;
}
