// A scheduled report over a meter's newest readings, run by the real report worker (as the
// schedule and Events > Reports > Run Report run it) several times in a row with a history file
// of its own: the time of each run, the peak of the process's resident memory above what it held
// before the run (VmHWM), what it holds once the run and its history write are over (VmRSS), and
// how much the history file (with its log) grew. First a report of every reading (three values,
// plain CSV, saved into a folder), then one that summarises them by day, then the report of every
// reading sent by e-mail through a LumoMail relay of the bench's own (127.0.0.1, which takes the
// request as it comes and keeps none of it), measured until the relay's answer has ended the send.
// Then the newest report's attachment saved from the history into a file, as the History page's
// "Save Attachment" saves it beside the window. Beside it, the references: the sqlcipher shell
// writing the same rows of the same statement as CSV, the shell inserting the document's digits
// into an encrypted history file of the same page settings (the two together: a report of every
// reading with its history record), and the shell's GROUP BY day of the same rows.
#include "BenchApplication.h"
#include "BenchFolder.h"
#include "BenchTimes.h"
#include "ProcessMemory.h"
#include "ReadingsFile.h"

#include "core/notify/NotificationCenter.h"
#include "core/notify/NotificationNames.h"
#include "core/notify/NotificationReceiver.h"
#include "core/tasks/WorkStop.h"
#include "core/util/Clock.h"
#include "core/util/WholeFileWriter.h"
#include "events/HistoryManager.h"
#include "events/email/EmailSupport.h"
#include "events/email/SMTPSettings.h"
#include "events/reports/MeterReport.h"
#include "events/reports/MeterReportWorker.h"
#include "meters/LocalMeter.h"
#include "platform/MemoryTuning.h"
#include "platform/SecretStore.h"
#include "preferences/FolderItem.h"
#include "readings/MeterData.h"
#include "readings/MeterLookup.h"
#include "storage/LumoDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <httplib.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

using namespace lumo;

