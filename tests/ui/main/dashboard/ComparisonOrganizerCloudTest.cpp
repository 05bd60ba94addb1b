// The summary organiser's cloud branch against a local HTTPS server that plays the cloud summary
// service: the request URL per report kind, sending at once or waiting, replies, service errors,
// HTTP statuses, transfer errors, slow, silent and stale replies, the cloud data monitor lines and
// the masked key; and the service's date texts.
#include "ui/main/dashboard/DashboardComparisonChartOrganizer.h"

#include "CloudSummaryService.h"
#include "core/http/CURLConnection.h"
#include "core/tasks/WorkCarrier.h"
#include "core/trace/Logog.h"
#include "core/util/Clock.h"
#include "meters/LocalMeter.h"
#include "meters/NimboMeter.h"
#include "preferences/AppPreferences.h"
#include "preferences/NativePreferenceKeys.h"
#include "protocol/CloudMonitor.h"
#include "readings/MeterLookup.h"
#include "storage/LumoDatabase.h"
#include "storage/StorageWorkers.h"
#include "support/MetersByNumber.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

namespace lumo::ui::main {
namespace {

using Organizer = DashboardComparisonChartOrganizer;
using Totals = QHash<QString, double>;

// A key that percent-encoding changes, so that both of its forms can be looked for.
const QString kApiKey = QStringLiteral("Sx9+key/&=secret");
constexpr qint64 kMeterNumber = 12345;

TEST(ComparisonOrganizerCloudUrl, FieldsPerReportKind)
{
    const QString common = QStringLiteral(
        "https://sum.example.test:8443/summary?meters=12345&key=Sx9%2Bkey%2F%26%3Dsecret&format=json"
        "&fields=kWh_Tot_Diff%2CRev_kWh_Tot_Diff%2CPulse_Cnt_1_Diff%2CPulse_Cnt_2_Diff%2CPulse_Cnt_3_Diff"
        "%2CPulse_Ratio_1_Average%2CPulse_Ratio_2_Average%2CPulse_Ratio_3_Average&");
    struct Case {
        Organizer::Period period;
        QString zone;
        QString query; // after the common part
    };
    const Case cases[] = {
        {Organizer::MonthsOf(2024), "GMT",
         "report=mo&start_date=202401010000&end_date=202412312359&timezone=GMT&limit=14&client=Lumo"},
        {Organizer::DaysOf(2024, 2), "America/New_York",
         "report=dy&start_date=202402010000&end_date=202402292359&timezone=America%2FNew_York&limit=33&"
         "client=Lumo"},
        {Organizer::DaysOf(2023, 2), "GMT",
         "report=dy&start_date=202302010000&end_date=202302282359&timezone=GMT&limit=33&client=Lumo"},
        {Organizer::HoursOf(2024, 3, 5), "Asia/Kolkata",
         "report=hr&start_date=202403050000&end_date=202403052359&timezone=Asia%2FKolkata&limit=26&client="
         "Lumo"},
        {Organizer::RunOfDays(2024, 6, 5, 7), "GMT",
         "report=dy&start_date=202406050000&end_date=202406112359&timezone=GMT&reportndays=2024-06-05&limit=7"
         "&client=Lumo"},
        // Across a daylight-saving change the run still ends at its last day's 23:59.
        {Organizer::RunOfDays(2024, 3, 8, 4), "GMT",
         "report=dy&start_date=202403080000&end_date=202403112359&timezone=GMT&reportndays=2024-03-08&limit=4"
         "&client=Lumo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        EXPECT_EQ(Organizer::CloudSummaryUrl(QStringLiteral("sum.example.test:8443"), kMeterNumber, kApiKey,
                                             c.zone, c.period),
                  common + c.query);
    }
    // The host setting cannot move the request to another path or host.
    EXPECT_TRUE(Organizer::CloudSummaryUrl(QStringLiteral("evil.test/x?y#"), 1, QString(),
                                           QStringLiteral("GMT"), Organizer::MonthsOf(2024))
                    .startsWith(QStringLiteral("https://evil.test%2Fx%3Fy%23/summary?meters=1&key=&")));
}

TEST(ComparisonOrganizerCloudDates, UrlDateTimeIsTheWallClockWithoutSeconds)
{
    EXPECT_EQ(Organizer::PrepareURLDateTime(QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59))),
              QStringLiteral("202402292359"));
    EXPECT_EQ(Organizer::PrepareURLDateTime(QDateTime(QDate(2024, 3, 10), QTime(0, 0, 0))),
              QStringLiteral("202403100000"));
    // A date of another zone is written in that zone's wall clock.
    EXPECT_EQ(
        Organizer::PrepareURLDateTime(QDateTime(QDate(2024, 11, 3), QTime(1, 30), QTimeZone(-4 * 3600))),
        QStringLiteral("202411030130"));
}

