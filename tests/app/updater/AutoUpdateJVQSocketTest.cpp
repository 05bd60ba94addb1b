// The update check against a local HTTPS server, and the update information file.
#include "app/updater/AutoUpdateJVQSocket.h"

#include "core/http/CURLConnection.h"
#include "support/LocalHttpServer.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QTcpServer>
#include <QTimer>

#include <gtest/gtest.h>

namespace lumo::app {
namespace {

TEST(UpdateInformation, FieldsByLineWhateverTheLineEnds)
{
    const QString lf = "3.2.0\nFixes/nMore\nmac64\nwin64\nlin64\nmac32\nwin32\nlin32\nninth";
    for (const QString& text : {lf, QString(lf).replace("\n", "\r\n"), QString(lf).replace("\n", "\r")}) {
        const UpdateInformation information(text);
        EXPECT_EQ(information.LatestVersion, "3.2.0");
        EXPECT_EQ(information.Description, "Fixes/nMore");
        EXPECT_EQ(information.DownloadUrl(true), "mac64");
        EXPECT_EQ(information.DownloadUrl(false), "mac32");
    }
    // The release notes break their lines at each "/n" when shown, and only there.
    struct Notes {
        const char* stored;
        const char* shown;
    };
    for (const Notes& c : {Notes{"Fixes/nMore", "Fixes\nMore"}, Notes{"/n/nTwo/n", "\n\nTwo\n"},
                           Notes{"and/or n/N", "and/or n/N"}, Notes{"", ""}})
        EXPECT_EQ(UpdateInformation(QString("3.2.0\n") + c.stored).DescriptionText(), c.shown) << c.stored;
    const UpdateInformation twoLines("3.2.0\nNotes");
    EXPECT_EQ(twoLines.Description, "Notes");
    EXPECT_EQ(twoLines.DownloadUrl(true), "");
    EXPECT_EQ(twoLines.DownloadUrl(false), "");
    EXPECT_EQ(UpdateInformation("1\n2\n  https://x/mac.zip  ").DownloadUrl(true), "  https://x/mac.zip  ");
}

TEST(AutoUpdateJVQSocket, JudgesStatusAndVersion)
{
    struct Case {
        qint64 error, status;
        const char* body;
        const char* running;
        bool newer;
    } cases[] = {
        {0, 200, "3.2.0\nNotes", "3.1.12", true},    {0, 200, "3.9\n", "3.10", false},
        {0, 200, "3.2.0\n", "3.2", false},           {0, 200, "3.2.1b2\n", "3.2.1", false},
        {0, 200, "3.2.1fc1\n", "3.2.0", true},       {0, 500, "9.9.9\n", "3.2.0", false},
        {0, 404, "9.9.9\n", "3.2.0", false},         {7, 0, "", "3.2.0", false},
        {0, 200, "<html>error</html>", "3.2.0", false}, {0, 200, "", "3.2.0", false},
    };
    for (const Case& test : cases)
        EXPECT_EQ(AutoUpdateJVQSocket::Judge(test.error, test.status, test.body, test.running).has_value(), test.newer)
            << test.body << " / " << test.running << " / " << test.status;
}

TEST(AutoUpdateJVQSocket, OneObjectAndItsWorkingFolder)
{
    EXPECT_EQ(&AutoUpdateJVQModule::AutoUpdateJVQ(), &AutoUpdateJVQSocket::GetInstance());
    const QString folder = AutoUpdateJVQSocket::BaseFolder();
    EXPECT_TRUE(folder.endsWith("/AutoUpdateJVQ"));
    ASSERT_TRUE(QDir(folder).removeRecursively());
    EXPECT_TRUE(QDir(AutoUpdateJVQSocket::BaseFolder()).exists());
}

class UpdateCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        Server.Server().Get("/updates/v3/update.txt", [this](const httplib::Request&, httplib::Response& response) {
            response.status = Status;
            response.set_content(Body, "text/plain");
        });
        Server.Start();
        core::CURLConnection::SetCertificateAuthorityFile(Server.CaFile());
    }
    void TearDown() override { core::CURLConnection::SetCertificateAuthorityFile({}); }

