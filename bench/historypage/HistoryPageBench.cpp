// The Events > History page as a user reads the largest report shown inline: a report event with
// a CSV attachment of 19,000 rows (1,043,650 bytes, just under the inline bound), in a history of
// its own with a few other events, the page shown at its designed size. Printed:
//  - the report selected: the time until its opening (header and body) is shown, until every row
//    is in the viewer, and the window thread's longest wait meanwhile (the longest gap between
//    turns of a 10 ms timer, bench::TurnWatch);
//  - with it selected, --arrivals events added one every --every ms (a trigger firing): the
//    window thread's longest wait and whether the viewer's document was touched;
//  - the baseline of the same run: the whole document set into the viewer at once on the window's
//    thread (QTextBrowser::setHtml), as the page did before;
//  - the resident memory of the process with the page open, before and after --reports reports of
//    --report_mib MiB are added (their rows keep no attachment).
// The goal: no wait over 100 ms.
#include "BenchApplication.h"
#include "BenchFolder.h"
#include "BenchTimes.h"
#include "ProcessMemory.h"

#include "events/HistoryEventRenderer.h"
#include "events/HistoryManager.h"
#include "platform/SecretStore.h"
#include "storage/StorageWorkers.h"
#include "ui/eventmanager/EventManagerHistoryContainer.h"
#include "ui/eventmanager/HistoryEventsModel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>

#include <cstdio>
#include <memory>

using namespace lumo;