TEST(ComparisonOrganizerCloudDates, ServiceDateTextsParseWithTheirOffset)
{
    struct Case {
        QString text;
        QDateTime utc; // invalid: no date
        int offsetSeconds;
    };
    const auto utc = [](int y, int mo, int d, int h, int mi, int s) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc());
    };
    const Case cases[] = {
        {"Tue May 14 2024 00:00:00 GMT-0500", utc(2024, 5, 14, 5, 0, 0), -5 * 3600},
        {"Sun Mar 10 2024 03:15:09 GMT+0530 (India)", utc(2024, 3, 9, 21, 45, 9), 19800},
        {"row: Thu Feb 29 2024 23:00:00 GMT+0000", utc(2024, 2, 29, 23, 0, 0), 0},
        {"Sun Nov 03 2024 01:00:00 GMT-0400", utc(2024, 11, 3, 5, 0, 0), -4 * 3600},
        {"Sun Nov 03 2024 01:00:00 GMT-0500", utc(2024, 11, 3, 6, 0, 0), -5 * 3600},
        {"Tue Dec 31 2024 23:59:59 GMT-0930", utc(2025, 1, 1, 9, 29, 59), -(9 * 3600 + 1800)},
        {"2024-05-14 00:00:00", {}, 0},
        {"Tue May 14 2024 00:00:00 GMT", {}, 0},
        {"Tue Xyz 14 2024 00:00:00 GMT-0500", {}, 0}, // no such month
        {"Fri Feb 30 2024 00:00:00 GMT+0100", {}, 0}, // no such day
        {"", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const auto parsed = Organizer::ParseNimboAPIDateTime(c.text);
        if (!c.utc.isValid()) {
            EXPECT_FALSE(parsed.has_value());
            continue;
        }
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(parsed->toUTC(), c.utc);
        EXPECT_EQ(parsed->offsetFromUtc(), c.offsetSeconds);
    }
    // The written month, day and hour survive whatever the computer's zone.
    const auto kolkata =
        Organizer::ParseNimboAPIDateTime(QStringLiteral("Mon Mar 11 2024 23:00:00 GMT+0530"));
    ASSERT_TRUE(kolkata);
    EXPECT_EQ(kolkata->date(), QDate(2024, 3, 11));
    EXPECT_EQ(kolkata->time().hour(), 23);
}

using test::Row;
using test::Rows;
using test::SummaryService;

class ComparisonOrganizerCloud : public ::testing::Test {
protected:
    void SetUp() override
    {
        Database = storage::LumoDatabase::GetInstance(true);
        core::CURLConnection::SetCertificateAuthorityFile(Service.CaFile());
        preferences::NativePreferenceKeys::CloudSummaryHost.Set(preferences::NativeStore(), Service.Host());
        auto barn = meters::NimboMeterV3::Create(QStringLiteral("Barn"), kMeterNumber, 12, kApiKey, 60, 60,
                                                 QString());
        barn->SetMtrClkTimezone(QStringLiteral("America/New_York"));
        barn->Pulse2Settings.PulseValue = 0.5;
        barn->Pulse2Settings.ConversionFactor = 3;
        Meter = barn;
        Meters->Meters.push_back(Meter);
        readings::InstallMeterLookup(Meters);
        protocol::CloudMonitor::Install([this](qint64& transaction,
                                               const std::shared_ptr<meters::Meter>& meter,
                                               const QString& text, double elapsed) {
            if (transaction == 0)
                transaction = ++LastTransaction;
            Lines.push_back({transaction, meter.get(), text, elapsed});
        });
        core::Logog::GroupTracer::SetSink(
            [this](qint64, const QString&, const QString&, const QString& scope, const QString& message) {
                std::lock_guard lock(TraceMutex);
                Traces << scope + QStringLiteral(": ") + message;
            });
    }
    void TearDown() override
    {
        core::Logog::GroupTracer::SetSink({});
        protocol::CloudMonitor::Install({});
        readings::InstallMeterLookup(nullptr);
        core::CURLConnection::SetCertificateAuthorityFile(QString());
        storage::StorageWorkers::WaitForIdle();
        QCoreApplication::processEvents();
        Database->Close();
    }

