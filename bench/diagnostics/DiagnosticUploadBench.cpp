// Help > Send Diagnostic Information over a generated database of `--readings` readings, the whole
// program started in this process as the user starts it (offscreen). From the click on Send to the
// end of the upload it takes the longest wait of the window's thread (the largest gap between two
// ticks of a 5 ms timer, less the 5 ms) and the peak resident size (sampled every 20 ms on a thread
// of its own) over the size at rest before the click. The form goes to a local HTTP server in this
// process that reads it as it comes and keeps only its part names and byte count.
#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT // as the library was built
#endif
#include <httplib.h>

#include "BenchFolder.h"
#include "BenchTimes.h"
#include "ProcessMemory.h"
#include "ReadingsFile.h"

#include "app/shell/App.h"
#include "platform/MemoryTuning.h"
#include "platform/SecretStore.h"
#include "preferences/AppFolders.h"
#include "program/ProgramWiring.h"
#include "ui/controls/CrossPlatformControls.h"
#include "ui/tools/diagnostics/WindowDiagnosticInformation.h"
#include "ui/tools/diagnostics/WindowDiagnosticUploadProgress.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

using namespace lumo;
using lumo::bench::WaitUntil;

namespace {

// Runs one upload from start to finish and prints a single line of figures, with exit code 0 only
// when the window closed within the time allowed. The main thread runs the program and its
// windows, while the HTTP server and the memory sampler work on threads of their own and share
// their results through atomics and one mutex. The home folder is redirected and the database made
// before the program starts, and the server is bound before its port goes into the upload address.
// At the end the sampler stops first, then the window and the shell close, and the server goes
// last.
[[noreturn]] void Fail(const char* text)
{
    std::fprintf(stderr, "%s\n", text);
    std::exit(1);
}

// The form as the server read it.
struct Received {
    // The mutex guards the part names, which the server's threads append while the main thread may
    // read them. The byte count needs no lock.
    std::mutex mutex;
    std::vector<std::string> parts;
    std::atomic<qint64> bytes{0};
};

} // namespace