namespace {

constexpr qint64 kMeterNumber = 100001;

class OneMeter final : public readings::MeterLookup {
public:
    OneMeter()
    {
        mMeter = meters::LocalMeterV3::Create(QStringLiteral("Bench"), kMeterNumber, 2, QStringLiteral("/dev/null"), -1);
        mMeter->SetMtrClkTimezone(QStringLiteral("America/New_York"));
        mMeter->SetPersistentObjectInterface_Id(1);
    }
    std::shared_ptr<meters::Meter> ReturnMeterById(qint64 id) const override { return id == 1 ? mMeter : nullptr; }
    std::shared_ptr<meters::Meter> ReturnMeterByMeterNumber(qint64 number) const override
    {
        return number == kMeterNumber ? mMeter : nullptr;
    }

private:
    std::shared_ptr<meters::Meter> mMeter;
};

double FileMiB(const QString& path)
{
    return QFileInfo(path).size() / 1048576.0;
}

// The history file and its log.
double HistoryMiB(const QString& file)
{
    return FileMiB(file) + FileMiB(file + QStringLiteral("-wal"));
}

// The report files under `folder`, and their size.
double OutputMiB(const QString& folder, int* files)
{
    double size = 0;
    *files = 0;
    QDirIterator it(folder, {QStringLiteral("*.csv")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        size += FileMiB(it.next());
        ++*files;
    }
    return size;
}

// A LumoMail relay on 127.0.0.1 that reads each post as it comes, keeps only its size, and answers
// with an empty 200 (a mail sent).
class LocalRelay final {
public:
    LocalRelay()
    {
        mServer.Post("/email/v0/mailer.php", [this](const httplib::Request&, httplib::Response& response,
                                                   const httplib::ContentReader& reader) {
            qint64 bytes = 0;
            reader([](const httplib::MultipartFormData&) { return true; },
                   [&bytes](const char*, size_t length) {
                       bytes += qint64(length);
                       return true;
                   });
            mReceived = bytes;
            response.status = 200;
        });
        mPort = mServer.bind_to_any_port("127.0.0.1");
        mThread = std::thread([this] { mServer.listen_after_bind(); });
    }
    ~LocalRelay()
    {
        mServer.stop();
        mThread.join();
    }
    QString Address() const { return QStringLiteral("http://127.0.0.1:%1/email/v0/mailer.php").arg(mPort); }
    // The form's bytes of the last post.
    qint64 Received() const { return mReceived; }

private:
    httplib::Server mServer;
    std::thread mThread;
    int mPort = 0;
    std::atomic<qint64> mReceived{0};
};

// Counts the ends of e-mail sends ("Notification_EmailSupport_SendEnd") and keeps the last one's kind.
class SendEnds final : public core::NotificationReceiver {
public:
    SendEnds()
    {
        core::NotificationCenterSingleton::NotificationManager().AddReceiver(
            this, core::NotificationNames::Notification_EmailSupport_SendEnd);
    }
    ~SendEnds() override { core::NotificationCenterSingleton::NotificationManager().RemoveReceiver(this); }
    void Notify(const core::Notification& notification) override
    {
        ++count;
        last = notification.Data() && !notification.Data()->isEmpty() ? notification.Data()->first().toString()
                                                                         : QString();
    }
    int count = 0;
    QString last;
};

std::shared_ptr<events::MeterReport> Report(const QString& name, int readings, const QString& folder, bool summarise)
{
    auto report = std::make_shared<events::MeterReport>();
    report->Name = name;
    report->MeterNumber = kMeterNumber;
    report->RecordRange = 0;
    report->MaximumRecordCount = readings;
    report->ColumnNames = {QStringLiteral("Computer Date"), QStringLiteral("Total Kilowatt Hour"),
                           QStringLiteral("Voltage 1")};
    // Mean, minimum and maximum of the two numbers when summarising.
    report->ColumnSummaryTypes = {1, 7, 7};
    if (summarise) {
        report->SummaryKey = QStringLiteral("Computer Date");
        report->SummaryBreak = QStringLiteral("Day");
        report->SummaryRangeFrom = 1;
    } else {
        report->SummaryKey = QStringLiteral("None");
    }
    report->SetAction(events::MeterReport::File);
    report->SetDestinationFolder(preferences::FolderItem(folder));
    return report;
}

// The attachment's contents written as the whole file at `path`, as the History page's save writes
// them on the carrier: read from the history a piece at a time.
bool SaveAttachment(events::HistoryManager& history, const QString& id, const QString& path, QString* failure)
{
    return core::WriteWholeFileNow(
        path,
        [&](core::FileSink& sink, QString* unmade) {
            return history.ReadAttachmentContents(id, core::WorkStop::Never(), sink, unmade);
        },
        core::FileAccess::AsTheUserHasIt, failure);
}

}  // namespace

int main(int argc, char** argv)
{
    // As the program does first thing.
    platform::KeepFreedMemoryForReuse();
    QCoreApplication application(argc, argv);
    bench::BenchApplication program;
    const QStringList arguments = QCoreApplication::arguments();
    const int readings = bench::Option(arguments, QStringLiteral("readings"), QStringLiteral("1000000")).toInt();
    const int runs = bench::Option(arguments, QStringLiteral("runs"), QStringLiteral("4")).toInt();
    const QString shell = bench::Option(arguments, QStringLiteral("shell"), QStringLiteral("sqlcipher"));
    // "every", "byday", "mail" or some of them (each alone shows its own peak above a process at rest).
    const QString kinds = bench::Option(arguments, QStringLiteral("reports"), QStringLiteral("every,byday,mail"));
    bench::BenchFolder folder(bench::Option(arguments, QStringLiteral("folder"), QDir::tempPath()));
    if (arguments.contains(QStringLiteral("--keep")))
        folder.Keep();

    const QString databaseFile = folder.Kept(QStringLiteral("reports-%1.db").arg(readings));
    if (!QFileInfo::exists(databaseFile)) {
        std::fprintf(stderr, "Making %d readings in %s ...\n", readings, qPrintable(databaseFile));
        bench::MakeReadingsFile(databaseFile, readings, true, 1);
    }
    auto* database = storage::LumoDatabase::GetInstance(true);
    if (!database->Initialize(databaseFile))
        return 1;
    readings::InstallMeterLookup(std::make_shared<OneMeter>());
    platform::InstallSecretStore(std::make_shared<platform::MemorySecretStore>());

    core::ManualClock clock(QDateTime(QDate(2026, 1, 15), QTime(12, 0), Qt::UTC));
    events::HistoryManager history(clock);
    const QString historyFile = folder.Run() + QStringLiteral("/Events.sqlite");
    bool ready = false;
    if (!history.Connect(historyFile, [&ready] { ready = true; }) ||
        !bench::WaitUntil([&ready] { return ready; }, 60000)) {
        std::fprintf(stderr, "the history did not open\n");
        return 1;
    }
    history.AddLog(QStringLiteral("Bench started"));
    history.WaitForWrites();

    std::printf("readings of the meter: %llu; %d runs of each report\n",
                static_cast<unsigned long long>(database->NumberOfReadsForMeter(1)), runs);
    std::printf("%-22s %3s %9s %12s %12s %14s %12s\n", "report", "run", "time s", "peak+rest", "kept MiB",
                "history +MiB", "file MiB");
    LocalRelay relay;
    SendEnds sendEnds;
    events::EmailSupport::SetRelayAddress(relay.Address());
    {
        auto mailer = std::make_shared<events::SMTPSettings>();
        mailer->FromAddress = QStringLiteral("bench@sender.example");
        mailer->AllowLumoMail = true;
        mailer->SetRemainingLumoMails(50);
        events::EmailSupport::SetMailer(mailer);
    }
    enum class Kind { Every, ByDay, Mail };
    const struct {
        Kind kind;
        const char* option;
        const char* name;
    } reports[] = {{Kind::Every, "every", "Every reading"}, {Kind::ByDay, "byday", "By day"},
                   {Kind::Mail, "mail", "Every reading mailed"}};
    for (const auto& each : reports) {
        if (!kinds.split(QLatin1Char(',')).contains(QLatin1String(each.option)))
            continue;
        const bool summarise = each.kind == Kind::ByDay;
        const bool mail = each.kind == Kind::Mail;
        const QString output = folder.Run() + QLatin1Char('/') + QLatin1String(each.option);
        const auto report = Report(QLatin1String(each.name), readings, output, summarise);
        if (mail) {
            report->SetAction(events::MeterReport::Email);
            report->SetDestinationAddress(QStringLiteral("owner@to.example"));
        }
        std::vector<double> times;
        for (int run = 1; run <= runs; ++run) {
            clock.AdvanceSeconds(60);
            const double rest = bench::StatusMiB("VmRSS:");
            const double historyBefore = HistoryMiB(historyFile);
            bench::ResetPeak();
            QElapsedTimer timer;
            timer.start();
            const int sendsBefore = sendEnds.count;
            const auto outcome = events::MeterReportWorker::Create(*report, clock, &history)->Process();
            history.WaitForWrites();
            // A mail's run ends once the relay's answer has ended its send.
            if (mail && (!bench::WaitUntil([&] { return sendEnds.count > sendsBefore; }, 600000) ||
                         sendEnds.last != QStringLiteral("Success"))) {
                std::fprintf(stderr, "the mail was not sent: %s\n", qPrintable(sendEnds.last));
                return 1;
            }
            const double seconds = timer.nsecsElapsed() / 1e9;
            const double peak = bench::StatusMiB("VmHWM:");
            // What the run's notifications left for the event loop (the history's announcement
            // carries the event with its attachment) is delivered first, as the program's loop
            // delivers it at once.
            bench::WaitUntil([] { return false; }, 300);
            const double kept = bench::StatusMiB("VmRSS:");
            times.push_back(seconds);
            if (outcome != events::MeterReportWorker::Outcome::Finished) {
                std::fprintf(stderr, "the report did not finish\n");
                return 1;
            }
            int files = 0;
            const double size = mail ? relay.Received() / 1048576.0 : OutputMiB(output, &files) / files;
            std::printf("%-22s %3d %9.2f %7.0f+%-4.0f %12.0f %14.1f %12.1f\n", qPrintable(report->Name), run, seconds,
                        peak - rest, rest, kept, HistoryMiB(historyFile) - historyBefore, size);
            std::fflush(stdout);
        }
        std::printf("%-22s     median %.2f s\n", qPrintable(report->Name), bench::Median(times));
    }
    std::printf("history file %.1f MiB, its log %.1f MiB\n", FileMiB(historyFile),
                FileMiB(historyFile + QStringLiteral("-wal")));

    // The newest report's attachment saved from the history, as the History page saves it.
    const auto newest = history.GetRecentEvents(0, 1);
    const auto event = newest && !newest->empty() ? history.GetEvent(newest->front()->ID.StringValue(), false) : nullptr;
    if (event && !event->Attachments.empty()) {
        const QString id = event->Attachments.front()->ID.StringValue();
        const QString saved = folder.Run() + QStringLiteral("/saved.csv");
        std::printf("%-22s %3s %9s %12s %12s %14s\n", "saved attachment", "run", "time s", "peak+rest", "kept MiB",
                    "file MiB");
        for (int run = 1; run <= runs; ++run) {
            const double rest = bench::StatusMiB("VmRSS:");
            bench::ResetPeak();
            QElapsedTimer timer;
            timer.start();
            QString failure;
            if (!SaveAttachment(history, id, saved, &failure)) {
                std::fprintf(stderr, "the attachment was not saved: %s\n", qPrintable(failure));
                return 1;
            }
            const double seconds = timer.nsecsElapsed() / 1e9;
            const double peak = bench::StatusMiB("VmHWM:");
            const double kept = bench::StatusMiB("VmRSS:");
            std::printf("%-22s %3d %9.2f %7.0f+%-4.0f %12.0f %14.1f\n", "saved attachment", run, seconds, peak - rest,
                        rest, kept, FileMiB(saved));
            std::fflush(stdout);
        }
    }

    // The shell's runs: the median time of `runs` runs over `file` of the script `text` (saved as
    // `name` in the run's folder), `before` done ahead of each run and not timed; none when the
    // script cannot be saved.
    const auto shellMedian = [&](const QString& name, const QString& text, const QString& file,
                                 const std::function<void()>& before) -> std::optional<double> {
        const QString script = folder.Run() + QLatin1Char('/') + name;
        QFile scriptFile(script);
        if (!scriptFile.open(QIODevice::WriteOnly) || scriptFile.write(text.toUtf8()) < 0)
            return std::nullopt;
        scriptFile.close();
        std::vector<double> times;
        for (int run = 0; run < runs; ++run) {
            if (before)
                before();
            QElapsedTimer timer;
            timer.start();
            bench::RunTool(shell, {file}, script);
            times.push_back(timer.nsecsElapsed() / 1e9);
        }
        return bench::Median(times);
    };
    const QString newestFirst = storage::LumoDatabase::TimeOrder(QStringLiteral("Date"), false);

    // The sqlcipher shell: the same rows, newest first, as CSV.
    const QString shellOut = folder.Run() + QStringLiteral("/shell.csv");
    const auto csvMedian = shellMedian(
        QStringLiteral("shell.sql"),
        QStringLiteral(".headers on\n.mode csv\n.output %1\nSELECT MeterNumber, ComputerDate, KilowattHour, "
                       "Voltage1 FROM MeterData WHERE MeterID = 1 ORDER BY %2 LIMIT %3;\n")
            .arg(shellOut, newestFirst)
            .arg(readings),
        databaseFile, {});
    if (!csvMedian)
        return 1;
    std::printf("sqlcipher shell .mode csv of the same rows: median %.2f s (%.1f MiB)\n", *csvMedian,
                FileMiB(shellOut));

    // The shell's insert of the newest document's digits (two hexadecimal digits a byte, as the
    // history keeps an attachment) into an encrypted file of the history's page settings, in WAL
    // mode, checkpointed as the shell closes: the reference of the history's record of a run.
    const QString document = [&] {
        QDirIterator it(folder.Run() + QStringLiteral("/every"), {QStringLiteral("*.csv")}, QDir::Files,
                        QDirIterator::Subdirectories);
        return it.hasNext() ? it.next() : QString();
    }();
    if (!document.isEmpty()) {
        const QString digits = folder.Run() + QStringLiteral("/digits.txt");
        {
            QFile in(document);
            QFile out(digits);
            if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
                return 1;
            while (!in.atEnd())
                out.write(in.read(1 << 20).toHex());
        }
        const QString file = folder.Run() + QStringLiteral("/reference-history.sqlite");
        const auto insertMedian = shellMedian(
            QStringLiteral("insert.sql"),
            QStringLiteral("PRAGMA key = 'bench reference';\nPRAGMA journal_mode = WAL;\n"
                           "CREATE TABLE attachments (attachment_content BLOB);\n"
                           "INSERT INTO attachments VALUES (readfile('%1'));\n")
                .arg(digits),
            file, [&file] { bench::BenchFolder::RemoveKept(file); });
        if (!insertMedian)
            return 1;
        std::printf("sqlcipher shell insert of the document's digits (%.1f MiB) into an encrypted history: median "
                    "%.2f s\n",
                    FileMiB(digits), *insertMedian);
        std::printf("reference of a report of every reading (csv + insert): %.2f s\n", *csvMedian + *insertMedian);
    }

    // The shell's GROUP BY of the same rows by day: the reference of the summary by day.
    if (kinds.split(QLatin1Char(',')).contains(QStringLiteral("byday"))) {
        const QString groupOut = folder.Run() + QStringLiteral("/shell-byday.csv");
        const auto groupMedian = shellMedian(
            QStringLiteral("shell-byday.sql"),
            QStringLiteral(".headers on\n.mode csv\n.output %1\nSELECT substr(ComputerDate, 1, 10) AS Day, "
                           "avg(KilowattHour), min(KilowattHour), max(KilowattHour), avg(Voltage1), min(Voltage1), "
                           "max(Voltage1), count(*) FROM (SELECT ComputerDate, KilowattHour, Voltage1 FROM MeterData "
                           "WHERE MeterID = 1 ORDER BY %2 LIMIT %3) GROUP BY Day;\n")
                .arg(groupOut, newestFirst)
                .arg(readings),
            databaseFile, {});
        if (!groupMedian)
            return 1;
        std::printf("sqlcipher shell GROUP BY day of the same rows: median %.2f s (%.2f MiB)\n", *groupMedian,
                    FileMiB(groupOut));
    }
    history.Close();
    database->Close();
    return 0;
}