    std::unique_ptr<Organizer> MakeOrganizer()
    {
        auto organizer = std::make_unique<Organizer>(*Database);
        organizer->SetClock(Clock);
        QObject::connect(organizer.get(), &Organizer::LookupStarted,
                         [this] { Events << QStringLiteral("started"); });
        QObject::connect(organizer.get(), &Organizer::LookupComplete,
                         [this] { Events << QStringLiteral("complete"); });
        QObject::connect(
            organizer.get(), &Organizer::SummariesAvailable,
            [this](const QString& prefix, const QString& firstDate, const Organizer::Summaries& totals) {
                Events << QStringLiteral("available '") + prefix + QStringLiteral("' ") + firstDate;
                Answers.push_back(totals);
            });
        organizer->Unlock(QStringLiteral("open"));
        return organizer;
    }

    // Runs the event loop until the organiser has stopped working and no lookup waits; then for
    // two request-timer ticks, in which nothing more may follow (a short wait, which a busy
    // machine can only make pass).
    static void WaitUntilIdle(const Organizer& organizer)
    {
        const auto busy = [&] { return organizer.IsWorking() || !organizer.PendingQuery().isEmpty(); };
        EXPECT_TRUE(lumo::test::WaitUntil([&] { return !busy(); }));
        lumo::test::StaysFalse(busy, 120);
    }
    QStringList LineTexts() const
    {
        QStringList texts;
        for (const auto& line : Lines)
            texts << line.Text;
        return texts;
    }

    struct Line {
        qint64 Transaction;
        const meters::Meter* Meter;
        QString Text;
        double Elapsed;
    };

    SummaryService Service;
    core::ManualClock Clock;
    storage::LumoDatabase* Database = nullptr;
    std::shared_ptr<meters::Meter> Meter;
    std::shared_ptr<test::MetersByNumber> Meters = std::make_shared<test::MetersByNumber>();
    QStringList Events;
    std::vector<Organizer::Summaries> Answers;
    std::vector<Line> Lines;
    qint64 LastTransaction = 0;
    std::mutex TraceMutex;
    QStringList Traces;
};

TEST_F(ComparisonOrganizerCloud, RepliesFillTheBarsOfEachReportKind)
{
    auto organizer = MakeOrganizer();
    struct Case {
        std::function<void()> lookup;
        std::string reply;
        QString firstDate;
        Totals totals;
    };
    const QString total = QStringLiteral("Total Kilowatt Hour");
    const Case cases[] = {
        {[&] { organizer->Lookup(Meter, total, 2024); },
         Rows({Row("Mon Jan 01 2024 00:00:00 GMT-0500", 100, 5),
               Row("Sun Dec 01 2024 00:00:00 GMT-0500", 7.5, 0)}),
         "2024-01-01",
         {{"01", 100}, {"12", 7.5}}},
        {[&] { organizer->Lookup(Meter, total, 2024, 2); },
         Rows({Row("Thu Feb 01 2024 00:00:00 GMT-0500", 3, 0),
               Row("Thu Feb 29 2024 00:00:00 GMT-0500", 4, 0)}),
         "2024-02-01",
         {{"01", 3}, {"29", 4}}},
        // Two rows of one hour (clocks going back): the later one stays.
        {[&] { organizer->Lookup(Meter, total, 2024, 11, 3); },
         Rows({Row("Sun Nov 03 2024 00:00:00 GMT-0400", 1, 0), Row("Sun Nov 03 2024 01:00:00 GMT-0400", 2, 0),
               Row("Sun Nov 03 2024 01:00:00 GMT-0500", 3, 0)}),
         "2024-11-03",
         {{"00", 1}, {"01", 3}}},
        // A run of days across the spring change: the day's place in the run, 01 first.
        {[&] { organizer->Lookup(Meter, total, 2024, 3, 8, 4); },
         Rows({Row("Fri Mar 08 2024 00:00:00 GMT-0500", 1, 0), Row("Sat Mar 09 2024 00:00:00 GMT-0500", 2, 0),
               Row("Sun Mar 10 2024 00:00:00 GMT-0500", 3, 0),
               Row("Mon Mar 11 2024 00:00:00 GMT-0400", 4, 0)}),
         "2024-03-08",
         {{"01", 1}, {"02", 2}, {"03", 3}, {"04", 4}}},
        // An empty reply is an answer without bars; rows that are no objects or lack the date
        // form or a member are skipped.
        {[&] { organizer->Lookup(Meter, total, 2024, 6); }, "[]", "2024-06-01", {}},
        {[&] { organizer->Lookup(Meter, total, 2024, 6); },
         "[1, \"x\", {\"Start_Date\":\"2024-06-02\",\"kWh_Tot_Diff\":1}, {\"Start_Date\":\"Mon Jun 03 2024 "
         "00:00:00 "
         "GMT-0400\",\"kWh_Tot_Diff\":1}, " +
             Row("Tue Jun 04 2024 00:00:00 GMT-0400", 9, 0) + "]",
         "2024-06-01",
         {{"04", 9}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        Events.clear();
        Answers.clear();
        Service.Script({{200, c.reply}});
        c.lookup();
        EXPECT_TRUE(organizer->IsWorking());
        EXPECT_TRUE(organizer->RequestInProgress());
        WaitUntilIdle(*organizer);
        ASSERT_EQ(Events, QStringList({"started", "complete", "available '' " + c.firstDate}));
        ASSERT_TRUE(Answers[0].has_value());
        EXPECT_EQ(*Answers[0], c.totals);
        EXPECT_FALSE(organizer->RequestInProgress());
    }
    // What the service received: every field, the key decoded back to what the user entered.
    const auto targets = Service.Targets();
    ASSERT_EQ(targets.size(), std::size(cases));
    EXPECT_EQ(QString::fromStdString(targets[3]),
              "/summary?meters=12345&key=Sx9%2Bkey%2F%26%3Dsecret&format=json&fields=" +
                  QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(Organizer::CloudFields))) +
                  "&report=dy&start_date=202403080000&end_date=202403112359&timezone=America%2FNew_York"
                  "&reportndays=2024-03-08&limit=4&client=Lumo");
    for (const std::string& key : Service.Keys())
        EXPECT_EQ(QString::fromStdString(key), kApiKey);
}

