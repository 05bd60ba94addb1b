// Writes the seed inputs of the fuzz targets into fuzz/seeds/<target>/ with the program's own
// writers: trigger and report definition files, CSV rows as the export quotes them, the XML
// preferences and user-defaults files, the settings problems a quit keeps, help data, release notes, crash reports, the chart
// settings a meter row stores, the requests to meters and the zTower, and the meter files the
// meter settings window exports (as the import target describes them). Each seed starts with
// the byte that picks the target's reader. Formats the program only reads are written from their
// peer's description: the meters' and the zTower's replies by the meter simulator of tools/, the
// legacy preferences by the tests' own builder, the update server's reply here; SMTP and cloud
// replies are kept as files in fuzz/seeds/.
//   fuzz_seed_writer <fuzz/seeds folder>
#include "../tests/preferences/LegacyFileBuilder.h"
#include "FuzzMeters.h"
#include "MeterFileDescription.h"
#include "app/help/HelpData.h"
#include "app/help/RevisionNote.h"
#include "app/shell/CrashReport.h"
#include "core/util/RuntimeException.h"
#include "core/util/StringExtensions.h"
#include "core/util/XmlHelpers.h"
#include "events/DataTrigger.h"
#include "events/TriggerDefinitionFile.h"
#include "events/actions/DataTriggerAction.h"
#include "events/export/CSVMeterDataExporter.h"
#include "events/reports/MeterReport.h"
#include "events/reports/ReportDefinitionFile.h"
#include "maintenance/MeterExportFile.h"
#include "meters/LocalMeter.h"
#include "preferences/BPrefs.h"
#include "preferences/Dictionary.h"
#include "preferences/KeptPreferenceProblems.h"
#include "preferences/UserDefaults.h"
#include "preferences/XMLDictionary1.h"
#include "preferences/XMLPreferences.h"
#include "protocol/Command.h"
#include "simulator/SimulatedMeter.h"
#include "simulator/SimulatedZTower.h"
#include "storage/DatabaseRecord.h"
#include "storage/LumoDatabase.h"
#include "storage/RecordSet.h"
#include "ztower/ClockCommands.h"
#include "ztower/NameAndScaleSubstitution.h"
#include "ztower/PinCommand.h"
#include "ztower/ReadCommands.h"
#include "ztower/SystemCommands.h"

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimeZone>

#include <sqlcipher/sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

using namespace lumo;

