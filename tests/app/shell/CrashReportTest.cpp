/*
 * Pins down how a crash becomes a JSON report, first through the report's own pieces (file name,
 * identifier, JSON text) and then through the handler run end to end. HandlerFixture gives the
 * handler a hand-set clock, a temporary folder and callbacks that record instead of showing
 * dialogs or quitting. A handler test sets the notes callback, calls Handle and reads back the
 * file at the returned path. The callbacks point into the fixture, so the fixture has to outlive
 * each handler it makes.
 */
#include "app/shell/CrashHandler.h"
#include "app/shell/CrashReport.h"
#include "core/util/Clock.h"
#include "core/util/FolderHelpers.h"
#include "core/util/RuntimeException.h"
#include "support/ScriptedDialogService.h"

#include <QCryptographicHash>
#include <QDir>
#include <QRegularExpression>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <thread>

using namespace lumo;
using app::CrashHandler;
using app::CrashReport;

TEST(CrashReport, FileNameIsLittleEndianYearThenDateAndTimeBytes)
{
    // 2024 is 0x07E8, so its low byte e8 comes first, then 07; month 3, day 5 and 14:07:09 follow
    // as 03 05 0e 07 09, one byte each.
    EXPECT_EQ(CrashReport::FileNameFor(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9))), "e80703050e0709.json");
    EXPECT_EQ(CrashReport::FileNameFor(QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59))), "ea070c1f173b3b.json");
}

TEST(CrashReport, IdentifierIsShapedMd5OfTypeAndStack)
{
    const QString id = CrashReport::MakeIdentifier("lumo::core::IOException", "a.cpp:1 (f)\nb.cpp:2 (g)");
    ASSERT_EQ(id.size(), 36);
    EXPECT_EQ(id[14], '4');
    // Digits 12 and 16 of the 32-digit hash land at 14 and 19 once two and three hyphens precede
    // them. The expected value below inserts its hyphens from right to left, so that each offset
    // still counts raw hash digits.
    EXPECT_EQ(id[19], '8');
    // MD5("X:") = 5bd1e8b0e2a6b9d64f06ac0a1d6fc6e8 -> groups with the version and variant nibbles set.
    EXPECT_EQ(CrashReport::MakeIdentifier("X", ""),
              QString::fromLatin1(QCryptographicHash::hash("X:", QCryptographicHash::Md5).toHex())
                  .replace(12, 1, "4")
                  .replace(16, 1, "8")
                  .insert(20, '-')
                  .insert(16, '-')
                  .insert(12, '-')
                  .insert(8, '-'));
    EXPECT_EQ(id, CrashReport::MakeIdentifier("lumo::core::IOException", "a.cpp:1 (f)\nb.cpp:2 (g)"));
    EXPECT_NE(id, CrashReport::MakeIdentifier("lumo::core::IOException", "a.cpp:1 (f)"));
}

TEST(CrashReport, JsonHasTwelveMembersInOrderAndANumericErrorNumber)
{
    CrashReport report;
    report.identifier = "id";
    report.crashDate = QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9));
    report.exceptionNumber = 42;
    report.stack = {"one", "two"};
    // ordered_json keeps the members as written; plain json would sort the keys and the order
    // check would prove nothing.
    const auto json = nlohmann::ordered_json::parse(report.ToJsonText());
    std::vector<std::string> keys;
    for (auto it = json.begin(); it != json.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"lumocrash", "crash date", "platform", "system MAC", "version",
                                              "app path", "database_id", "exception type", "exception message",
                                              "exception number", "notes", "stack"}));
    EXPECT_TRUE(json["exception number"].is_number_integer());
    EXPECT_EQ(json["crash date"], "2024-03-05 14:07:09");
    EXPECT_EQ(json["notes"], "n/a");
    EXPECT_EQ(json["stack"], "one\ntwo");
    // The line break inside the stack value is escaped in JSON, so a raw one can come only from
    // the layout.
    EXPECT_NE(report.ToJsonText().find('\n'), std::string::npos);  // the expanded form
}

namespace {

struct HandlerFixture {
    core::ManualClock clock{QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9), Qt::UTC)};
    QTemporaryDir data;
    QStringList told;
    int quits = 0;
    // Looked up at each prompt through the callback in Make, so a test can swap it after the
    // handler exists.
    std::function<QString()> notes = [] { return QStringLiteral("n/a"); };

    CrashHandler Make()
    {
        CrashHandler::Environment env;
        env.exceptionsFolder = [this] { return data.path() + "/Exceptions"; };
        env.promptForNotes = [this] { return notes(); };
        env.inform = [this](const QString& m, const QString& e) { told.append(m + "|" + e); };
        env.databaseId = [] { return QString(); };
        env.quit = [this] { ++quits; };
        env.version = "2.3.1";
        env.platform = "12";
        env.appPath = "/opt/lumo";
        return CrashHandler(clock, env);
    }

    // EXPECT is used because ASSERT can't sit in a function that returns a value. If the file
    // doesn't open, parsing the empty text throws and the test still fails.
    static nlohmann::json Read(const QString& path)
    {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        return nlohmann::json::parse(file.readAll().toStdString());
    }
};

}  // namespace