int main(int argc, char** argv)
{
    int readings = 2'000'000;
    QString folder = QDir::tempPath() + QStringLiteral("/lumo-diagnostics-bench");
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        // The prefix is 11 characters long, so "--readings=5000" leaves "5000".
        if (arg.startsWith("--readings="))
            readings = arg.mid(11).toInt();
        else if (arg.startsWith("--folder="))
            folder = QString::fromLocal8Bit(arg.mid(9));
        else if (arg == "--keep")
            keep = true;
        else
            Fail("unknown argument");
    }
    bench::BenchFolder files(folder);
    const QString home = files.Kept(QStringLiteral("home"));
    for (const char* sub : {"/.local/share", "/.config", "/.cache", "/tmp"})
        QDir().mkpath(home + QLatin1String(sub));
    // On Linux Qt derives its standard folders from these variables, so the program started here
    // finds its data under the bench's home and not the user's.
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_DATA_HOME", (home + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home + QStringLiteral("/.cache")).toUtf8());

    platform::KeepFreedMemoryForReuse();
    QApplication app(argc, argv);
    // The program is never told this path, so it must equal the one it works out by itself: the
    // data folder, the executable's name without its last suffix, then the file name.
    const QString database = QDir(home + QStringLiteral("/.local/share/") +
                                  QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName())
                                 .filePath(QStringLiteral("Vantrel Metering Database.db"));
    const QString made = files.Kept(QStringLiteral("readings-%1").arg(readings));
    if (!QFileInfo::exists(made) || !QFileInfo::exists(database)) {
        std::fprintf(stderr, "Making a database of %d readings ...\n", readings);
        QDir().mkpath(QFileInfo(database).path());
        // A database of another size may lie here when only the marker for this size is missing.
        QFile::remove(database);
        bench::MakeReadingsFile(database, readings, true);
        QFile(made).open(QIODevice::WriteOnly);
    }

    httplib::Server server;
    Received got;
    // With a ContentReader httplib hands the body over in pieces instead of gathering it in the
    // request. The server shares the measured process, so a gathered body would count towards the
    // program's peak.
    server.Post("/upload", [&got](const httplib::Request& request, httplib::Response& response,
                                  const httplib::ContentReader& reader) {
        if (request.is_multipart_form_data()) {
            reader(
                [&got](const httplib::MultipartFormData& part) {
                    std::lock_guard lock(got.mutex);
                    got.parts.push_back(part.name);
                    return true;
                },
                [&got](const char*, size_t length) {
                    // For a multipart form this counts the contents of the parts only, without
                    // boundaries and part headers. Returning true asks for the next piece; false
                    // would break off the read.
                    got.bytes += qint64(length);
                    return true;
                });
        } else {
            reader([&got](const char*, size_t length) {
                got.bytes += qint64(length);
                return true;
            });
        }
        response.set_content("thanks", "text/plain");
    });
    // Binding apart from listening gives the port the system chose before the thread starts, so
    // the address below can be built at once.
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&server] { server.listen_after_bind(); });

    program::ProgramWiring::Options options;
    options.unattended = true; // the question and the answer are answered with their action buttons
    options.secrets = std::make_shared<platform::MemorySecretStore>();
    // Both delays are one hour, to keep this work out of a measurement that ends sooner.
    options.meterStartDelayMs = 3'600'000;
    options.updateCheckDelayMs = 3'600'000;
    int code = 0;
    {
        program::ProgramWiring wiring(options);
        if (!wiring.Shell().Open() || !WaitUntil([&] { return wiring.Shell().StartupDone(); }, 600'000))
            Fail("no start-up");
        std::fprintf(stderr, "%.0f MB of database\n",
                     QFileInfo(preferences::AppFolders::DatabaseFile()).size() / 1e6);
        ui::tools::WindowDiagnosticInformation::SetTemporaryFolder(home + QStringLiteral("/tmp"));
        ui::tools::WindowDiagnosticInformation::SetUploadURL(
            QStringLiteral("http://127.0.0.1:%1/upload").arg(port));
        // The pointer turns null if the window is destroyed, which the report, the wait and the
        // final delete rely on.
        QPointer<ui::tools::WindowDiagnosticInformation> window =
            ui::tools::WindowDiagnosticInformation::Present(QStringLiteral("Bench"));
        window->TextFieldToAddress->SetText(QStringLiteral("bench@example.com"));
        // The condition is never true, so this simply lets three seconds pass before the size at
        // rest is read.
        WaitUntil([] { return false; }, 3000);
        const double rest = bench::StatusMiB("VmRSS:");

        std::atomic<bool> sampling{true};
        std::atomic<int> peakKiB{int(rest * 1024)};
        std::thread sampler([&] {
            while (sampling) {
                const int now = int(bench::StatusMiB("VmRSS:") * 1024);
                int seen = peakKiB;
                // A failed exchange reloads `seen`, so the loop goes on until the new peak is
                // stored or is no longer the larger one.
                while (now > seen && !peakKiB.compare_exchange_weak(seen, now)) {
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        QElapsedTimer clock;
        clock.start();
        qint64 lastTick = 0;
        qint64 longestWait = 0;
        QTimer probe;
        QObject::connect(&probe, &QTimer::timeout, &probe, [&] {
            const qint64 now = clock.nsecsElapsed();
            // A tick that comes 80 ms after the one before counts as a wait of 75 ms. The timer
            // fires on the window's thread, so the plain variables need no lock.
            longestWait = std::max(longestWait, now - lastTick - 5'000'000);
            lastTick = now;
        });
        probe.start(5);
        // The figures so far every ten seconds, with the sheet's status: a run stopped early
        // still tells them.
        QTimer report;
        QObject::connect(&report, &QTimer::timeout, &report, [&] {
            const auto* sheet = window ? window->ProgressSheet() : nullptr;
            std::fprintf(stderr, "%.0f s: %s; longest wait so far %.1f ms, peak %.1f MiB over rest\n",
                         clock.elapsed() / 1000.0, sheet ? qPrintable(sheet->Status()) : "no sheet",
                         longestWait / 1e6, peakKiB / 1024.0 - rest);
        });
        report.start(10'000);
        // Without this the first gap would reach back to the start of the clock and include the
        // setting up before the click.
        lastTick = clock.nsecsElapsed();
        window->PushButtonSend->click();
        const bool done = WaitUntil([&] { return window.isNull() || !window->isVisible(); }, 3'600'000);
        // The gap since the last tick counts too.
        longestWait = std::max(longestWait, clock.nsecsElapsed() - lastTick - 5'000'000);
        probe.stop();
        // The join must come before the sampler's captured variables go out of scope, and it makes
        // the peak printed below final.
        sampling = false;
        sampler.join();
        std::lock_guard lock(got.mutex);
        std::string names;
        for (const std::string& name : got.parts)
            names += (names.empty() ? "" : " ") + name;
        std::printf(
            "%s after %.1f s: longest wait of the window's thread %.1f ms; resident size at rest %.1f MiB, "
            "peak %.1f MiB (+%.1f MiB); %lld bytes of %zu parts arrived (%s); left in the temporary "
            "folder: %lld entries\n",
            done ? "Sent" : "NOT SENT", clock.elapsed() / 1000.0, longestWait / 1e6, rest, peakKiB / 1024.0,
            peakKiB / 1024.0 - rest, static_cast<long long>(got.bytes.load()), got.parts.size(),
            names.c_str(),
            static_cast<long long>(QDir(home + QStringLiteral("/tmp"))
                                       .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                                       .size()));
        code = done ? 0 : 1;
        delete window.data();
        wiring.Shell().QuitTheApp();
        WaitUntil([&] { return !wiring.Shell().OwnsInstanceLock(); }, 120'000);
    }
    // Stopping makes listen_after_bind return; without it the join would never end.
    server.stop();
    serving.join();
    if (!keep) {
        bench::BenchFolder::RemoveKeptFolder(home);
        bench::BenchFolder::RemoveKept(made);
    }
    return code;
}