namespace {

// The seeds' root folder. main sets it from its one argument before the first writer runs, and
// Seed puts the target's name under it.
QString gOut;
// Points at the temporary folder that main holds as a local, so it is valid only while main runs.
// The writers that need a real file, folder or database put it here.
QTemporaryDir* gScratch = nullptr;

// Writes one input file at <gOut>/<target>/<name>, replacing an earlier one of that name, so two
// seeds of one target need different names or the later one wins. With the selector on, the file
// is that byte followed by the bytes: selector 5 and the text "a" give the two bytes 05 61. A seed
// that cannot be written ends the whole run with status 1.
void Seed(const char* target, const QString& name, char selector, const QByteArray& bytes, bool withSelector = true)
{
    const QString folder = gOut + QLatin1Char('/') + QLatin1String(target);
    // The result is not looked at: mkpath also succeeds on a folder that already exists, and where
    // it fails the open below fails too and reports the path.
    QDir().mkpath(folder);
    QFile file(folder + QLatin1Char('/') + name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
        std::exit(1);
    }
    // Targets that take their whole input as the file get no selector byte. FuzzRevisionNotes, for
    // one, hands everything to its parser, so an extra byte in front would become part of the
    // JSON. Their callers pass 0, which is then unused.
    if (withSelector)
        file.write(QByteArray(1, selector));
    file.write(bytes);
}

// What a writer that takes a path wrote there.
QByteArray Written(const std::function<void(const QString&)>& write)
{
    // The same name serves each call, so the old file goes first. A writer that writes nothing is
    // then noticed by the failing open, instead of the bytes of the call before being returned as
    // its own.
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

// A fixed version for the definition files and the crash report, so that these seeds do not change
// with the version of the program that writes them.
const QString kVersion = QStringLiteral("3.1.4");

// --- trigger and report definition files, CSV as the export writes it ---

std::shared_ptr<events::DataTrigger> RulesTrigger()
{
    auto trigger = std::make_shared<events::DataTrigger>();
    // The angle brackets, ampersand and quotes are characters that XML reserves, so the seed holds
    // them in the escaped form that the definition file's writer gives them.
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
    // Both braces must deduce the same type, std::tuple<const char*, int, double>, or the range
    // does not compile. A whole number as a value therefore needs its decimal point: 230.0, not
    // 230.
    for (const auto& [key, op, value] : {std::tuple{"Voltage 1", 2, 230.5}, std::tuple{"Total Kilowatt Hour", 5, 0.1234567}}) {
        auto rule = std::make_shared<events::DataTriggerCriteria>();
        rule->Key = QString::fromLatin1(key);
        rule->Operator = op;
        rule->Value = value;
        trigger->Criteria.push_back(rule);
    }
    // The mail action sets no Type and so keeps the one a new action has; the text and relay
    // actions below set theirs. Together they give the file three actions with different members
    // filled.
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

// Fills the folder of one target with the three file types it reads: three triggers, two reports
// and a CSV export. The first trigger and the first report set many members; the others set few,
// so that the reader also meets files in which most members have their defaults.
void EventFiles()
{
    const char* target = "fuzz_event_files";
    // Selector: the reader is the byte modulo 3 (0 trigger, 1 report, 2 CSV), the meter count
    // the byte divided by 4, modulo 3: 6, 4 and 5 read with one meter.
    auto writeTrigger = [&](const QString& name, const events::DataTrigger& trigger) {
        // 6 is the smallest byte that gives both wanted values: 6 modulo 3 is 0, the trigger
        // reader, and 6 / 4 is 1, one meter. The bytes 0 and 3 also pick the trigger reader, but
        // their quotient by 4 is 0.
        Seed(target, name, 6, events::TriggerDefinitionFile::Contents(trigger, kVersion));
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
    // The only trigger of the three that is switched off here, so that one seed carries the
    // disabled state.
    errors->Enabled = false;
    writeTrigger(QStringLiteral("trigger-errors.xml"), *errors);

    auto writeReport = [&](const QString& name, const events::MeterReport& report) {
        // 4 modulo 3 is 1, the report reader, and 4 / 4 is 1, one meter.
        Seed(target, name, 4, events::ReportDefinitionFile::Contents(report, kVersion));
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
    // The carriage return matters: an XML parser turns a literal CR LF into a single LF, so the
    // body comes back unchanged only if the file holds the CR in another form.
    mailed->SetEmailBodyFormat(QStringLiteral("Hi\r\n%tkWh%"));
    mailed->SetEmailIncludeDateInFilename(true);
    mailed->SetEmailIncludeFullReport(false);
    writeReport(QStringLiteral("report-email.xml"), *mailed);

    auto filed = std::make_shared<events::MeterReport>();
    filed->Name = QStringLiteral("Daily");
    filed->MeterNumber = 5;
    // The other report leaves its action at the default and fills the e-mail members. This one is
    // set to write a file, and its folder goes in as a FolderItem rather than as plain text.
    filed->SetAction(events::MeterReport::File);
    filed->SetDestinationFolder(preferences::FolderItem(QStringLiteral("/home/user/Reports")));
    writeReport(QStringLiteral("report-file.xml"), *filed);

    // CSV as the export writes it: every field quoted, rows joined by one line feed.
    QStringList rows;
    // The cells hold what makes quoting necessary: quotes and a comma in "Barn "north", east", and
    // a line feed in the last cell. The finished text has three line feeds, two between the rows
    // and one inside a cell, so splitting it at line feeds would not give the rows.
    const QList<QStringList> table = {{QStringLiteral("Computer Date"), QStringLiteral("Total Kilowatt Hour"), QStringLiteral("Name")},
                                      {QStringLiteral("2026-01-02 03:04:05"), QStringLiteral("1234.5"), QStringLiteral("Barn \"north\", east")},
                                      {QStringLiteral("2026-01-02 03:19:05"), QStringLiteral("1234.75"), QStringLiteral("two\nlines")}};
    for (const QStringList& cells : table) {
        QString row;
        for (qsizetype i = 0; i < cells.size(); ++i) {
            if (i > 0)
                row += QLatin1Char(',');
            // AppendQuoted adds to the row in place. The comma goes in before each cell but the
            // first, so no row ends with one.
            events::CSVMeterDataExporter::AppendQuoted(row, cells[i]);
        }
        rows << row;
    }
    // 5 modulo 3 is 2, the CSV reader, and 5 / 4 is 1, one meter. The join leaves no line feed
    // after the last row.
    Seed(target, QStringLiteral("export.csv"), 5, rows.join(QLatin1Char('\n')).toUtf8());
}

// --- settings files ---

preferences::DictionaryPtr MixedDictionary()
{
    // Builds a new dictionary on each call, with one entry for each kind of value the XML seeds
    // should show: text, numbers, booleans, a date, bytes, a colour, an empty value, a list, a
    // nested dictionary and a folder. A kind added here reaches the preferences seed and the two
    // seeds written straight from this dictionary.
    auto inner = preferences::Dictionary::Create();
    inner->SetValue(QStringLiteral("Width"), 640);
    inner->SetValue(QStringLiteral("Ratio"), 1.25);
    auto top = preferences::Dictionary::Create();
    top->SetValue(QStringLiteral("Name"), QStringLiteral("Barn & <north>"));
    // 2 to the power 40 is 1099511627776, too large for 32 bits, so a reader that kept an int
    // would lose it. The cast comes before the shift because shifting a 32-bit 1 by 40 places is
    // undefined.
    top->SetValue(QStringLiteral("Count"), qint64(1) << 40);
    top->SetValue(QStringLiteral("Enabled"), true);
    top->SetValue(QStringLiteral("Paused"), false);
    // Without a time zone this is local time. 02:30 on 8 March 2026 lies in the hour that clocks
    // in most of the United States skip for daylight saving time, so on a machine set to such a
    // zone Qt has to resolve a time that does not exist.
    top->SetValue(QStringLiteral("When"), QDateTime(QDate(2026, 3, 8), QTime(2, 30, 15)));
    // The length has to be given because the first byte is zero: without it QByteArray would stop
    // there and be empty. Three escaped bytes and the seven of " binary" make 10; change the
    // number with the text.
    top->SetValue(QStringLiteral("Blob"), QByteArray("\x00\x01\x02 binary", 10));
    top->SetValue(QStringLiteral("Colour"), QColor(0x12, 0x34, 0x56));
    top->SetValue(QStringLiteral("Nothing"), QVariant());
    top->SetValue(QStringLiteral("List"), QVariantList{1, QStringLiteral("two"), 3.5});
    top->SetValue(QStringLiteral("Window"), preferences::FromDictionary(inner));
    top->SetValue(QStringLiteral("Folder"), QVariant::fromValue(preferences::FolderItem(QStringLiteral("/tmp"))));
    return top;
}

// The target takes an even selector as XML and an odd one as the user-defaults JSON. The XML seeds
// therefore carry 0 and defaults.json carries 1.
void SettingsFiles()
{
    const char* target = "fuzz_settings_files";
    // The XML preferences file as the program writes it (the xmldict dialect, indented).
    qputenv("XDG_CONFIG_HOME", gScratch->filePath(QStringLiteral("config")).toUtf8());
    // Both the variable set above and this folder must be in place before the XMLPreferences
    // object below is made. They put its file into the scratch folder, where it is read back, and
    // keep the run away from the preferences of the user who starts it.
    QDir().mkpath(gScratch->filePath(QStringLiteral("config")));
    {
        preferences::XMLPreferences prefs(QStringLiteral("Lumo Preferences.xml"));
        prefs.SetValue(QStringLiteral("DatabaseManagerAtStartup"), true);
        prefs.SetValue(QStringLiteral("selectedMeterInList"), qint64(3));
        prefs.SetValue(QStringLiteral("metersEnabledState"), QStringLiteral("1,0,1"));
        prefs.SetValue(QStringLiteral("OverrideNimboServerAddress300"), QStringLiteral("gateway.example.com:8443"));
        prefs.SetValue(QStringLiteral("LastBackup"), QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
        // A text that itself begins with the writer's escape marker, so that the seed shows how
        // such a text is kept apart from one the writer has marked.
        prefs.SetValue(QStringLiteral("Escaped"), preferences::XMLPreferences::kTextEscape + QStringLiteral("text"));
        prefs.SetValue(QStringLiteral("Window"), preferences::FromDictionary(MixedDictionary()));
        // Writes the file explicitly, and the block then ends the object, so nothing of it is
        // still open or pending when the file is read below.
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
    // The first flag picks the property-list dialect and the second the indentation, independently
    // of each other. The seeds made with this call cover flat xmldict, indented plist and, with
    // the array below, flat plist.
    Seed(target, QStringLiteral("plist.xml"), 0,
         preferences::XMLDictionary1::ExportXMLString(MixedDictionary(), true, true).toUtf8());
    auto array = preferences::Dictionary::Create();
    array->SetValue(QStringLiteral("cfarray"), QVariantList{QStringLiteral("a"), 2});
    Seed(target, QStringLiteral("plist-array.xml"), 0,
         preferences::XMLDictionary1::ExportXMLString(array, true, false).toUtf8());

    // The user-defaults file, one value of every kind it keeps.
    Seed(target, QStringLiteral("defaults.json"), 1, Written([](const QString& path) {
        preferences::UserDefaults defaults(path);
        // The target looks up the keys "LastVersion", "a", "0" and "Meters", among others. With
        // these names in the file its lookups find a text, a boolean, a number and a dictionary;
        // under other names they would find nothing.
        defaults.SetObject(QStringLiteral("LastVersion"), QStringLiteral("3.1.4"));
        defaults.SetObject(QStringLiteral("a"), true);
        defaults.SetObject(QStringLiteral("0"), 42);
        defaults.SetObject(QStringLiteral("Big"), qint64(1) << 40);
        defaults.SetObject(QStringLiteral("Ratio"), 0.125);
        // Given in UTC, so the stored moment is the same on any machine, and the hour that a local
        // daylight saving change skips plays no part.
        defaults.SetObject(QStringLiteral("When"), QDateTime(QDate(2026, 3, 8), QTime(2, 30), QTimeZone::utc()));
        // The fourth number is the alpha value. It makes this colour partly transparent, unlike
        // the one in MixedDictionary, which is opaque.
        defaults.SetObject(QStringLiteral("Colour"), QColor(0x12, 0x34, 0x56, 0x78));
        defaults.SetObject(QStringLiteral("Bytes"), QByteArray("\x00\xff", 2));
        auto meters = preferences::Dictionary::Create();
        meters->SetValue(QStringLiteral("300"), true);
        meters->SetValue(QStringLiteral("Names"), QStringLiteral("Barn"));
        defaults.SetObject(QStringLiteral("Meters"), preferences::FromDictionary(meters));
        // The changes must reach the file before this function returns, because Written opens the
        // path right after it.
        defaults.Synchronize();
    }));
}

// "Settings Problems.txt" as a quit leaves it: one problem, and several (a path with a tab and a
// problem of two lines among them, which the writer puts on one line each).
void SettingsProblems()
{
    using preferences::KeptPreferenceProblems;
    const char* target = "fuzz_settings_problems";
    // Must come before the first use of KeptPreferenceProblems below, so that its file is made in
    // the scratch folder and not among the user's own data. The variable stays set for the writers
    // that run later.
    qputenv("XDG_DATA_HOME", gScratch->filePath(QStringLiteral("data")).toUtf8());
    // Keeps the problems one after another, so that they gather in one file, and returns what that
    // file then holds. A problem that is refused, or a file that is missing, ends the run.
    const auto kept = [](const QList<KeptPreferenceProblems::Problem>& problems) {
        QString failure;
        for (const auto& each : problems) {
            if (!KeptPreferenceProblems::Keep(each.file, each.problem, &failure)) {
                std::fprintf(stderr, "the settings problems were not kept: %s\n", qPrintable(failure));
                std::exit(1);
            }
        }
        QFile file(KeptPreferenceProblems::File());
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "the settings problems left no file\n");
            std::exit(1);
        }
        const QByteArray bytes = file.readAll();
        // The next call has to start without a file; otherwise its seed would begin with the
        // problems of this one.
        file.remove();
        return bytes;
    };
    Seed(target, QStringLiteral("one.txt"), 0,
         kept({{QStringLiteral("/home/u/.config/Lumo Preferences.xml"), QStringLiteral("No space left on device")}}),
         false);
    // Three problems, one more than the target keeps again after taking them: its second half
    // stops at two, so this seed reaches that limit where the first seed does not. The second path
    // also has a letter outside ASCII.
    Seed(target, QStringLiteral("several.txt"), 0,
         kept({{QStringLiteral("/home/u/.config/Lumo Preferences.xml"), QStringLiteral("No space left on device")},
               {QStringLiteral("/home/zo\u00eb/.local/share/vantrel-lumo/defaults\t1.json"),
                QStringLiteral("Permission denied")},
               {QStringLiteral("/media/usb/Lumo Preferences.xml"), QStringLiteral("Read-only file system\nagain")}}),
         false);
}

// --- the legacy binary preferences (the program only reads them: the tests' builder writes) ---

void LegacyPreferences()
{
    using Builder = preferences::test::LegacyFileBuilder;
    const char* target = "fuzz_legacy_prefs";
    // The key comes from the program's own reader, so a file enciphered with it here is one that
    // the reader's key opens. A key written out here would stop fitting as soon as GenerateKey
    // changed.
    const QByteArray key = preferences::BPrefs(nullptr).GenerateKey();
    const QByteArray nested = Builder::Record({Builder::Text("Top"), Builder::Integer(10), Builder::Text("Left"), Builder::Double(2.5)});
    // The values alternate between a key and its value, so entries must be added in pairs. The
    // last pair has a number, 5, as its key where the others have a text, so the reader also meets
    // a key that is no text.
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
    // Here the nested record follows its key bare, while the record above wraps it in
    // Builder::Object. The two seeds thus show the reader both ways a record can stand inside
    // another.
    Seed(target, QStringLiteral("nested.bin"), 0, Builder::File(Builder::Record({Builder::Text("Window"), nested}), key), false);
}

// --- help data, release notes, crash reports ---

void HelpFiles()
{
    app::help::HelpData data;
    // The two entries differ in both of their settings, a window size of 0 and enabled against 400
    // and disabled. The first description has an ampersand, angle brackets and a line feed, which
    // the XML has to carry.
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
    // A fixed time instead of the current one, so that writing the seeds again gives the same
    // document.
    const core::XmlDocument document = data.ToDocument(QDateTime(QDate(2026, 12, 17), QTime(12, 0)));
    Seed("fuzz_help_data", QStringLiteral("help.xml"), 0, core::XMLDocumentExtensions::ToPrettyString(&document).toUtf8(), false);

    std::vector<app::help::RevisionNoteRef> notes;
    // The versions differ in form as well as in value: with a b suffix, with plain numbers and
    // with an fc suffix. The target asks each note for its sort version, so the seed takes that
    // code through all three.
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
    // The target saves the notes it parsed and traps unless as many come back without a problem,
    // so for this seed it must find three notes both times.
    Seed("fuzz_revision_notes", QStringLiteral("notes.json"), 0, app::help::RevisionNotesFile::Contents(notes), false);

    // The exception is really thrown and caught, so the report is built from a live exception
    // object, as FromException expects. The handler takes std::exception, from which IOException
    // has to derive for this to work.
    try {
        throw core::IOException(QStringLiteral("The file \"Prefs\" could not be opened"));
    } catch (const std::exception& failure) {
        app::CrashReport report = app::CrashReport::FromException(&failure);
        // The date, and below it the platform, version, path and database id, are fixed values, so
        // these members do not depend on the machine or the time of the run.
        report.crashDate = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5));
        report.platform = QStringLiteral("Linux");
        report.version = kVersion;
        report.appPath = QStringLiteral("/usr/bin/vantrel-lumo");
        report.databaseId = QStringLiteral("0f2d8c71");
        // Must follow FromException: the identifier is computed from the exception type and the
        // stack text that the report already holds.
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
    // The years are texts while the months and days are numbers, so a reader has to take both
    // kinds within one period.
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
    // Three shapes of the stored settings: one object per chart position, the older form with
    // "Realtime" at the top, and an empty object. The order must match the selectors in kinds
    // below, because one index walks through both.
    const QJsonObject settings[] = {QJsonObject{{QStringLiteral("graph0"), line}, {QStringLiteral("graph1"), comparison}},
                                    legacy, QJsonObject{}};
    auto meter = meters::LocalMeterV2::Create(QStringLiteral("Shed"), 4711, 3, QStringLiteral("/dev/ttyUSB0"), 300);
    // The selector picks the kind of meter the row is for (see FuzzChartSettings.cpp).
    const char kinds[] = {0, 4, 1};
    for (int i = 0; i < 3; ++i) {
        // One meter writes all three rows: its settings are replaced and the record is made anew
        // each time. It is always a LocalMeterV2; the other kinds exist only in the selector,
        // which tells the target how to read the text.
        meter->ChartSettings = settings[i];
        Seed("fuzz_chart_settings", QStringLiteral("row%1.json").arg(i), kinds[i],
             meter->ToDatabaseRecord().Value(QStringLiteral("ChartSettings")).toString().toUtf8());
    }
}

// --- meter protocols and the zTower device ---
// The program only reads the replies: the meter simulator of tools/, written from the meters' and
// the device's frame tables, writes them. The requests come from the program's own encoders.

// The meters of fuzz::MeterFor by selector (checks on), the simulated meter that answers as each
// (generation, v.2 model value) and the hex inspector's kind for it (0 v.2, 1 v.3, 2 v.4/v.5).
struct MeterKind {
    const char* Name;
    int Selector;
    int Generation;
    int Model;
    int HexKind;
};
// The order counts: MeterReplies and HexFrames pick entries by position (3 is v4, 4 is v5), so a
// new kind belongs at the end. In these five the position also equals the selector.
const MeterKind kMeterKinds[] = {
    {"v2", 0, 2, 1, 0}, {"v2-m8", 1, 2, 10, 0}, {"v3", 2, 3, 0, 1}, {"v4", 3, 4, 0, 2}, {"v5", 4, 5, 0, 2}};
constexpr qint64 kFuzzMeterNumber = 12345; // fuzz::MeterFor's meters
constexpr qint64 kFuzzMeterPassword = 1357;
// The register target's parsers 0 to 4 and the registers they read.
const char* const kRegisterCodes[] = {"70", "71", "B0", "11", "12"};

// Makes a simulated meter that answers as the given kind, with the number and password used
// throughout the seeds. The caller owns it, so a fault or a change made to one does not carry over
// to the next.
std::unique_ptr<simulator::SimulatedMeter> SimulatedFor(const MeterKind& kind, qint64 decimalPlaces = 1)
{
    auto meter = std::make_unique<simulator::SimulatedMeter>(
        simulator::SimulatedMeter::Config{kind.Generation, kind.Model, kFuzzMeterNumber, kFuzzMeterPassword});
    // The readings are copied, changed in one member and set again as a whole, so the other values
    // stay as the simulator chose them.
    simulator::SimulatedReading values = meter->Values();
    values.DecimalPlaces = decimalPlaces;
    meter->SetValues(values);
    return meter;
}

// The bytes as the envelope target takes them: chunks, each after its length byte.
QByteArray Chunked(const QByteArray& bytes, std::initializer_list<int> sizes)
{
    // Cuts the bytes in order into pieces of the given sizes. Bytes beyond the sum of the sizes
    // are dropped, so a list must reach the end of the text to keep all of it; {100, 100, 55}
    // covers exactly 255. No size may be above 255, since the length is one byte.
    QByteArray chunks;
    qsizetype at = 0;
    for (const int size : sizes) {
        const QByteArray chunk = bytes.mid(at, size);
        // The length written is that of the piece actually cut, not the size asked for. mid()
        // shortens the last one: ten bytes cut by {3, 4, 10} give pieces of 3, 4 and 3, and the
        // target still reads its lengths right.
        chunks += char(chunk.size());
        chunks += chunk;
        at += chunk.size();
    }
    return chunks;
}

void MeterReplies()
{
    for (const MeterKind& kind : kMeterKinds) {
        const auto meter = SimulatedFor(kind);
        const QString name = QLatin1String(kind.Name);
        Seed("fuzz_reply_a", name + QStringLiteral(".bin"), char(kind.Selector), meter->BuildReply('A'));
        for (int parser = 0; parser < 5; ++parser) {
            const QByteArray reply = meter->BuildRegisterReply(kRegisterCodes[parser]);
            // An empty reply means that this simulated meter has nothing for the register, and
            // then no seed is written. Otherwise the parser's number leads the reply, because the
            // target reads its meter from the first byte and its parser from the second: v4 with
            // register B0 starts 03 02.
            if (!reply.isEmpty())
                Seed("fuzz_register_replies",
                     name + QLatin1Char('-') + QLatin1String(kRegisterCodes[parser]) + ".bin",
                     char(kind.Selector), char(parser) + reply);
        }
    }
    // Request B: v.4 and v.5 meters; the selector modulo 4 gives the decimal places of reply A.
    for (const auto& [index, selector] : {std::pair{3, 8}, std::pair{3, 13}, std::pair{4, 14}}) {
        // The simulator must use the number of decimal places that the target takes from the same
        // byte, or its digits would be scaled differently when parsed. The selectors 8, 13 and 14
        // leave 0, 1 and 2 modulo 4, hence v4-0places, v4-1places and v5-2places.
        const auto meter = SimulatedFor(kMeterKinds[index], selector % 4);
        Seed("fuzz_reply_b",
             QStringLiteral("%1-%2places.bin").arg(QLatin1String(kMeterKinds[index].Name)).arg(selector % 4),
             char(selector), meter->BuildReply('B'));
    }
    // The envelope: whole replies cut into chunks of several sizes, one not starting with STX,
    // one with a spoiled check and one running past its 255 bytes.
    simulator::SimulatedFault notStx;
    notStx.NotStx = true;
    simulator::SimulatedFault badCheck;
    badCheck.BadCheck = true;
    // The target judges after each chunk and stops at a whole reply, so the cuts decide what it
    // sees. {1, 253, 1} is whole only with its last byte. The long one goes from 200 to 258 bytes
    // and never stands at 255, so it is judged too long. The one with a spoiled check still counts
    // as whole, since the envelope looks only at length and first byte, and so reaches both
    // parsers.
    const struct {
        int Kind;
        const char* Name;
        QByteArray Chunks;
    } envelopes[] = {
        {0, "v2-whole", Chunked(SimulatedFor(kMeterKinds[0])->BuildReply('A'), {255})},
        {2, "v3-thirds", Chunked(SimulatedFor(kMeterKinds[2])->BuildReply('A'), {100, 100, 55})},
        {3, "v4-byte-first", Chunked(SimulatedFor(kMeterKinds[3])->BuildReply('A'), {1, 253, 1})},
        {3, "v4-not-stx", Chunked(SimulatedFor(kMeterKinds[3])->BuildReply('A', notStx), {255})},
        {2, "v3-bad-check", Chunked(SimulatedFor(kMeterKinds[2])->BuildReply('A', badCheck), {200, 55})},
        {4, "v5-too-long",
         Chunked(SimulatedFor(kMeterKinds[4])->BuildReply('A') + "\x03\x03\x03", {200, 58})},
    };
    for (const auto& envelope : envelopes)
        Seed("fuzz_reply_envelope", QLatin1String(envelope.Name) + ".bin",
             char(kMeterKinds[envelope.Kind].Selector), envelope.Chunks);
}

// The command target's input: a selector (encoder v.2, v.3a, v.4 by the byte modulo 3, the
// write by the byte divided by 3, modulo 6) and the value, 8 bytes, least significant first.
void CommandValues()
{
    // Per write (CT ratio, pulse ratio 1, password, meter number, pulse output ratio, the start
    // frame's meter number): a usual value and the largest that fits.
    const qint64 values[6][2] = {{200, 9999},      {1000, 9999},
                                 {1357, 99999999}, {300000012, 999999999999},
                                 {800, 9999},      {kFuzzMeterNumber, 999999999999}};
    // Three encoders, six writes and two values give 36 files. The value is part of the file name,
    // so the two values of a write must differ.
    for (int encoder = 0; encoder < 3; ++encoder) {
        for (int write = 0; write < 6; ++write) {
            for (const qint64 value : values[write]) {
                QByteArray bytes(sizeof value, '\0');
                // Copies the number in the byte order of the machine, which is the order the
                // target wants where the least significant byte comes first, as on x86. 200 then
                // becomes C8 and seven zero bytes.
                std::memcpy(bytes.data(), &value, sizeof value);
                // Packs both choices so that the target gets them back by division: encoder 2 and
                // write 4 give 14, and 14 modulo 3 is 2 while 14 / 3 is 4. The largest is 2 + 3 *
                // 5 = 17.
                Seed("fuzz_command_frames",
                     QStringLiteral("encoder%1-write%2-%3.bin").arg(encoder).arg(write).arg(value),
                     char(encoder + 3 * write), bytes);
            }
        }
    }
}

// Requests of every kind the program sends a zTower, framed by its own command classes.
std::vector<std::unique_ptr<ztower::Command>> ZTowerRequests(quint64 serial, quint32 password)
{
    // The serial number goes into each of the requests, the password only into those that carry
    // one. The list serves ZTowerFrames and HexFrames, so a request added here gains seeds for
    // both targets.
    std::vector<std::unique_ptr<ztower::Command>> requests;
    requests.push_back(std::make_unique<ztower::CommandEcho>(serial, QByteArray("ping")));
    requests.push_back(std::make_unique<ztower::CommandGetStatus>(serial));
    requests.push_back(std::make_unique<ztower::CommandReadA>(serial));
    requests.push_back(std::make_unique<ztower::CommandReadB>(serial));
    requests.push_back(std::make_unique<ztower::CommandRead1>(serial));
    requests.push_back(std::make_unique<ztower::CommandRead2>(serial));
    requests.push_back(std::make_unique<ztower::CommandRead3>(serial));
    requests.push_back(std::make_unique<ztower::CommandRead4>(serial));
    requests.push_back(std::make_unique<ztower::CommandRead5>(serial));
    requests.push_back(std::make_unique<ztower::CommandGetDateTime>(serial));
    requests.push_back(
        std::make_unique<ztower::CommandSetDateTime>(serial, QDateTime(QDate(2026, 3, 8), QTime(2, 30, 15))));
    requests.push_back(std::make_unique<ztower::CommandDateTimeAdjust>(serial, 1, 7, -3));
    requests.push_back(std::make_unique<ztower::CommandSetUART>(serial, password, 2));
    requests.push_back(std::make_unique<ztower::CommandSetPassword>(serial, password, 4321));
    requests.push_back(std::make_unique<ztower::CommandSetSerialNumber>(serial, password, 0x0102030405));
    requests.push_back(std::make_unique<ztower::CommandFactoryReset>(serial));
    // LayoutOf gives null for an opcode that is no pin command, so the loop finds the pin commands
    // without a list of its own. Each gets the value 1 for as many fields as its layout names.
    // Opcodes stop below 64, which also lets ZTowerFrames shift them by two bits and stay within
    // one byte: 63 << 2 is 252.
    for (int opcode = 0; opcode < 64; ++opcode) {
        if (const ztower::PinCommand::Layout* layout = ztower::PinCommand::LayoutOf(opcode))
            requests.push_back(std::make_unique<ztower::PinCommand>(
                opcode, serial, password, std::vector<quint64>(layout->Request.size(), 1)));
    }
    return requests;
}

void ZTowerFrames()
{
    const char* target = "fuzz_ztower_frames";
    // Selector: the reader by the byte modulo 4 (0 replies, 1 requests, 2 the hex text form, 3 the
    // pin names' stored text); for replies the byte divided by 4 is the opcode asked for. Replies
    // go to the serial number 0 that the target's decoding expects.
    const quint32 password = 2468;
    simulator::SimulatedZTower tower({0, password});
    // The file names carry only the opcode, so of two requests with the same opcode the later
    // one's seeds would replace those of the earlier.
    for (const auto& request : ZTowerRequests(0, password)) {
        const QByteArray bytes = request->GetCommandAsBytes();
        const QByteArray reply = tower.Answer(bytes);
        const int opcode = request->GetOpcode();
        // The two low bits pick the reader and the rest holds the opcode. For opcode 5 the byte is
        // 5 << 2 | 1 = 21, and 21 modulo 4 is 1, the request reader.
        Seed(target, QStringLiteral("request-%1.bin").arg(opcode), char(opcode << 2 | 1), bytes);
        // 6 picks the text reader, as 6 modulo 4 is 2, and its bit of value 4 tells the target
        // that the text is a sent frame. The text of a reply goes in below as 2, where that bit is
        // clear.
        Seed(target, QStringLiteral("request-text-%1.txt").arg(opcode), char(4 | 2),
             core::StringExtensions::ToHexSpaced(bytes).toLatin1());
        // A request that the simulated tower leaves unanswered still has its two request seeds;
        // only the reply seeds are left out.
        if (reply.isEmpty())
            continue;
        // Here the opcode in the upper bits is used: the target decodes the reply as the answer to
        // that very opcode, so the byte must come from the request that was answered.
        Seed(target, QStringLiteral("reply-%1.bin").arg(opcode), char(opcode << 2), reply);
        Seed(target, QStringLiteral("reply-text-%1.txt").arg(opcode), 2,
             core::StringExtensions::ToHexSpaced(reply).toLatin1());
    }
    ztower::NameAndScaleSubstitution names;
    names.setSubstitutions({std::make_shared<ztower::Substitution>(QStringLiteral("Analog Input 1"),
                                                                   QStringLiteral("Tank level"), true, 0.5,
                                                                   -3, QStringLiteral("cm"), false),
                            std::make_shared<ztower::Substitution>(QStringLiteral("Digital Input 2"),
                                                                   QStringLiteral("Door $$ | \\ 2"), false, 1,
                                                                   0, QString(), true)});
    Seed(target, QStringLiteral("names.txt"), 3, names.serialised().toUtf8());
}

// The answers to the frames that write a meter's number and check its password: a selector (a
// meter even, a zTower odd) and the answer in chunks. A meter's answers as the simulator sends
// them: ACK, NAK, ACK with bytes after it (its ExtraBytes fault), and its garbled and endless
// answers; the zTower's replies to Set Password and Set Serial Number, whole, in pieces, and
// with another response code.
void NumberAnswers()
{
    const char* target = "fuzz_number_answer";
    // The selector 0 makes these a meter's answers, which the target judges by their first byte.
    // "ack" is stored as 00 01 06: selector, length, ACK. In "ack-extra" the write is settled
    // after the first chunk, so the four further bytes are never judged. "garbled" and "endless"
    // begin with neither ACK nor NAK and must lead to asking the meter. The last one starts with
    // an empty chunk, after which the answer must not yet count as whole.
    const struct {
        const char* Name;
        QByteArray Chunks;
    } meters[] = {
        {"ack", Chunked("\x06", {1})},
        {"nak", Chunked("\x15", {1})},
        {"ack-extra", Chunked(QByteArray("\x06") + QByteArray(4, '0'), {1, 4})},
        {"garbled", Chunked("\x02ZZZ\x03", {5})},
        {"endless", Chunked(QByteArray(600, 'Z'), {200, 200, 200})},
        {"empty-then-nak", QByteArray(1, '\0') + Chunked("\x15", {1})},
    };
    for (const auto& answer : meters)
        Seed(target, QStringLiteral("meter-%1.bin").arg(QLatin1String(answer.Name)), 0, answer.Chunks);
    const quint32 password = 2468;
    simulator::SimulatedZTower tower({0, password});
    // The new password equals the old one, so the request for the serial number below still
    // carries the right password after the tower has taken this one.
    const ztower::CommandSetPassword setPassword(0, password, password);
    const ztower::CommandSetSerialNumber setNumber(0, password, 300000044);
    // The casts give both pointers one type, which the braced range needs; pointers to two
    // different classes would not deduce.
    for (const ztower::Command* request : {static_cast<const ztower::Command*>(&setPassword),
                                           static_cast<const ztower::Command*>(&setNumber)}) {
        const QByteArray reply = tower.Answer(request->GetCommandAsBytes());
        if (reply.isEmpty())
            continue;
        const QString name = QStringLiteral("ztower-%1").arg(request->GetOpcode());
        Seed(target, name + QStringLiteral(".bin"), 1, Chunked(reply, {int(reply.size())}));
        // The last size only has to be large enough, since Chunked cuts it to what is left. The
        // first piece is 3 bytes and the second ends at 7, both short of the 10 bytes that a frame
        // without a body has, so the target judges an incomplete answer twice.
        Seed(target, name + QStringLiteral("-pieces.bin"), 1, Chunked(reply, {3, 4, int(reply.size())}));
    }
    // A refusal as the simulator's ResponseCode fault makes it.
    const QByteArray refusal = simulator::SimulatedZTower::Frame(setNumber.GetOpcode(), 0, 0x84, QByteArray());
    // The response code 0x84 is not 0, so the target must see a whole answer that is refused, and
    // the write has to end as refused without the meter being asked.
    Seed(target, QStringLiteral("ztower-refused.bin"), 1, Chunked(refusal, {int(refusal.size())}));
}

// The hex inspector's input: a control byte (the meter kind by its two low bits, 4 sending, 8 the
// frame as bytes that the target writes as hex text) and the frame.
void HexFrames()
{
    const char* target = "fuzz_hex_interpreter";
    // Numbers the frames across all kinds of meter and the zTower. A frame added in the middle
    // renumbers those after it.
    int count = 0;
    // Writes one frame, or nothing when it is empty, and an empty one uses up no number. The
    // control byte joins the parts by their bits: a sent zTower frame is 3 | 4 | 8 = 15, a v.3
    // reply is 1 | 8 = 9.
    auto frame = [&](int kind, bool sending, const QByteArray& bytes) {
        if (!bytes.isEmpty())
            Seed(target,
                 QStringLiteral("%1-%2.bin")
                     .arg(count++, 3, 10, QLatin1Char('0'))
                     .arg(sending ? "sent" : "received"),
                 char(kind | (sending ? 4 : 0) | 8), bytes);
    };
    // These three have the hex kinds 0, 1 and 2, so each of the inspector's meter kinds is covered
    // once. v2-m8 and v5 would only repeat kinds 0 and 2.
    for (const int index : {0, 2, 3}) {
        const MeterKind& kind = kMeterKinds[index];
        const auto encoder = protocol::Command::ForMeter(*fuzz::MeterFor(std::uint8_t(kind.Selector)));
        const auto meter = SimulatedFor(kind);
        // Kept as functions and not as finished frames, because an encoder may throw for a write
        // its generation lacks. Called one at a time inside the try below, such a write is skipped
        // and the rest still run; a list of frames would stop at the first throw.
        const std::vector<std::function<QByteArray()>> requests = {
            [&] { return encoder->StartCommunication(kFuzzMeterNumber); },
            [&] { return encoder->SecondRead(kFuzzMeterNumber); },
            [&] { return encoder->VerifyPassword(kFuzzMeterNumber, kFuzzMeterPassword); },
            [&] { return encoder->ChangeCTRatio(200); },
            [&] { return encoder->ChangePulseOutputRatio(800); },
            [&] { return encoder->ChangeDate(QDateTime(QDate(2026, 3, 8), QTime(2, 30, 15))); },
            [&] {
                return encoder->ChangeLCDDisplay({1, 2, 3, 12});
            },
            [&] { return encoder->ResetMaxDemand(protocol::Command::Monthly); },
            [&] { return encoder->ReadSixMonthData1(); },
            [&] { return encoder->ReadTimeOfUseScheduleData1(); },
            [&] { return encoder->ReadTimeOfUseScheduleData3(); },
            [&] { return encoder->EndCommunication(); },
        };
        for (const auto& request : requests) {
            try {
                frame(kind.HexKind, true, request());
            } catch (const core::RuntimeException&) {
                // a write this generation does not take
            }
        }
        frame(kind.HexKind, false, meter->BuildReply('A'));
        // Only the v.4 entry of this loop gets here, as request B belongs to generations 4 and 5.
        if (kind.Generation >= 4)
            frame(kind.HexKind, false, meter->BuildReply('B'));
        // Registers that the generation does not have come back empty and are dropped by frame().
        for (const char* code : kRegisterCodes)
            frame(kind.HexKind, false, meter->BuildRegisterReply(code));
    }
    const quint32 password = 2468;
    // The tower gets the same serial number as the requests below. Its five bytes all differ, so a
    // byte out of place shows in the inspector's text.
    simulator::SimulatedZTower tower({0x0A0B0C0D0E, password});
    for (const auto& request : ZTowerRequests(0x0A0B0C0D0E, password)) {
        const QByteArray bytes = request->GetCommandAsBytes();
        // 3 is the fourth value of the two kind bits and stands for the zTower, which has no entry
        // in kMeterKinds.
        frame(3, true, bytes);
        frame(3, false, tower.Answer(bytes));
    }
}

// --- the meter files the meter settings window exports (and imports) ---

// The description fuzz_meter_import_file builds a table from (see MeterFileDescription.h), of up
// to eight columns and at most `rows` (up to seven) rows of a table the export wrote.
QByteArray DescribeTable(sqlite3* file, const char* table, const QStringList& columns, int rows = 7)
{
    // The reader adds 1 to this byte modulo 8, so eight columns are written as 7. The list must
    // hold one to eight names; with nine the byte would be 8 and read as a single column.
    QByteArray description(1, char(columns.size() - 1));
    for (const QString& column : columns) {
        const auto known = std::find_if(
            std::begin(fuzz::kKnownMeterFileColumns), std::end(fuzz::kKnownMeterFileColumns),
            [&](const char* name) { return column.compare(QLatin1String(name), Qt::CaseInsensitive) == 0; });
        // The search ignores case, so the column MeterId is found as "MeterID" and written as 7,
        // its place in the list. The list has 17 names, well below 200, so the place needs no
        // further coding. Inserting a name into that list changes what existing seeds mean.
        if (known != std::end(fuzz::kKnownMeterFileColumns)) {
            description += char(known - std::begin(fuzz::kKnownMeterFileColumns));
        } else {
            // A column outside the list is spelled out: Timezone becomes 200, 8 and its eight
            // letters. The length counts characters while the name is written as UTF-8, so the two
            // agree only for ASCII names.
            description += char(fuzz::kFirstNamedColumn);
            description += char(column.size());
            description += column.toUtf8();
        }
    }
    const QByteArray select = ("SELECT \"" + columns.join(QStringLiteral("\", \"")) + "\" FROM " +
                               QLatin1String(table) + " LIMIT " + QString::number(rows))
                                  .toUtf8();
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(file, select.constData(), -1, &statement, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "the export has no such columns: %s\n", sqlite3_errmsg(file));
        std::exit(1);
    }
    // The values are collected apart because the row count stands before them in the description
    // and is known only once the last row was read.
    QByteArray values;
    int count = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        ++count;
        for (int i = 0; i < int(columns.size()); ++i) {
            // Writes a text or blob as kind, length and bytes. The cut at 255 keeps the length
            // within its one byte; what a longer value has beyond that is left out.
            const auto piece = [&](int kind) {
                const QByteArray bytes =
                    QByteArray(static_cast<const char*>(sqlite3_column_blob(statement, i)),
                               sqlite3_column_bytes(statement, i))
                        .left(255);
                values += char(kind);
                values += char(bytes.size());
                values += bytes;
            };
            // The type is asked before any value is fetched, because SQLite leaves it undefined
            // once a fetch has converted the value.
            switch (sqlite3_column_type(statement, i)) {
            case SQLITE_INTEGER: {
                const qint64 value = sqlite3_column_int64(statement, i);
                values += char(fuzz::kIntegerValue);
                // Writes the most significant byte first. 12345 is 0x3039, so six zero bytes come
                // first, then 30 and 39. The cast to unsigned keeps the shift free of the sign of
                // a negative number.
                for (int shift = 56; shift >= 0; shift -= 8)
                    values += char(quint64(value) >> shift & 0xFF);
                break;
            }
            case SQLITE_FLOAT:
                // The description's doubles are thirds of a signed byte: the nearest one.
                values += char(fuzz::kDoubleValue);
                // The value is tripled, rounded and held within a signed byte, so only numbers
                // from about -42.67 to 42.33 come through roughly as they were. 121.7 gives 365,
                // is held at 127 and reads back as 42.33. The bounds are long because std::lround
                // returns long and std::clamp wants one type.
                values += char(
                    qint8(std::clamp(std::lround(sqlite3_column_double(statement, i) * 3), -128L, 127L)));
                break;
            case SQLITE_TEXT:
                piece(fuzz::kTextValue);
                break;
            case SQLITE_BLOB:
                piece(fuzz::kBlobValue);
                break;
            default:
                // A null is its kind byte alone, with no value after it.
                values += char(fuzz::kNullValue);
                break;
            }
        }
    }
    // The statement must be finished before MeterFiles closes the file, as sqlite3_close refuses a
    // connection that still has one.
    sqlite3_finalize(statement);
    // The reader takes this byte modulo 8, so a count of 8 would read as no rows; the limit of
    // seven in the query prevents that.
    description += char(count);
    return description + values;
}

// Builds a database, exports a meter from it and describes the exported file, so the seeds follow
// the columns and value types that the export really writes. A failure to make the database, to
// export or to open the result ends the run.
void MeterFiles()
{
    // A meter with three readings in an application database, exported as the window exports it.
    auto* database = storage::LumoDatabase::GetInstance(true);
    if (!database->Initialize(gScratch->filePath(QStringLiteral("Vantrel Metering Database.db")))) {
        std::fprintf(stderr, "the application database was not made\n");
        std::exit(1);
    }
    database->SQLExecute(
        QStringLiteral("INSERT INTO Meter (Name, Number, Model, Timezone) VALUES (?, ?, 12, ?)"),
        {QStringLiteral("Barn \"north\""), kFuzzMeterNumber, QStringLiteral("America/New_York")});
    // The database is new and holds just the one meter inserted above, so the query needs no
    // condition. The id is then used for the readings and for the export.
    const qint64 meterId =
        database->SQLSelect(QStringLiteral("SELECT Id FROM Meter"))->IntegerValue(QStringLiteral("Id"));
    // The readings are an hour apart, at 01:15, 02:15 and 03:15 on the day daylight saving time
    // starts in the meter's own zone. 02:15 does not exist there that night, so the file holds a
    // date that an import must cope with.
    for (int i = 0; i < 3; ++i)
        database->SQLExecute(
            QStringLiteral("INSERT INTO MeterData (MeterId, MeterNumber, MeterModel, Date, ComputerDate, "
                           "KilowattHour, Voltage1, Frequency) VALUES (?, ?, 12, ?, ?, ?, ?, ?)"),
            {meterId, kFuzzMeterNumber, QStringLiteral("2026-03-08 0%1:15:00").arg(i + 1),
             QStringLiteral("2026-03-08 0%1:15:02").arg(i + 1), 1234.5 + i, 121.7, 60.0});
    const QString path = gScratch->filePath(QStringLiteral("export.meter"));
    const QString problem =
        maintenance::MeterExportFile::Write(database->DatabaseFile(), meterId, path, 1, 0, 3);
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "the meter file was not written: %s\n", qPrintable(problem));
        std::exit(1);
    }
    sqlite3* file = nullptr;
    // Opened for reading only: describing the export must not change it.
    if (sqlite3_open_v2(path.toUtf8().constData(), &file, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "the meter file does not open\n");
        std::exit(1);
    }
    // Eight columns, the most a description can hold; to add one, another has to go. Timezone,
    // Type and ChartSettings are not among the known names and are spelled out in the seed.
    const QStringList meterColumns = {QStringLiteral("Id"),       QStringLiteral("Name"),
                                      QStringLiteral("Number"),   QStringLiteral("Model"),
                                      QStringLiteral("Password"), QStringLiteral("Timezone"),
                                      QStringLiteral("Type"),     QStringLiteral("ChartSettings")};
    const QStringList readingColumns = {QStringLiteral("Id"),           QStringLiteral("MeterId"),
                                        QStringLiteral("MeterNumber"),  QStringLiteral("Date"),
                                        QStringLiteral("ComputerDate"), QStringLiteral("KilowattHour"),
                                        QStringLiteral("Voltage1"),     QStringLiteral("Frequency")};
    const QByteArray meter = DescribeTable(file, "Meter", meterColumns);
    // The description of Meter comes first and that of MeterData follows directly, with nothing
    // between them; the reader knows where the second starts only by reading the first to its end.
    Seed("fuzz_meter_import_file", QStringLiteral("export.bin"), 0,
         meter + DescribeTable(file, "MeterData", readingColumns), false);
    // A limit of 0 rows keeps the columns of MeterData but gives a row count of 0: a meter
    // exported without readings.
    Seed("fuzz_meter_import_file", QStringLiteral("export-no-readings.bin"), 0,
         meter + DescribeTable(file, "MeterData", readingColumns, 0), false);
    sqlite3_close(file);
}