TEST_F(ComparisonOrganizerCloud, ValueOfEachReadingKey)
{
    auto organizer = MakeOrganizer();
    const std::string reply = Rows({Row("Wed Jun 05 2024 00:00:00 GMT-0400", 10, 3, 100, 2.9)});
    const std::pair<QString, double> cases[] = {
        {"Total Kilowatt Hour", 10},  {"Reverse Kilowatt Hour", 3},
        {"Forward Kilowatt Hour", 7}, {"net kilowatt hour", 4},
        {"Pulse 2 Value", 100},       {"Pulse 2 Converted", 300},
        {"Pulse 1 Value", 0},         {"Voltage 1", 0},
    };
    Service.Script({{200, reply}});
    for (const auto& [key, value] : cases) {
        SCOPED_TRACE(key.toStdString());
        Answers.clear();
        organizer->Lookup(Meter, key, 2024, 6);
        WaitUntilIdle(*organizer);
        ASSERT_EQ(Answers.size(), 1u);
        ASSERT_TRUE(Answers[0].has_value());
        EXPECT_DOUBLE_EQ(Answers[0]->value(QStringLiteral("05"), -1), value);
    }
}

TEST_F(ComparisonOrganizerCloud, MonitorLinesShareATransactionAndNeverShowTheKey)
{
    auto organizer = MakeOrganizer();
    const std::string data = Rows({Row("Mon Jan 01 2024 00:00:00 GMT-0500", 1, 0)});
    Service.Script({{200, data}});
    organizer->Lookup(Meter, QStringLiteral("Total Kilowatt Hour"), 2024);
    Clock.AdvanceSeconds(0.25);
    WaitUntilIdle(*organizer);
    ASSERT_EQ(Lines.size(), 2u);
    EXPECT_TRUE(Lines[0].Text.startsWith("Chart Data: https://" + Service.Host() +
                                         "/summary?meters=12345&key=****&format=json&fields="))
        << Lines[0].Text.toStdString();
    EXPECT_EQ(Lines[0].Elapsed, 0);
    EXPECT_EQ(Lines[1].Text, QStringLiteral("Received: %1 bytes").arg(data.size()));
    EXPECT_EQ(Lines[1].Elapsed, 250000);
    EXPECT_EQ(Lines[0].Transaction, Lines[1].Transaction);
    EXPECT_EQ(Lines[0].Meter, Meter.get());

    // A service error with and without its message, a status other than 200 and a transfer error:
    // each a line of the request's own transaction, the key masked in every one.
    const std::string serviceError = R"({"error_code":401,"error_message":"bad key Sx9+key/&=secret"})";
    const std::string codeOnly = R"({"error_code":"7"})";
    Service.Script({{200, serviceError}, {200, codeOnly}, {503, "Service Unavailable"}});
    for (int i = 0; i < 3; ++i) {
        organizer->Lookup(Meter, QStringLiteral("Total Kilowatt Hour"), 2024);
        WaitUntilIdle(*organizer);
    }
    preferences::NativePreferenceKeys::CloudSummaryHost.Set(preferences::NativeStore(),
                                                            QStringLiteral("127.0.0.1:1"));
    organizer->Lookup(Meter, QStringLiteral("Total Kilowatt Hour"), 2024);
    WaitUntilIdle(*organizer);

    const QStringList texts = LineTexts();
    ASSERT_EQ(texts.size(), 13);
    EXPECT_EQ(texts.mid(3, 2), QStringList({QStringLiteral("Received: %1 bytes").arg(serviceError.size()),
                                            "Error: bad key ****"}));
    EXPECT_EQ(texts.mid(6, 2),
              QStringList({QStringLiteral("Received: %1 bytes").arg(codeOnly.size()), "Error#: 7"}));
    EXPECT_EQ(texts.mid(9, 2), QStringList({"HTTPStatus: 503", "Received: 19 bytes"}));
    EXPECT_EQ(texts.at(12), QStringLiteral("Error: 7")); // could not connect
    EXPECT_EQ(Lines[11].Transaction, Lines[12].Transaction);
    EXPECT_NE(Lines[8].Transaction, Lines[11].Transaction);
    EXPECT_TRUE(Answers.size() == 1) << "errors deliver no bars";

    const QString encodedKey = QString::fromLatin1(QUrl::toPercentEncoding(kApiKey));
    std::lock_guard lock(TraceMutex);
    EXPECT_FALSE(Traces.isEmpty());
    for (const QString& text : texts + Traces) {
        EXPECT_FALSE(text.contains(QStringLiteral("Sx9"))) << text.toStdString();
        EXPECT_FALSE(text.contains(encodedKey)) << text.toStdString();
    }
}