TEST(CrashHandler, WritesReportWithNotesAndQuits)
{
    HandlerFixture f;
    f.notes = [] { return QStringLiteral("It froze\nContact: a@b.c"); };
    const core::IOException diskGone("disk gone", 5);
    const QString path = f.Make().Handle(&diskGone);
    ASSERT_TRUE(path.endsWith("/Exceptions/e80703050e0709.json")) << path.toStdString();
    const auto json = HandlerFixture::Read(path);
    EXPECT_EQ(json["exception type"], "lumo::core::IOException");
    EXPECT_EQ(json["exception message"], "disk gone");
    EXPECT_EQ(json["exception number"], 5);
    EXPECT_EQ(json["notes"], "It froze\nContact: a@b.c");
    EXPECT_EQ(json["database_id"], "");
    EXPECT_EQ(json["crash date"], "2024-03-05 14:07:09");
    EXPECT_EQ(f.quits, 1);
    EXPECT_TRUE(f.told.isEmpty());
}

TEST(CrashHandler, NotesOfNaInAnyCaseLeaveTheFirstWriteAndEmptyNotesRewrite)
{
    HandlerFixture f;
    f.notes = [] { return QStringLiteral("N/A"); };
    auto handler = f.Make();
    const QString first = handler.Handle(nullptr);
    // The prompt returned "N/A" but the file holds the lower-case form, which shows that the first
    // write was left alone.
    EXPECT_EQ(HandlerFixture::Read(first)["notes"], "n/a");
    EXPECT_EQ(HandlerFixture::Read(first)["exception type"], "Unknown Exception");

    f.notes = [] { return QString(); };
    const QString second = handler.Handle(nullptr);
    // Empty notes count as an answer, not a refusal: they replace the "n/a" of the first write.
    EXPECT_EQ(HandlerFixture::Read(second)["notes"], "");
    // Two reports in the same second keep both files.
    EXPECT_NE(first, second);
    EXPECT_TRUE(QFile::exists(first));
    EXPECT_EQ(f.quits, 2);
}

TEST(CrashHandler, PlainFileNamedExceptionsIsReplacedByAFolder)
{
    HandlerFixture f;
    QFile plain(f.data.path() + "/Exceptions");
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    const core::NilObjectException nil("x");
    const QString path = f.Make().Handle(&nil);
    EXPECT_TRUE(QFileInfo(f.data.path() + "/Exceptions").isDir());
    EXPECT_TRUE(QFile::exists(path));
}

TEST(CrashHandler, FailedNotesPromptTellsUserAndKeepsReport)
{
    HandlerFixture f;
    // The return type is spelled out because a lambda that only throws would deduce void and not
    // fit std::function<QString()>.
    f.notes = []() -> QString { throw core::UnsupportedOperationException("not on this thread"); };
    const core::IOException io("x");
    QString path;
    // An exception that escaped the worker would end the process, so the prompt's throw has to be
    // caught inside Handle. The join makes path readable afterwards.
    std::thread worker([&] { path = f.Make().Handle(&io); });
    worker.join();
    EXPECT_EQ(HandlerFixture::Read(path)["notes"], "n/a");
    ASSERT_EQ(f.told.size(), 1);
    EXPECT_TRUE(f.told[0].contains("notes cannot be collected"));
    EXPECT_EQ(f.quits, 1);
}

TEST(CrashHandler, SameFailureAlongSameStackGivesSameIdentifierOnAnotherDay)
{
    HandlerFixture f;
    auto raise = [] { return core::IOException("a"); };
    const auto one = raise();
    const auto two = raise();
    const QString first = f.Make().Handle(&one);
    // Three days on, the day byte goes from 05 to 08, so the file names differ, while the
    // identifier, built from type and stack, takes nothing from the date.
    f.clock.AdvanceSeconds(86400 * 3);
    const QString second = f.Make().Handle(&two);
    EXPECT_NE(first, second);
    EXPECT_EQ(HandlerFixture::Read(first)["lumocrash"], HandlerFixture::Read(second)["lumocrash"]);
}

// Crash reports, the problem report and the diagnostic summary name the system as a person would
// ("Debian GNU/Linux 12 (bookworm)"), never its bare version number.
TEST(CrashHandler, PlatformIsTheSystemsFullNameAndVersion)
{
    const QString platform = CrashHandler::PlatformVersion();
    EXPECT_EQ(platform, core::SystemInformation::OSVersionString());
    // A letter has to come before a digit: "Debian GNU/Linux 12" passes, a bare "12" doesn't.
    EXPECT_TRUE(platform.contains(QRegularExpression(QStringLiteral("[A-Za-z].*[0-9]")))) << platform.toStdString();
}