// --- the update server's reply (the program only reads it: written from the server's description)

void UpdateReplies()
{
    const char* target = "fuzz_http_replies";
    // First byte: a libcurl code when divisible by 4 (the code is the byte over 4), else none;
    // second: the HTTP status (0 is 200, 3 is 301, 4 is 404).
    const QByteArray lines = "3.2.0b4\n"
                             "Faster lists/nThe meter list keeps its order\n"
                             "https://updates.example.com/lumo/3.2.0/Lumo-mac64.zip\n"
                             "https://updates.example.com/lumo/3.2.0/Lumo-win64.zip\n"
                             "https://updates.example.com/lumo/3.2.0/Lumo-linux64.tar.gz\n"
                             "https://updates.example.com/lumo/3.2.0/Lumo-mac32.zip\n"
                             "https://updates.example.com/lumo/3.2.0/Lumo-win32.zip\n"
                             "https://updates.example.com/lumo/3.2.0/Lumo-linux32.tar.gz\n";
    // The first byte 1 is not divisible by 4, so no transfer error is reported, and the second
    // byte 0 stands for status 200. The "/n" in the second line is a slash and a letter, not a
    // line break, so the description stays on one line of the reply.
    Seed(target, QStringLiteral("newer.txt"), 1, QByteArray(1, '\0') + lines);
    Seed(target, QStringLiteral("newer-crlf.txt"), 1,
         QByteArray(1, '\0') + QByteArray(lines).replace("\n", "\r\n"));
    // The copy is needed because replace() changes the array it is called on. "3.2.0b4" occurs
    // only in the first line; the addresses have "3.2.0/" and keep their version.
    Seed(target, QStringLiteral("older-cr.txt"), 1,
         QByteArray(1, '\0') + QByteArray(lines).replace("\n", "\r").replace("3.2.0b4", "2.3.0.9"));
    Seed(target, QStringLiteral("not-found.txt"), 1,
         QByteArray(1, '\4') + "<html><body>Not Found</body></html>\n");
    // 28 << 2 is 112, divisible by 4, and 112 / 4 is 28, libcurl's code for a transfer that timed
    // out. No body follows the status byte.
    Seed(target, QStringLiteral("timed-out.txt"), char(28 << 2), QByteArray(1, '\0'));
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
    // Removed with its contents when main returns. It is made before the first writer runs, since
    // Written and the settings, problems and meter file writers take their paths from it.
    QTemporaryDir scratch;
    gScratch = &scratch;
    // The writers share no results and can be run in another order, but the XDG variables that
    // SettingsFiles and SettingsProblems set stay in force for those after them. A writer that
    // fails ends the process with status 1, so reaching the return below means that they all ran
    // through.
    EventFiles();
    SettingsFiles();
    SettingsProblems();
    LegacyPreferences();
    HelpFiles();
    ChartSettings();
    MeterReplies();
    CommandValues();
    ZTowerFrames();
    NumberAnswers();
    HexFrames();
    MeterFiles();
    UpdateReplies();
    return 0;
}