TEST_F(ComparisonOrganizerCloud, FailuresEndTheWorkingStateWithoutBars)
{
    auto organizer = MakeOrganizer();
    const std::string data = Rows({Row("Mon Jan 01 2024 00:00:00 GMT-0500", 1, 0)});
    struct Case {
        const char* name;
        SummaryService::Reply reply;
    };
    const Case cases[] = {
        // Rows that come with an error status are not data.
        {"status 500 with rows", {500, data}},
        {"status 404", {404, R"({"error":"no such path"})"}},
        {"status 201 with rows", {201, data}},
        {"service error", {200, R"({"error_code":12,"error_message":"No meters"})"}},
        {"not JSON", {200, "<html>"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Events.clear();
        Service.Script({c.reply});
        organizer->Lookup(Meter, QStringLiteral("Total Kilowatt Hour"), 2024);
        WaitUntilIdle(*organizer);
        EXPECT_EQ(Events, QStringList({"started", "complete"}));
        EXPECT_FALSE(organizer->RequestInProgress());
    }
    EXPECT_TRUE(Answers.empty());

    // A meter that has gone from the meter manager: the reply ends the request, and no bars come.
    Events.clear();
    Service.Script({{200, data}});
    Meters->Meters.clear();
    organizer->Lookup(Meter, QStringLiteral("Total Kilowatt Hour"), 2024);
    WaitUntilIdle(*organizer);
    EXPECT_EQ(Events, QStringList({"started", "complete"}));
    EXPECT_TRUE(Answers.empty());
}

TEST_F(ComparisonOrganizerCloud, SlowRepliesAnswerAndSilentOnesTimeOut)
{
    auto organizer = MakeOrganizer();
    const std::string data = Rows({Row("Mon Jan 01 2024 00:00:00 GMT-0500", 1, 0)});
    Service.Script({{200, data, 600}});
    organizer->Lookup(Meter, QStringLiteral("Total Kilowatt Hour"), 2024);
    Clock.AdvanceSeconds(4.9); // slow, but inside the limit
    WaitUntilIdle(*organizer);
    EXPECT_EQ(Events, QStringList({"started", "complete", "available '' 2024-01-01"}));

    // A service that takes the connection and never answers: the request ends at the time limit,
    // silently, its transfer stopped (it would hold its connection and the carrier's thread until
    // the service went), and the next lookup goes at once.
    ASSERT_TRUE(lumo::test::WaitUntil([] { return core::WorkCarrier::RunningCount() == 0; }));
    test::SilentServer silent;
    preferences::NativePreferenceKeys::CloudSummaryHost.Set(
        preferences::NativeStore(), QStringLiteral("127.0.0.1:%1").arg(silent.Port()));
    Events.clear();
    Lines.clear();
    organizer->Lookup(Meter, QStringLiteral("Total Kilowatt Hour"), 2024, 5);
    EXPECT_TRUE(lumo::test::StaysFalse([&] { return !organizer->IsWorking(); }, 300));
    EXPECT_EQ(core::WorkCarrier::RunningCount(), 1);  // the transfer, waiting for the service
    Clock.AdvanceSeconds(Organizer::RequestTimeLimitSeconds);
    EXPECT_TRUE(lumo::test::WaitUntil([&] { return !organizer->IsWorking(); }));  // at the next tick
    EXPECT_FALSE(organizer->RequestInProgress());
    EXPECT_TRUE(lumo::test::WaitUntil([] { return core::WorkCarrier::RunningCount() == 0; }))
        << "the transfer of the request that timed out still runs";
    EXPECT_EQ(Events, QStringList({"started", "complete"}));
    EXPECT_EQ(Lines.size(), 1u);

    preferences::NativePreferenceKeys::CloudSummaryHost.Set(preferences::NativeStore(), Service.Host());
    Service.Script({{200, data}});
    organizer->Lookup(Meter, QStringLiteral("Total Kilowatt Hour"), 2024, 1);
    WaitUntilIdle(*organizer);
    EXPECT_EQ(Events, QStringList({"started", "complete", "started", "complete", "available '' 2024-01-01"}));
    ASSERT_EQ(Answers.size(), 2u);
    EXPECT_EQ(*Answers[1], Totals({{"01", 1}}));
}

TEST_F(ComparisonOrganizerCloud, AReplyAnswersOnlyItsOwnRequest)
{
    auto organizer = MakeOrganizer();
    // The first request is slow; while it runs the key and period change. Its reply ends it and
    // is dropped: the waiting lookup goes next and answers with its own key and period.
    Service.Script({{200, Rows({Row("Mon Jan 01 2024 00:00:00 GMT-0500", 10, 3)}), 500},
                    {200, Rows({Row("Mon Jul 01 2024 00:00:00 GMT-0400", 10, 3)})}});
    organizer->Lookup(Meter, QStringLiteral("Total Kilowatt Hour"), 2024);
    organizer->Lookup(Meter, QStringLiteral("Reverse Kilowatt Hour"), 2024, 7);
    EXPECT_TRUE(organizer->PendingQuery().contains(QStringLiteral("report=dy&start_date=202407010000")));
    WaitUntilIdle(*organizer);
    EXPECT_EQ(Events, QStringList({"started", "complete", "started", "complete", "available '' 2024-07-01"}));
    ASSERT_EQ(Answers.size(), 1u);
    EXPECT_EQ(*Answers[0], Totals({{"01", 3}}));
    const QStringList texts = LineTexts();
    ASSERT_EQ(texts.size(), 4);
    EXPECT_TRUE(texts[2].startsWith(QStringLiteral("Unlock: https://")));
    EXPECT_EQ(Service.Targets().size(), 2u);

    // A request that timed out: its late reply never counts as the answer of the next one.
    Events.clear();
    Answers.clear();
    Service.Script({{200, Rows({Row("Mon Jan 01 2024 00:00:00 GMT-0500", 111, 0)}), 800},
                    {200, Rows({Row("Mon Jan 01 2024 00:00:00 GMT-0500", 222, 0)}), 0}});
    const std::size_t sent = Service.Targets().size();
    const int answered = Service.Answered();
    organizer->Lookup(Meter, QStringLiteral("Total Kilowatt Hour"), 2023);
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return Service.Targets().size() > sent; }));  // under way
    Clock.AdvanceSeconds(Organizer::RequestTimeLimitSeconds);
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return !organizer->IsWorking(); }));  // timed out
    organizer->Lookup(Meter, QStringLiteral("Total Kilowatt Hour"), 2024);
    WaitUntilIdle(*organizer);
    // The first reply has gone out too; what it would do comes a moment later.
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return Service.Answered() >= answered + 2; }));
    EXPECT_TRUE(lumo::test::StaysFalse([&] { return Answers.size() > 1; }, 150));
    ASSERT_EQ(Answers.size(), 1u);
    EXPECT_EQ(*Answers[0], Totals({{"01", 222}}));

    // Cancel: the running request's reply is not delivered.
    Events.clear();
    Answers.clear();
    Service.Script({{200, Rows({Row("Mon Jan 01 2024 00:00:00 GMT-0500", 5, 0)}), 300}});
    organizer->Lookup(Meter, QStringLiteral("Total Kilowatt Hour"), 2024);
    organizer->Cancel();
    EXPECT_FALSE(organizer->IsWorking());
    EXPECT_FALSE(organizer->RequestInProgress());
    // Past the reply's time (a short wait, which a busy machine can only make pass).
    EXPECT_TRUE(lumo::test::StaysFalse([&] { return !Answers.empty() || Events.size() > 2; }, 700));
    EXPECT_EQ(Events, QStringList({"started", "complete"}));
    EXPECT_TRUE(Answers.empty());
}