    // Runs one check to its answer; false when none came.
    bool Check(const QString& url, std::optional<UpdateInformation>& answer)
    {
        bool answered = false;
        QObject context;
        AutoUpdateJVQSocket::GetInstance().IsUpdateAvailable(url, "3.1.12", &context,
                                                            [&](const std::optional<UpdateInformation>& information) {
                                                                answered = true;
                                                                answer = information;
                                                            });
        return test::WaitUntil([&] { return answered; });
    }

    int Status = 200;
    std::string Body;
    // Last, so that it goes first: its handlers' threads end before what they use goes.
    test::LocalHttpServer Server{true};
};

TEST_F(UpdateCheck, NewerSameAndServerError)
{
    const QString url = Server.BaseUrl() + "/updates/v3/update.txt";
    std::optional<UpdateInformation> answer;
    Body = "3.2.0\r\nFaster lists\r\nhttps://example.invalid/mac64.zip\r\n";
    ASSERT_TRUE(Check(url, answer));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->LatestVersion, "3.2.0");
    EXPECT_EQ(answer->Description, "Faster lists");

    Body = "3.1.12\n";
    ASSERT_TRUE(Check(url, answer));
    EXPECT_FALSE(answer);

    // An error page that happens to start with a higher number is not an update.
    Status = 500;
    Body = "9.0\nInternal error";
    ASSERT_TRUE(Check(url, answer));
    EXPECT_FALSE(answer);
}

// The update information is a few lines: an answer of megabytes (an endless one took the program
// to gigabytes) is dropped at its limit, whatever it begins with.
TEST_F(UpdateCheck, AnAnswerLargerThanAnyUpdateInformationIsNotTaken)
{
    const QString url = Server.BaseUrl() + "/updates/v3/update.txt";
    std::optional<UpdateInformation> answer;
    Body = "3.2.0\nNotes\n" + std::string(size_t(core::ReplyLimits::kUpdateInformation), ' ');
    ASSERT_TRUE(Check(url, answer));
    EXPECT_FALSE(answer);

    Body = "3.2.0\nNotes\n" + std::string(4096, ' ');
    ASSERT_TRUE(Check(url, answer));
    EXPECT_TRUE(answer) << "a padded answer within the limit is still read";
}

TEST_F(UpdateCheck, UnreachableServerAnswersNoneWithoutHoldingTheCaller)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    std::optional<UpdateInformation> answer = UpdateInformation("9.9");
    bool answered = false;
    QObject context;
    AutoUpdateJVQSocket::GetInstance().IsUpdateAvailable(
        QString("https://127.0.0.1:%1/updates/v3/update.txt").arg(port), "3.1.12", &context,
        [&](const std::optional<UpdateInformation>& information) {
            answered = true;
            answer = information;
        });
    // The answer comes later, through the event loop.
    EXPECT_FALSE(answered);
    ASSERT_TRUE(test::WaitUntil([&] { return answered; }));
    EXPECT_FALSE(answer);

    // A server that accepts and never answers: the caller goes on at once, the event loop turns
    // while the request is open (a check that held the caller until its time limit would have its
    // answer queued before anything posted after it), and the check ends at its time limit with
    // no newer version.
    test::SilentServer silent;
    answered = false;
    answer = UpdateInformation("9.9");
    bool turnedBeforeTheAnswer = false;
    bool turned = false;
    AutoUpdateJVQSocket::GetInstance().IsUpdateAvailable(
        QString("https://127.0.0.1:%1/updates/v3/update.txt").arg(silent.Port()), "3.1.12", &context,
        [&](const std::optional<UpdateInformation>& information) {
            answered = true;
            answer = information;
            turnedBeforeTheAnswer = turned;
        });
    EXPECT_FALSE(answered);
    QTimer::singleShot(0, &context, [&] { turned = true; });
    ASSERT_TRUE(
        test::WaitUntil([&] { return answered; }, (AutoUpdateJVQSocket::TimeLimitSeconds + 60) * 1000));
    EXPECT_TRUE(turnedBeforeTheAnswer);
    EXPECT_FALSE(answer);
}

}  // namespace
}  // namespace lumo::app