namespace {

// The row time text of the report's row `row`.
QString RowTime(int row)
{
    return QStringLiteral("2026-01-15 %1").arg(row, 6, 10, QLatin1Char('0'));
}

// A report's event with one CSV attachment of up to `rows` rows after its header, of `bytes`
// bytes or a little under: five fields a row, about 55 bytes.
events::HistoryEventPtr Report(int rows, qint64 bytes)
{
    auto event = std::make_shared<events::HistoryEvent>();
    event->Subject = QStringLiteral("Report Every reading");
    event->Body = QStringLiteral("The report \"Every reading\" is attached.");
    QByteArray csv = "Time,Meter,Place,kWh,kvarh\n";
    for (int i = 1; i <= rows; ++i) {
        const QByteArray row = (RowTime(i) + QStringLiteral(",Meter %1,Pump house,%2.125,%3.5\n").arg(i % 17).arg(i * 3).arg(i % 1000)).toUtf8();
        if (csv.size() + row.size() > bytes)
            break;
        csv += row;
    }
    auto attachment = std::make_shared<events::HistoryAttachment>();
    attachment->Filename = QStringLiteral("Every reading.csv");
    attachment->ContentType = QStringLiteral("text/csv");
    attachment->SetContents(csv);
    event->Attachments.push_back(attachment);
    return event;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    bench::BenchApplication program;
    const QStringList arguments = QCoreApplication::arguments();
    const int arrivals = bench::Option(arguments, QStringLiteral("arrivals"), QStringLiteral("10")).toInt();
    const int every = bench::Option(arguments, QStringLiteral("every"), QStringLiteral("300")).toInt();
    const int reports = bench::Option(arguments, QStringLiteral("reports"), QStringLiteral("2")).toInt();
    const int reportMiB = bench::Option(arguments, QStringLiteral("report_mib"), QStringLiteral("6")).toInt();
    const bool baseline = !arguments.contains(QStringLiteral("--no-baseline"));
    bench::BenchFolder folder(bench::Option(arguments, QStringLiteral("folder"), QDir::tempPath()));
    platform::InstallSecretStore(std::make_shared<platform::MemorySecretStore>());

    events::HistoryManager history;
    bool ready = false;
    if (!history.Connect(folder.Run() + QStringLiteral("/Events.sqlite"), [&ready] { ready = true; })
        || !bench::WaitUntil([&ready] { return ready; }, 60000)) {
        std::fprintf(stderr, "the history did not open\n");
        return 1;
    }
    for (int i = 0; i < 5; ++i)
        history.AddTextEvent(QStringLiteral("Trigger text for trigger High %1").arg(i), QStringLiteral("body"));
    const auto report = Report(1000000, events::HistoryEventRenderer::kInlineLimit - 1);
    const qint64 reportBytes = report->Attachments.front()->Length;
    history.AddEvent(report);
    history.WaitForWrites();

    ui::eventmanager::EventManagerHistoryContainer page(history);
    page.resize(698, 448);
    page.show();
    if (!bench::WaitUntil([&page] { return page.Model().rowCount() == 6; }, 60000)) {
        std::fprintf(stderr, "the page did not list the history\n");
        return 1;
    }
    QTextBrowser* viewer = page.HTMLViewer1();
    const QString lastRow = RowTime(int(report->Attachments.front()->Contents().count('\n')) - 1);
    std::printf("report: %lld bytes, %lld rows\n", reportBytes, qint64(report->Attachments.front()->Contents().count('\n')));

    {
        bench::TurnWatch watch;
        QElapsedTimer clock;
        clock.start();
        page.EventsList()->setCurrentIndex(page.Model().index(0));
        const double selectMs = clock.nsecsElapsed() / 1e6;
        bench::WaitUntil([&] { return viewer->toPlainText().contains(QStringLiteral("is attached")); }, 60000);
        const double openingMs = clock.nsecsElapsed() / 1e6;
        // The viewer's text is read only now and then: reading it is the bench's own work.
        QTimer check;
        bool whole = false;
        QObject::connect(&check, &QTimer::timeout, [&] { whole = viewer->document()->find(lastRow).hasSelection(); });
        check.start(500);
        bench::WaitUntil([&whole] { return whole; }, 600000);
        std::printf("selected: the click %.1f ms, opening shown %.0f ms, every row shown %.0f ms, "
                    "longest wait of the window %.1f ms\n",
                    selectMs, openingMs, clock.nsecsElapsed() / 1e6, watch.LongestMs());
    }
    {
        qint64 changes = 0;
        const auto counting = QObject::connect(viewer->document(), &QTextDocument::contentsChange, [&changes] { ++changes; });
        bench::TurnWatch watch;
        for (int i = 0; i < arrivals; ++i) {
            history.AddTextEvent(QStringLiteral("Trigger text for trigger Night %1").arg(i), QStringLiteral("body"));
            bench::WaitUntil([] { return false; }, every);
        }
        history.WaitForWrites();
        bench::WaitUntil([&] { return page.Model().rowCount() == 6 + arrivals; }, 60000);
        std::printf("%d events arriving every %d ms with it selected: longest wait of the window %.1f ms, "
                    "the viewer's document changed %lld times, selected row %d\n",
                    arrivals, every, watch.LongestMs(), changes, page.EventsList()->currentIndex().row());
        QObject::disconnect(counting);
    }
    if (baseline) {
        // The page as it was: the whole document made and set at once on the window's thread.
        QTextBrowser old;
        old.resize(483, 448);
        old.show();
        QElapsedTimer clock;
        clock.start();
        const QString document = events::HistoryEventRenderer(history).DisplayEvent(history.GetEvent(report->ID.StringValue(), false));
        const double renderMs = clock.nsecsElapsed() / 1e6;
        old.setHtml(document);
        QCoreApplication::processEvents();
        std::printf("baseline, the whole document on the window's thread: made %.0f ms, set and shown %.0f ms\n",
                    renderMs, clock.nsecsElapsed() / 1e6);
    }
    {
        storage::StorageWorkers::WaitForIdle();
        const double before = bench::StatusMiB("VmRSS:");
        for (int i = 0; i < reports; ++i)
            history.AddEvent(Report(reportMiB * 20000, qint64(reportMiB) * 1024 * 1024));
        history.WaitForWrites();
        bench::WaitUntil([&] { return page.Model().rowCount() == 6 + arrivals + reports; }, 60000);
        std::printf("memory with the page open: %.0f MiB, after %d reports of %d MiB added %.0f MiB\n", before,
                    reports, reportMiB, bench::StatusMiB("VmRSS:"));
    }
    storage::StorageWorkers::WaitForIdle();
    history.Close();
    return 0;
}