TEST_F(ComparisonOrganizerCloud, LockedLookupsWaitAndOnlyTheNewestGoes)
{
    auto organizer = std::make_unique<Organizer>(*Database);
    organizer->SetClock(Clock);
    QObject::connect(organizer.get(), &Organizer::LookupStarted,
                     [this] { Events << QStringLiteral("started"); });
    QObject::connect(organizer.get(), &Organizer::SummariesAvailable,
                     [this](const QString&, const QString&, const Organizer::Summaries& totals) {
                         Answers.push_back(totals);
                     });
    Service.Script({{200, Rows({Row("Wed Jun 05 2024 00:00:00 GMT-0400", 1, 0)})}});
    organizer->Lookup(Meter, QStringLiteral("Total Kilowatt Hour"), 2024);
    organizer->Lookup(Meter, QStringLiteral("Total Kilowatt Hour"), 2024, 6, 5, 7);
    EXPECT_TRUE(lumo::test::StaysFalse([&] { return !Lines.empty() || !Events.isEmpty(); }, 150));
    EXPECT_TRUE(Lines.empty());
    EXPECT_TRUE(Events.isEmpty());
    EXPECT_TRUE(
        organizer->PendingQuery().endsWith(QStringLiteral("&reportndays=2024-06-05&limit=7&client=Lumo")));

    organizer->Unlock(QStringLiteral("open"));
    WaitUntilIdle(*organizer);
    ASSERT_EQ(Service.Targets().size(), 1u);
    ASSERT_EQ(Lines.size(), 2u);
    EXPECT_TRUE(Lines[0].Text.startsWith(QStringLiteral("Unlock: ")));
    ASSERT_EQ(Answers.size(), 1u);
    EXPECT_EQ(*Answers[0], Totals({{"01", 1}}));

    // A caller's lock is its own: a lookup that waited for a request is sent by the caller's final
    // Unlock, not by the request timer under the caller's feet.
    Answers.clear();
    Service.Script({{200, "[]", 300}, {200, "[]"}});
    organizer->Lookup(Meter, QStringLiteral("Total Kilowatt Hour"), 2024);
    organizer->Lookup(Meter, QStringLiteral("Total Kilowatt Hour"), 2025); // waits for the first
    organizer->Lock(QStringLiteral("caller"));
    // The first reply comes; then two request-timer ticks, in which the waiting lookup must not go.
    const int answered = Service.Answered();
    ASSERT_TRUE(lumo::test::WaitUntil([&] { return Service.Answered() > answered && !organizer->RequestInProgress(); }));
    EXPECT_TRUE(lumo::test::StaysFalse([&] { return Service.Targets().size() > 2; }, 150));
    EXPECT_TRUE(organizer->IsLocked());
    EXPECT_EQ(Service.Targets().size(), 2u);
    EXPECT_FALSE(organizer->PendingQuery().isEmpty());
    organizer->Unlock(QStringLiteral("caller"));
    WaitUntilIdle(*organizer);
    EXPECT_EQ(Service.Targets().size(), 3u);
    EXPECT_EQ(Answers.size(), 1u);
}

} // namespace
} // namespace lumo::ui::main
