#include "EmailTestSupport.h"

#include "core/http/CURLConnection.h"
#include "core/notify/NotificationNames.h"
#include "core/util/Clock.h"
#include "core/util/DateExtensions.h"
#include "events/actions/ActionHooks.h"
#include "events/email/EmailSupport.h"
#include "events/email/MailRelay.h"
#include "events/email/SMTPLog.h"
#include "events/email/SMTPPreset.h"
#include "events/email/SMTPReport.h"
#include "events/email/SMTPSettings.h"
#include "events/email/SmtpTransfer.h"
#include "meters/SixMonthData.h"
#include "platform/SecretStore.h"
#include "storage/LumoDatabase.h"
#include "support/HeldStatement.h"
#include "support/LocalHttpServer.h"
#include "support/MemoryBackedSecretStore.h"
#include "support/SavedMeters.h"
#include "support/TestApplication.h"
#include "support/TestEnvironment.h"
#include "support/TestStop.h"
#include "support/TestText.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTcpServer>
#include <QCoreApplication>
#include <QThread>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QTimer>

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include <unistd.h>

using namespace lumo;
using events::EmailSupport::SendEmail;
using events::MailAttachment;
using events::SMTPSettings;
namespace Names = core::NotificationNames;

namespace {

class EmailTest : public testing::Test {
protected:
    void SetUp() override
    {
        db = storage::LumoDatabase::GetInstance(true);
        ASSERT_TRUE(db->Initialize(QDir::homePath() + QStringLiteral("/Vantrel Metering Database.db")));
        core::CURLConnection::SetCertificateAuthorityFile(test::LocalSmtpServer::CaFile());
        events::ActionHooks::InstallContactAddress([] { return QStringLiteral("owner@home.example"); });
        events::EmailSupport::InstallUserMessage([this](const QString& title, const QString& text) {
            userMessages << (title.isEmpty() ? text : title + QStringLiteral(": ") + text);
        });
        events::EmailSupport::SetMailer(nullptr);
    }
    void TearDown() override
    {
        events::EmailSupport::Shutdown();
        lumo::test::WaitForSavedRows();
        QCoreApplication::processEvents();  // deliver what the workers queued
        events::EmailSupport::SetMailer(nullptr);
        events::EmailSupport::InstallUserMessage({});
        events::EmailSupport::SetRelayAddress({});
        events::EmailSupport::SetRelayTimeout(0);
        events::ActionHooks::InstallContactAddress({});
        core::CURLConnection::SetCertificateAuthorityFile({});
        db->Close();
    }

    // Waits for `count` results and returns them.
    QList<QVariantList> Results(test::NotificationRecorder& from, int count = 1)
    {
        const QString name = Names::Notification_EmailSupport_SendEnd;
        test::WaitUntil([&] { return from.Count(name) >= count; });
        return from.DataOf(name);
    }

    qint64 LogRows()
    {
        lumo::test::WaitForSavedRows();
        auto rows = db->SQLSelect(QStringLiteral("SELECT COUNT(*) FROM SMTPLog"));
        return rows ? rows->FieldAt(1).toLongLong() : -1;
    }

    test::TestApplication application;  // notifications are delivered only with one
    storage::LumoDatabase* db = nullptr;
    QStringList userMessages;
    test::NotificationRecorder recorder{{Names::Notification_EmailSupport_SendBegin,
                                         Names::Notification_EmailSupport_SendEnd,
                                         Names::Notification_EmailSupport_LumoMailEmpty}};
};

TEST(SMTPSettingsTest, PasswordScramblingAndConnectionTypes)
{
    EXPECT_EQ(SMTPSettings::ObfuscatePassword({}), QString());
    const QString scrambled = SMTPSettings::ObfuscatePassword(QStringLiteral("pa55word"));
    EXPECT_EQ(scrambled.size(), 15);
    for (int i = 1; i < scrambled.size(); i += 2)
        EXPECT_EQ(scrambled.at(i), QLatin1Char(','));
    EXPECT_EQ(SMTPSettings::UnObfuscatePassword(scrambled), QStringLiteral("pa55word"));
    EXPECT_EQ(SMTPSettings::UnObfuscatePassword(SMTPSettings::ObfuscatePassword(QStringLiteral("  Zähler \u2713 "))),
              QStringLiteral("Zähler \u2713"));

    struct Case {
        qint64 value, stored;
        bool secure;
    };
    for (const Case& c : {Case{0, 1, true}, Case{2, 1, true}, Case{6, 1, true}, Case{-1, -1, false}, Case{4, 4, true}}) {
        SMTPSettings settings;
        settings.SetConnectionType(c.value);
        EXPECT_EQ(settings.ConnectionType(), c.stored) << c.value;
        EXPECT_EQ(settings.Secure(), c.secure) << c.value;
    }
    SMTPSettings google;
    google.Server = QStringLiteral("SMTP.GMAIL.COM");
    google.SetConnectionType(3);
    EXPECT_EQ(google.SmtpMode(), SMTPSettings::ModeSSL);
    google.Server = QStringLiteral("smtp.example.com");  // a later address leaves the mode
    EXPECT_EQ(google.SmtpMode(), SMTPSettings::ModeSSL);
    SMTPSettings other;
    other.Server = QStringLiteral("smtp.example.com");
    other.SetConnectionType(3);
    EXPECT_EQ(other.SmtpMode(), SMTPSettings::ModeStartTLS);
}

TEST(SMTPSettingsTest, MonthlyRelayAllowanceRefills)
{
    core::ManualClock clock(QDateTime(QDate(2024, 2, 1), QTime(0, 0, 0)));
    SMTPSettings::SetClock(&clock);
    SMTPSettings settings;
    EXPECT_EQ(settings.RemainingLumoMails(), 50);
    settings.SetRemainingLumoMails(7);
    EXPECT_EQ(settings.RemainingLumoMails(), 50);  // no relay mail yet
    settings.LastLumoMailDate = QDateTime(QDate(2024, 1, 31), QTime(23, 59, 0));
    EXPECT_EQ(settings.RemainingLumoMails(), 7);
    clock.SetNow(QDateTime(QDate(2024, 2, 1), QTime(0, 0, 1)));
    EXPECT_EQ(settings.RemainingLumoMails(), 50);
    settings.LastLumoMailDate = QDateTime(QDate(2024, 12, 10), QTime(9, 0, 0));
    clock.SetNow(QDateTime(QDate(2024, 12, 31), QTime(23, 0, 0)));
    EXPECT_EQ(settings.RemainingLumoMails(), 7);
    clock.SetNow(QDateTime(QDate(2025, 1, 1), QTime(0, 0, 1)));
    EXPECT_EQ(settings.RemainingLumoMails(), 50);
    settings.SetRemainingLumoMails(-1);
    EXPECT_EQ(settings.StoredRemainingLumoMails(), 0);
    settings.SetRemainingLumoMails(51);
    EXPECT_EQ(settings.StoredRemainingLumoMails(), 50);
    SMTPSettings::SetClock(nullptr);
}

TEST(SMTPPresetTest, BuiltInPresetsAndMatching)
{
    const auto presets = events::SMTPPreset::DefinedPresets();
    ASSERT_EQ(presets.size(), 4);
    EXPECT_EQ(presets.at(0).Name, QStringLiteral("Google"));
    EXPECT_EQ(presets.at(3).Name, QStringLiteral("AOL"));
    auto copy = events::SMTPPreset::DefinedPresets();
    copy[2].Port = 25;
    EXPECT_EQ(events::SMTPPreset::DefinedPresets().at(2).Port, 587);
    EXPECT_EQ(presets.at(2).StringValue(), QStringLiteral("Outlook:") + presets.at(2).Host + QStringLiteral(":587:3"));
    EXPECT_EQ(presets.at(0).Compare(nullptr), 1);
    EXPECT_EQ(presets.at(0).Compare(&copy.at(0)), 0);
    events::SMTPPreset lower = presets.at(0);
    lower.Name = QStringLiteral("google");
    EXPECT_NE(lower.Compare(&presets.at(0)), 0);
    EXPECT_TRUE(events::SMTPPreset(QStringLiteral("x"), QStringLiteral("h"), 587, -1).StringValue().endsWith(QStringLiteral(":587:-1")));
    EXPECT_EQ(events::SMTPPreset::MatchingPresetName(QStringLiteral("SMTP-MAIL.OUTLOOK.COM"), 587, 3), QStringLiteral("Outlook"));
    EXPECT_EQ(events::SMTPPreset::MatchingPresetName(QStringLiteral("smtp-mail.outlook.com"), 25, 3), QStringLiteral("Custom"));
}

TEST_F(EmailTest, SettingsKeepThePasswordInTheSecretStoreAndMoveAnOlderOneOnce)
{
    auto settings = test::UseLocalSmtpServer(25, 5, QStringLiteral("user"), QStringLiteral("s3cret"));
    EXPECT_EQ(settings->PersistentObjectInterface_Id(), 1);
    lumo::test::WaitForSavedRows();
    auto row = db->SQLSelect(QStringLiteral("SELECT Password, ConnectionType, Port FROM SMTPSettings WHERE Id = 1"));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->StringValue(QStringLiteral("Password")), QString());
    EXPECT_EQ(row->IntegerValue(QStringLiteral("ConnectionType")), 5);
    EXPECT_EQ(platform::Secrets().Read(SMTPSettings::PasswordSecretKey()), QStringLiteral("s3cret"));

    // A row of an older release holds the scrambled password.
    platform::Secrets().Remove(SMTPSettings::PasswordSecretKey());
    db->SQLExecute(QStringLiteral("UPDATE SMTPSettings SET Password = ?, FromAddress = '  ' WHERE Id = 1"),
                   {SMTPSettings::ObfuscatePassword(QStringLiteral("older"))});
    events::EmailSupport::SetMailer(nullptr);
    events::EmailSupport::MoveOlderPasswordToKeychain();
    EXPECT_EQ(platform::Secrets().Read(SMTPSettings::PasswordSecretKey()), QStringLiteral("older"));
    auto loaded = events::EmailSupport::Mailer();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->Password, QStringLiteral("older"));
    EXPECT_EQ(loaded->FromAddress, QStringLiteral("owner@home.example"));
    EXPECT_EQ(platform::Secrets().Read(SMTPSettings::PasswordSecretKey()), QStringLiteral("older"));
    lumo::test::WaitForSavedRows();
    row = db->SQLSelect(QStringLiteral("SELECT Password FROM SMTPSettings WHERE Id = 1"));
    EXPECT_EQ(row->StringValue(QStringLiteral("Password")), QString());
    events::EmailSupport::SetMailer(nullptr);
    EXPECT_EQ(events::EmailSupport::Mailer()->Password, QStringLiteral("older"));

    // The keychain takes it but the row cannot be saved without it: that is told with the
    // engine's reason, and the row keeps it until a later start saves it again.
    const QString again = SMTPSettings::ObfuscatePassword(QStringLiteral("again"));
    db->SQLExecute(QStringLiteral("UPDATE SMTPSettings SET Password = ? WHERE Id = 1"), {again});
    db->SQLExecute(QStringLiteral("CREATE TEMP TRIGGER refuse_mail_saves BEFORE UPDATE ON SMTPSettings "
                                  "BEGIN SELECT RAISE(ABORT, 'the settings table refuses changes'); END"));
    ASSERT_FALSE(db->Error()) << db->ErrorMessage().toStdString();
    static QStringList warned;
    warned.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& line) { warned << line; });
    events::EmailSupport::SetMailer(nullptr);
    EXPECT_EQ(events::EmailSupport::Mailer()->Password, QStringLiteral("again"));
    qInstallMessageHandler(previous);
    EXPECT_TRUE(warned.join('\n').contains(QStringLiteral("the settings table refuses changes")))
        << warned.join('\n').toStdString();
    EXPECT_EQ(platform::Secrets().Read(SMTPSettings::PasswordSecretKey()), QStringLiteral("again"));
    row = db->SQLSelect(QStringLiteral("SELECT Password FROM SMTPSettings WHERE Id = 1"));
    EXPECT_EQ(row->StringValue(QStringLiteral("Password")), again);
    db->SQLExecute(QStringLiteral("DROP TRIGGER temp.refuse_mail_saves"));
}

// The settings' row and a message's log row are written beside the calling window, which goes on
// meanwhile; the settings are the program's at once. A refused row is told with the engine's
// reason: to the caller that asks, else through the installed reporter.
TEST_F(EmailTest, TheSettingsAndTheLogAreWrittenBesideTheWindowAndARefusalIsTold)
{
    const int port = test::ClosedLocalPort();  // a port that refuses
    ASSERT_GT(port, 0);
    auto settings = std::make_shared<SMTPSettings>();
    settings->Server = QStringLiteral("127.0.0.1");
    settings->SetDefaultPort(port);
    settings->SetConnectionType(-1);
    settings->FromAddress = QStringLiteral("lumo@sender.example");
    settings->AllowLumoMail = false;
    QStringList outcomes;
    {
        lumo::test::HeldStatement hold(db->DatabaseFile(), "INSERT INTO \"SMTPSettings\"");
        db->Close(); // the hold reaches the connections opened from now on
        ASSERT_TRUE(db->Connect());
        events::EmailSupport::SetMailer(settings, [&](const events::EmailSupport::MailerSaveOutcome& outcome) {
            outcomes << outcome.failure;
        });
        ASSERT_TRUE(test::WaitUntil([&] { return hold.Holding(); }));
        ASSERT_FALSE(hold.OnWindowThread());
        ASSERT_TRUE(test::WaitUntil([&] { return hold.TurnsWhileHeld() >= 3; }));
        EXPECT_EQ(events::EmailSupport::Mailer(), settings);
        EXPECT_TRUE(outcomes.isEmpty());
        hold.Release();
        ASSERT_TRUE(test::WaitUntil([&] { return !outcomes.isEmpty(); }));
        db->Close(); // before the hold goes: its steps are attached to the connection
    }
    EXPECT_EQ(outcomes, QStringList{QString()});
    EXPECT_EQ(settings->PersistentObjectInterface_Id(), 1);
    {
        lumo::test::HeldStatement hold(db->DatabaseFile(), "INSERT INTO \"SMTPLog\"");
        ASSERT_TRUE(db->Connect());
        ASSERT_TRUE(
            SendEmail(QStringLiteral("a@to.example"), QStringLiteral("Held"), QStringLiteral("body")));
        ASSERT_TRUE(test::WaitUntil([&] { return hold.Holding(); }));
        ASSERT_FALSE(hold.OnWindowThread());
        ASSERT_TRUE(test::WaitUntil([&] { return hold.TurnsWhileHeld() >= 3; }));
        hold.Release();
        lumo::test::WaitForSavedRows();
        events::EmailSupport::Shutdown();
        db->Close();
    }
    ASSERT_TRUE(db->Connect());
    EXPECT_EQ(LogRows(), 1);

    db->SQLExecute(QStringLiteral("CREATE TRIGGER refuse_settings BEFORE UPDATE ON SMTPSettings BEGIN "
                                  "SELECT RAISE(ABORT, 'the mail settings are locked by policy'); END;"));
    ASSERT_FALSE(db->Error()) << db->ErrorMessage().toStdString();
    auto changed = std::make_shared<SMTPSettings>(*settings);
    changed->FromAddress = QStringLiteral("other@sender.example");
    outcomes.clear();
    events::EmailSupport::SetMailer(changed, [&](const events::EmailSupport::MailerSaveOutcome& outcome) {
        outcomes << outcome.failure;
    });
    lumo::test::WaitForSavedRows();
    EXPECT_EQ(outcomes, QStringList{QStringLiteral("the mail settings are locked by policy")});
    EXPECT_TRUE(userMessages.isEmpty()) << "the caller tells it";
    events::EmailSupport::SetMailer(changed);
    lumo::test::WaitForSavedRows();
    EXPECT_EQ(userMessages,
              QStringList{QStringLiteral(
                  "The e-mail settings could not be saved: the mail settings are locked by policy")});
    const auto row = db->SQLSelect(QStringLiteral("SELECT FromAddress FROM SMTPSettings"));
    ASSERT_TRUE(row && row->RecordCount() == 1);
    EXPECT_EQ(row->StringValue(QStringLiteral("FromAddress")), QStringLiteral("lumo@sender.example"));
}

TEST_F(EmailTest, ANewSettingsRowAndHowItReadsBack)
{
    // The accessor on an empty table holds none; the readiness test then stores the defaults as row 1.
    EXPECT_FALSE(events::EmailSupport::Mailer());
    events::EmailSupport::InstallUserMessage({});
    EXPECT_TRUE(events::EmailSupport::ReadyToSend());  // the relay needs no server
    lumo::test::WaitForSavedRows();
    auto row = db->SQLSelect(QStringLiteral("SELECT * FROM SMTPSettings"));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->IntegerValue(QStringLiteral("Id")), 1);
    EXPECT_EQ(row->StringValue(QStringLiteral("Server")), QString());
    EXPECT_EQ(row->StringValue(QStringLiteral("Username")), QString());
    EXPECT_EQ(row->StringValue(QStringLiteral("Password")), QString());
    EXPECT_EQ(row->IntegerValue(QStringLiteral("Port")), 0);
    EXPECT_EQ(row->IntegerValue(QStringLiteral("ConnectionType")), 0);
    EXPECT_EQ(row->StringValue(QStringLiteral("FromAddress")), QString());
    EXPECT_TRUE(row->BooleanValue(QStringLiteral("AllowLumoMail")));
    EXPECT_EQ(row->IntegerValue(QStringLiteral("RemainingLumoMail")), 50);
    EXPECT_TRUE(row->Field(QStringLiteral("LastLumoMailSent")).isNull());
    EXPECT_EQ(row->RecordCount(), 1);

    // Read back: type 0 becomes 1 (secure), an allowance out of range is clamped within the month.
    const QString thisMonth = core::DateExtensions::SQLDateTimeWithOffset(QDateTime::currentDateTime());
    struct Case {
        qint64 stored, read;
    };
    for (const Case c : {Case{80, 50}, Case{-3, 0}, Case{7, 7}}) {
        db->SQLExecute(QStringLiteral("UPDATE SMTPSettings SET RemainingLumoMail = ?, LastLumoMailSent = ?, "
                                      "Server = 'smtp.gmail.com', Port = 465 WHERE Id = 1"),
                       {c.stored, thisMonth});
        events::EmailSupport::SetMailer(nullptr);
        auto loaded = events::EmailSupport::Mailer();
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->RemainingLumoMails(), c.read) << c.stored;
        EXPECT_EQ(loaded->ConnectionType(), 1);
        EXPECT_TRUE(loaded->Secure());
        EXPECT_EQ(loaded->SmtpMode(), SMTPSettings::ModeSSL);  // the Google domain, read before the type
        EXPECT_EQ(loaded->DefaultPort(), 465);
        EXPECT_TRUE(loaded->AllowLumoMail);
    }
    // The next store writes what was read.
    events::EmailSupport::SetMailer(events::EmailSupport::Mailer());
    lumo::test::WaitForSavedRows();
    row = db->SQLSelect(QStringLiteral("SELECT * FROM SMTPSettings WHERE Id = 1"));
    EXPECT_EQ(row->IntegerValue(QStringLiteral("ConnectionType")), 1);
    EXPECT_EQ(row->IntegerValue(QStringLiteral("RemainingLumoMail")), 7);
    EXPECT_EQ(row->IntegerValue(QStringLiteral("Port")), 465);
    EXPECT_EQ(row->StringValue(QStringLiteral("Server")), QStringLiteral("smtp.gmail.com"));
    EXPECT_EQ(row->StringValue(QStringLiteral("LastLumoMailSent")), thisMonth);
}

TEST_F(EmailTest, APlainMessageArrivesWithUtf8BodiesEscapedHtmlAndItsAttachment)
{
    test::LocalSmtpServer server(QStringLiteral("plain"));
    test::UseLocalSmtpServer(server.Port(), -1);
    const QByteArray bytes = QByteArray::fromHex("00ff10e2829c0d0a41");
    QList<MailAttachment> attachments{{QStringLiteral("data.bin"), QStringLiteral("application/octet-stream"),
                                       QStringLiteral("base64"), bytes, {}}};
    const QString body = QStringLiteral("Zähler <b>5</b> & más\nnext\x03line");
    ASSERT_TRUE(SendEmail(QStringLiteral("one@to.example, two@to.example"), QStringLiteral("Zähler ✓ alert"), body,
                          &attachments, false));
    const auto results = Results(recorder);
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results.at(0), QVariantList{QStringLiteral("Success")});
    EXPECT_EQ(recorder.Count(Names::Notification_EmailSupport_SendBegin), 1);
    const auto messages = server.Messages();
    ASSERT_EQ(messages.size(), 1);
    const QJsonObject m = messages.at(0);
    EXPECT_EQ(m.value("mail_from").toString(), QStringLiteral("lumo@sender.example"));
    EXPECT_EQ(m.value("rcpt_tos").toArray().size(), 2);
    EXPECT_EQ(m.value("to").toString(), QStringLiteral("one@to.example, two@to.example"));
    EXPECT_EQ(m.value("subject").toString(), QStringLiteral("Zähler ✓ alert"));
    EXPECT_TRUE(m.value("plain").toString().replace(QStringLiteral("\r\n"), QStringLiteral("\n")).startsWith(
        QStringLiteral("Zähler <b>5</b> & más\nnext line")))
        << m.value("plain").toString().toStdString();
    EXPECT_TRUE(m.value("html").toString().startsWith(
        QStringLiteral("Zähler &lt;b&gt;5&lt;/b&gt; &amp; más<br>next&nbsp;line")));
    const QJsonArray files = m.value("attachments").toArray();
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files.at(0).toObject().value("name").toString(), QStringLiteral("data.bin"));
    EXPECT_EQ(QByteArray::fromBase64(files.at(0).toObject().value("data").toString().toLatin1()), bytes);
    EXPECT_EQ(LogRows(), 1);
    EXPECT_FALSE(m.value("tls").toBool());
}

// An attachment is read by the transfer a buffer at a time: documents of one byte beyond each of
// the mail library's read sizes (its download and upload buffers, and the largest upload buffer)
// arrive whole, byte for byte: a size declared one short would lose their last byte.
TEST_F(EmailTest, AnAttachmentJustLongerThanTheTransfersReadArrivesWhole)
{
    test::LocalSmtpServer server(QStringLiteral("plain"));
    test::UseLocalSmtpServer(server.Port(), -1);
    const qsizetype sizes[] = {CURL_MAX_WRITE_SIZE + 1, 65536 + 1, 2 * 65536 + 1};
    QList<QByteArray> sent;
    for (const qsizetype size : sizes) {
        QByteArray bytes(size, Qt::Uninitialized);
        for (qsizetype i = 0; i < size; ++i)
            bytes[i] = char((i * 131 + size) & 0xff);
        sent << bytes;
        QList<MailAttachment> attachments{
            {QStringLiteral("report.csv"), QStringLiteral("text/csv"), QStringLiteral("base64"), bytes, {}}};
        ASSERT_TRUE(SendEmail(QStringLiteral("one@to.example"), QStringLiteral("Report"), QStringLiteral("b"),
                              &attachments, false));
    }
    const auto results = Results(recorder, int(sent.size()));
    ASSERT_EQ(results.size(), sent.size());
    for (const auto& result : results)
        EXPECT_EQ(result, QVariantList{QStringLiteral("Success")});
    ASSERT_TRUE(test::WaitUntil([&] { return server.Messages().size() == sent.size(); }));
    QList<QByteArray> received;
    for (const QJsonObject& message : server.Messages()) {
        const QJsonArray files = message.value("attachments").toArray();
        ASSERT_EQ(files.size(), 1);
        received << QByteArray::fromBase64(files.at(0).toObject().value("data").toString().toLatin1());
    }
    // Sent from several threads at once: compared whatever their order of arrival.
    std::sort(received.begin(), received.end(), [](const QByteArray& a, const QByteArray& b) { return a.size() < b.size(); });
    for (qsizetype i = 0; i < sent.size(); ++i)
        EXPECT_TRUE(received.value(i) == sent[i]) << "attachment of " << sent[i].size() << " bytes: received "
                                                   << received.value(i).size();
}

// Settings saved while a send runs are the ones the next send uses, even while their row is still
// being written: the end of the earlier send does not put the stored (older) row back in their place.
TEST_F(EmailTest, SettingsSavedDuringASendAreTheNextSendsWhileTheirRowIsWritten)
{
    test::LocalSmtpServer first(QStringLiteral("plain"));
    test::LocalSmtpServer second(QStringLiteral("plain"));
    test::UseLocalSmtpServer(first.Port(), -1);
    ASSERT_TRUE(SendEmail(QStringLiteral("a@to.example"), QStringLiteral("one"), QStringLiteral("b")));
    {
        lumo::test::HeldStatement hold(db->DatabaseFile(), "UPDATE \"SMTPSettings\"");
        db->Close(); // the hold reaches the connections opened from now on
        ASSERT_TRUE(db->Connect());
        auto changed = std::make_shared<SMTPSettings>(*events::EmailSupport::Mailer());
        changed->SetDefaultPort(second.Port());
        events::EmailSupport::SetMailer(changed);
        ASSERT_TRUE(test::WaitUntil([&] { return hold.Holding(); }));
        ASSERT_TRUE(test::WaitUntil([&] { return recorder.Count(Names::Notification_EmailSupport_SendEnd) == 1; }));
        // The first send's end comes and goes: the settings just saved stay.
        EXPECT_TRUE(test::StaysFalse([&] { return events::EmailSupport::Mailer() != changed; }, 200));
        ASSERT_TRUE(SendEmail(QStringLiteral("a@to.example"), QStringLiteral("two"), QStringLiteral("b")));
        ASSERT_TRUE(test::WaitUntil([&] { return recorder.Count(Names::Notification_EmailSupport_SendEnd) == 2; }));
        hold.Release();
        lumo::test::WaitForSavedRows();
        events::EmailSupport::Shutdown();
        db->Close(); // before the hold goes: its steps are attached to the connection
    }
    ASSERT_TRUE(db->Connect());
    ASSERT_EQ(first.Messages().size(), 1);
    EXPECT_EQ(first.Messages().at(0).value("subject").toString(), QStringLiteral("one"));
    ASSERT_EQ(second.Messages().size(), 1);
    EXPECT_EQ(second.Messages().at(0).value("subject").toString(), QStringLiteral("two"));
}

TEST_F(EmailTest, SecureRoadsAuthenticateAndServerRefusalsCarryTheReply)
{
    struct Case {
        const char* mode;
        qint64 connectionType;
        const char* password;
        const char* to;
        QString kind;
        qint64 code;
        const char* replyPart;
    };
    const Case cases[] = {
        {"starttls", 5, "right pass", "a@to.example", QStringLiteral("Success"), 0, ""},
        {"tls", 1, "right pass", "a@to.example", QStringLiteral("Success"), 0, ""},
        {"starttls", 3, "wrong", "a@to.example", QStringLiteral("ServerError"), 535, "Authentication"},
        {"tls", 1, "right pass", "a@refused.example", QStringLiteral("ServerError"), 550, "Mailbox unavailable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.to);
        test::LocalSmtpServer server(QString::fromLatin1(c.mode), QStringLiteral("lumo"), QStringLiteral("right pass"));
        test::UseLocalSmtpServer(server.Port(), c.connectionType, QStringLiteral("lumo"), QString::fromLatin1(c.password));
        test::NotificationRecorder results({Names::Notification_EmailSupport_SendEnd});
        ASSERT_TRUE(SendEmail(QString::fromLatin1(c.to), QStringLiteral("s"), QStringLiteral("b")));
        ASSERT_TRUE(test::WaitUntil([&] { return results.names.size() == 1; }));
        const QVariantList data = results.data.at(0);
        EXPECT_EQ(data.value(0).toString(), c.kind);
        if (c.kind == QStringLiteral("Success")) {
            ASSERT_EQ(server.Messages().size(), 1);
            EXPECT_TRUE(server.Messages().at(0).value("tls").toBool());
            EXPECT_TRUE(server.Messages().at(0).value("authenticated").toBool());
        } else {
            EXPECT_EQ(data.value(1).toLongLong(), c.code);
            EXPECT_TRUE(data.value(2).toString().contains(QString::fromLatin1(c.replyPart))) << data.value(2).toString().toStdString();
            EXPECT_TRUE(server.Messages().isEmpty());
        }
    }
    // The server's certificate is verified: without its (test) authority trusted, a server whose
    // certificate no trusted authority signed is refused before the password or mail is sent.
    core::CURLConnection::SetCertificateAuthorityFile({});
    for (const auto& [mode, type] : {std::pair{"starttls", 5}, std::pair{"tls", 1}}) {
        SCOPED_TRACE(mode);
        test::LocalSmtpServer server(QString::fromLatin1(mode), QStringLiteral("lumo"), QStringLiteral("right pass"));
        test::UseLocalSmtpServer(server.Port(), type, QStringLiteral("lumo"), QStringLiteral("right pass"));
        test::NotificationRecorder results({Names::Notification_EmailSupport_SendEnd});
        ASSERT_TRUE(SendEmail(QStringLiteral("a@to.example"), QStringLiteral("s"), QStringLiteral("b")));
        ASSERT_TRUE(test::WaitUntil([&] { return results.names.size() == 1; }));
        EXPECT_EQ(results.data.at(0).value(0).toString(), QStringLiteral("Error"));
        EXPECT_TRUE(server.Messages().isEmpty());
    }
    core::CURLConnection::SetCertificateAuthorityFile(test::LocalSmtpServer::CaFile());
}

TEST_F(EmailTest, FailuresBeforeAndDuringTheTransferAreErrorsNeverSuccess)
{
    {
        // The server loses the connection after the data.
        test::LocalSmtpServer server(QStringLiteral("plain"));
        test::UseLocalSmtpServer(server.Port(), -1);
        ASSERT_TRUE(SendEmail(QStringLiteral("drop@gone.example"), QStringLiteral("s"), QStringLiteral("b")));
        const auto results = Results(recorder);
        ASSERT_EQ(results.size(), 1);
        // The connection's error: its number as decimal text, then its message.
        EXPECT_EQ(results.at(0).value(0).toString(), QStringLiteral("Error"));
        EXPECT_EQ(results.at(0).value(1).typeId(), QMetaType::QString);
        EXPECT_GT(results.at(0).value(1).toString().toInt(), 0);
        EXPECT_FALSE(results.at(0).value(2).toString().isEmpty());
        EXPECT_EQ(results.at(0).size(), 3);
    }
    {
        // STARTTLS asked for, the server offers none.
        test::LocalSmtpServer server(QStringLiteral("plain"));
        test::UseLocalSmtpServer(server.Port(), 5);
        test::NotificationRecorder results({Names::Notification_EmailSupport_SendEnd});
        ASSERT_TRUE(SendEmail(QStringLiteral("a@to.example"), QStringLiteral("s"), QStringLiteral("b")));
        ASSERT_TRUE(test::WaitUntil([&] { return !results.names.isEmpty(); }));
        EXPECT_EQ(results.data.at(0),
                  (QVariantList{QStringLiteral("ServerError"), -1, QStringLiteral("A secure connection could not be established."),
                                QStringLiteral("s")}));
    }
    // Encryption off, a password and a server that is not this computer: no connection at all.
    test::UseLocalSmtpServer(25, -1, QStringLiteral("user"), QStringLiteral("pw"), QStringLiteral("mail.invalid"));
    test::NotificationRecorder results({Names::Notification_EmailSupport_SendEnd});
    ASSERT_TRUE(SendEmail(QStringLiteral("a@to.example"), QStringLiteral("s"), QStringLiteral("b")));
    ASSERT_TRUE(test::WaitUntil([&] { return !results.names.isEmpty(); }));
    EXPECT_EQ(results.data.at(0).value(0).toString(), QStringLiteral("Error"));
    EXPECT_TRUE(results.data.at(0).value(1).toString().contains(QStringLiteral("clear text")));
    // A header cannot be smuggled in through an address.
    test::NotificationRecorder bad({Names::Notification_EmailSupport_SendEnd});
    ASSERT_TRUE(SendEmail(QStringLiteral("a@to.example\r\nBcc: x@evil.example"), QStringLiteral("s"), QStringLiteral("b")));
    ASSERT_TRUE(test::WaitUntil([&] { return !bad.names.isEmpty(); }));
    EXPECT_EQ(bad.data.at(0).value(0).toString(), QStringLiteral("Error"));
    EXPECT_EQ(events::SmtpTransfer::EncodedHeader(QStringLiteral("a\r\nBcc: b")), QByteArray("a Bcc: b"));
}

// A server that takes the connection and never greets, and a message for it.
class SmtpTransferTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(silent.listen(QHostAddress::LocalHost)); }
    events::SmtpServer Server(int timeoutSeconds) const
    {
        events::SmtpServer server;
        server.host = QStringLiteral("127.0.0.1");
        server.port = silent.serverPort();
        server.timeoutSeconds = timeoutSeconds;
        return server;
    }
    static events::MailMessage Message()
    {
        events::MailMessage message;
        message.from = QStringLiteral("me@home.example");
        message.AddRecipients(QStringLiteral("a@to.example"));
        return message;
    }

    QTcpServer silent;
};

TEST_F(SmtpTransferTest, ASilentServerEndsInATimeoutNamingServerAndPort)
{
    const events::SmtpServer server = Server(1);
    const events::MailMessage message = Message();
    const events::SmtpResult result = events::SmtpTransfer::Send(server, message);
    EXPECT_EQ(result.kind, events::SmtpResult::Timeout);
    EXPECT_EQ(result.text, QStringLiteral("127.0.0.1:%1").arg(silent.serverPort()));
    EXPECT_EQ(events::SmtpServer{}.timeoutSeconds, 30);
}

// A transfer looks at the stop it is handed: asked, a send or a check of a server that never
// greets ends at once as stopped, long before the server's time-out.
TEST_F(SmtpTransferTest, AStoppedTransferEndsBeforeTheServerAnswers)
{
    const events::SmtpServer server = Server(5); // what a transfer blind to its stop would end in
    const events::MailMessage message = Message();
    std::atomic<int> checks{0};
    const test::TestStop stop([&checks] { return ++checks > 0; });
    const std::function<events::SmtpResult()> transfers[] = {
        [&] { return events::SmtpTransfer::Send(server, message, stop); },
        [&] { return events::SmtpTransfer::Verify(server, stop); },
    };
    for (const auto& transfer : transfers) {
        checks = 0;
        const events::SmtpResult result = transfer();
        EXPECT_EQ(result.kind, events::SmtpResult::Error) << result.text.toStdString();
        EXPECT_EQ(result.code, qint64(CURLE_ABORTED_BY_CALLBACK)) << result.text.toStdString();
        EXPECT_GT(checks.load(), 0);
    }
}

// A send that the program's quit stops (its server has not even greeted yet) ends as that, in the
// program's words, not the mail library's for a transfer its callback broke off.
TEST_F(EmailTest, ASendTheQuitStopsIsToldAsTheQuit)
{
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    test::UseLocalSmtpServer(silent.serverPort(), -1);
    ASSERT_TRUE(SendEmail(QStringLiteral("a@to.example"), QStringLiteral("s"), QStringLiteral("b")));
    events::EmailSupport::Shutdown();
    const auto results = Results(recorder);
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results.at(0), (QVariantList{QStringLiteral("Error"),
                                           QStringLiteral("Vantrel Lumo was quit before the message went")}));
}

namespace {
// What the process writes to its standard output (file descriptor 1) while `work` runs.
QByteArray StandardOutputOf(const std::function<void()>& work)
{
    QTemporaryFile capture;
    EXPECT_TRUE(capture.open());
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    ::dup2(capture.handle(), STDOUT_FILENO);
    work();
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    capture.seek(0);
    return capture.readAll();
}
}  // namespace

TEST_F(EmailTest, AServerCheckWritesNothingToStandardOutput)
{
    test::LocalSmtpServer server(QStringLiteral("plain"));
    const auto settings = test::UseLocalSmtpServer(server.Port(), -1);
    events::SmtpResult result;
    const QByteArray written = StandardOutputOf(
        [&] { result = events::SmtpTransfer::Verify(events::EmailSupport::ServerOf(*settings)); });
    EXPECT_EQ(result.kind, events::SmtpResult::Success) << result.text.toStdString();
    EXPECT_EQ(written, QByteArray());
}

TEST_F(EmailTest, ABlankSenderIsTheContactAddressAndTheLogKeepsThePlainBody)
{
    test::LocalSmtpServer server(QStringLiteral("plain"));
    auto settings = test::UseLocalSmtpServer(server.Port(), -1);
    settings->FromAddress = QStringLiteral("   ");
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    ASSERT_TRUE(SendEmail(QStringLiteral("a@to.example,"), QStringLiteral("s"), QStringLiteral("x\n\x03y")));
    ASSERT_EQ(Results(recorder).value(0), QVariantList{QStringLiteral("Success")});
    const auto messages = server.Messages();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.at(0).value("mail_from").toString(), QStringLiteral("owner@home.example"));
    EXPECT_EQ(messages.at(0).value("from").toString(), QStringLiteral("owner@home.example"));
    // The trailing comma's empty recipient is not offered to the server.
    EXPECT_EQ(messages.at(0).value("rcpt_tos").toArray().size(), 1);
    EXPECT_EQ(messages.at(0).value("to").toString(), QStringLiteral("a@to.example"));

    lumo::test::WaitForSavedRows();
    auto row = db->SQLSelect(QStringLiteral("SELECT * FROM SMTPLog"));
    ASSERT_TRUE(row);
    events::SMTPLog log;
    log.FromRecordSet(*row);
    EXPECT_EQ(log.MeterId(), 0);
    EXPECT_EQ(log.Message, QStringLiteral("x\r\n y"));
    ASSERT_TRUE(log.Date);
    EXPECT_GE(*log.Date, before);
    EXPECT_LE(*log.Date, QDateTime::currentDateTime().addSecs(1));
}

TEST_F(EmailTest, TwoMessagesInFlightGetTwoResults)
{
    test::LocalSmtpServer server(QStringLiteral("plain"));
    test::UseLocalSmtpServer(server.Port(), -1);
    ASSERT_TRUE(SendEmail(QStringLiteral("a@to.example"), QStringLiteral("first"), QStringLiteral("1")));
    ASSERT_TRUE(SendEmail(QStringLiteral("a@refused.example"), QStringLiteral("second"), QStringLiteral("2")));
    const auto results = Results(recorder, 2);
    ASSERT_EQ(results.size(), 2);
    QStringList kinds{results.at(0).value(0).toString(), results.at(1).value(0).toString()};
    kinds.sort();
    EXPECT_EQ(kinds, (QStringList{QStringLiteral("ServerError"), QStringLiteral("Success")}));
    EXPECT_EQ(LogRows(), 2);
}

TEST_F(EmailTest, ReadinessFailuresAreToldOnceAndSendNothing)
{
    auto settings = std::make_shared<SMTPSettings>();
    settings->AllowLumoMail = false;
    settings->FromAddress = QStringLiteral("me@home.example");
    events::EmailSupport::SetMailer(settings);
    EXPECT_FALSE(SendEmail(QStringLiteral("a@to.example"), QStringLiteral("s"), QStringLiteral("b")));
    EXPECT_EQ(userMessages, QStringList{QStringLiteral("Error: SMTP Server Address undefined!")});
    settings->Server = QStringLiteral("127.0.0.1");
    EXPECT_FALSE(SendEmail(QStringLiteral("a@to.example"), QStringLiteral("s"), QStringLiteral("b")));
    EXPECT_EQ(userMessages.last(), QStringLiteral("Error: SMTP Server Port undefined!"));
    EXPECT_EQ(LogRows(), 0);
    EXPECT_TRUE(recorder.names.isEmpty());
}

TEST_F(EmailTest, RelayPostsASignedFormAndSpendsTheAllowance)
{
    test::LocalHttpServer relay(true);
    QByteArray received;
    std::map<std::string, std::string> fields;
    int status = 200;
    std::string reply;
    relay.Server().Post("/email/v0/mailer.php", [&](const httplib::Request& request, httplib::Response& response) {
        for (const auto& [name, file] : request.files)
            fields[name] = file.content;
        response.status = status;
        response.set_content(reply, "text/plain");
    });
    relay.Start();
    core::CURLConnection::SetCertificateAuthorityFile(relay.CaFile());
    events::EmailSupport::SetRelayAddress(relay.BaseUrl() + QStringLiteral("/email/v0/mailer.php"));
    auto settings = std::make_shared<SMTPSettings>();
    settings->FromAddress = QStringLiteral("me@home.example");
    settings->SetRemainingLumoMails(6);
    settings->LastLumoMailDate = QDateTime::currentDateTime();
    events::EmailSupport::SetMailer(settings);

    QList<MailAttachment> attachments{{QStringLiteral("a.csv"), QStringLiteral("text/csv"), QStringLiteral("base64"), "1,2", {}},
                                      {QStringLiteral("b.bin"), QStringLiteral("application/octet-stream"),
                                       QStringLiteral("base64"), QByteArray("\x00\x01", 2), {}}};
    ASSERT_TRUE(SendEmail(QStringLiteral("a@to.example"), QStringLiteral("Zähler"), QStringLiteral("x\ny"), &attachments));
    ASSERT_EQ(Results(recorder).value(0), QVariantList{QStringLiteral("Success")});
    EXPECT_EQ(userMessages.size(), 1);  // the low-allowance warning at 5
    EXPECT_TRUE(userMessages.value(0).startsWith(QStringLiteral("LumoMail Warning")));
    const QByteArray json = QByteArray::fromBase64(QByteArray::fromStdString(fields["message"]));
    const QString hash = QString::fromStdString(fields["hash"]);
    EXPECT_EQ(hash, events::MailRelay::Sha256Hex(json));
    EXPECT_EQ(QString::fromStdString(fields["signature"]),
              events::MailRelay::Sha256Hex((hash + events::MailRelay::SigningConstant()).toUtf8()));
    EXPECT_EQ(events::MailRelay::SigningConstant().size(), 36);
    const QJsonObject message = QJsonDocument::fromJson(json).object();
    EXPECT_EQ(message.keys().size(), 8);
    EXPECT_EQ(message.value("subject").toString(), QStringLiteral("Zähler"));
    EXPECT_EQ(message.value("bodyplain").toString(), QStringLiteral("x\r\ny"));
    EXPECT_EQ(message.value("bodyhtml").toString(), QStringLiteral("x<br>y"));
    const QJsonArray files = message.value("attachments").toArray();
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(files.at(1).toObject().value("name").toString(), QStringLiteral("b.bin"));
    EXPECT_EQ(QByteArray::fromBase64(files.at(1).toObject().value("data").toString().toLatin1()), QByteArray("\x00\x01", 2));
    lumo::test::WaitForSavedRows();
    auto row = db->SQLSelect(QStringLiteral("SELECT RemainingLumoMail, LastLumoMailSent FROM SMTPSettings WHERE Id = 1"));
    EXPECT_EQ(row->IntegerValue(QStringLiteral("RemainingLumoMail")), 5);
    EXPECT_FALSE(row->StringValue(QStringLiteral("LastLumoMailSent")).isEmpty());

    struct Reply {
        int status;
        std::string body;
        QVariantList expected;
    };
    const Reply replies[] = {
        {200, "OK", {QStringLiteral("Error"), QStringLiteral("OK")}},
        {500, "", {QStringLiteral("Error"), QStringLiteral("HTTP status 500")}},
        {200, "line one\r\nline two", {QStringLiteral("Error"), QStringLiteral("line oneline two")}},
    };
    for (const Reply& r : replies) {
        status = r.status;
        reply = r.body;
        test::NotificationRecorder results({Names::Notification_EmailSupport_SendEnd});
        ASSERT_TRUE(SendEmail(QStringLiteral("a@to.example"), QStringLiteral("s"), QStringLiteral("b")));
        ASSERT_TRUE(test::WaitUntil([&] { return !results.names.isEmpty(); }));
        EXPECT_EQ(results.data.at(0), r.expected);
    }
    EXPECT_EQ(settings->RemainingLumoMails(), 2);  // a refused relay mail is spent all the same
    EXPECT_EQ(userMessages.size(), 1);
}

// The relay's form as one whole text, as the relay reads it: the message JSON of the JSON
// library's object (Base64 of each attachment's data inside it), its Base64, its hash and the
// signature.
core::FormFields WholeRelayForm(const events::MailMessage& message)
{
    nlohmann::ordered_json attachments = nlohmann::ordered_json::array();
    for (const MailAttachment& attachment : message.attachments) {
        nlohmann::ordered_json item = nlohmann::ordered_json::object();
        item["encoding"] = attachment.encoding.toStdString();
        item["data"] = attachment.data.toBase64().toStdString();
        item["name"] = attachment.name.toStdString();
        item["type"] = attachment.mimeType.toStdString();
        attachments.push_back(item);
    }
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["attachments"] = attachments;
    json["bcc"] = message.BccText().toStdString();
    json["bodyhtml"] = message.htmlBody.toStdString();
    json["bodyplain"] = message.plainBody.toStdString();
    json["cc"] = message.CcText().toStdString();
    json["from"] = message.from.toStdString();
    json["subject"] = message.subject.toStdString();
    json["to"] = message.ToText().toStdString();
    const QByteArray text = QByteArray::fromStdString(json.dump());
    const QString hash = events::MailRelay::Sha256Hex(text);
    return {{QStringLiteral("message"), QString::fromLatin1(text.toBase64())},
            {QStringLiteral("hash"), hash},
            {QStringLiteral("signature"),
             events::MailRelay::Sha256Hex((hash + events::MailRelay::SigningConstant()).toUtf8())}};
}


// The relay's request, whose message JSON and its Base64 are made as they go out, is on the wire
// byte for byte the request of the whole form as one text (but for the boundary, which every
// request chooses anew): for messages without attachments or with several, texts the JSON
// escapes, and a document of some mebibytes with every byte value; the JSON's length and each
// attachment's at every remainder of Base64's groups of three.
TEST_F(EmailTest, ARelayRequestIsOnTheWireTheWholeFormsRequest)
{
    test::LocalHttpServer relay;
    test::StartRelayAnswering(relay, 200);
    test::WireRecorder wire(relay.Port());
    const QString address = wire.BaseUrl() + QStringLiteral("/email/v0/mailer.php");
    events::EmailSupport::SetRelayAddress(address);
    auto settings = std::make_shared<SMTPSettings>();
    settings->FromAddress = QStringLiteral("me@home.example");
    events::EmailSupport::SetMailer(settings);

    const auto message = [](const QString& subject, QList<MailAttachment> attachments) {
        events::MailMessage m;
        m.from = QStringLiteral("me@home.example");
        m.to = QStringList{QStringLiteral("a@to.example")};
        m.subject = subject;
        m.plainBody = QStringLiteral("Readings\r\n");
        m.htmlBody = QStringLiteral("Readings<br>");
        m.attachments = std::move(attachments);
        return m;
    };
    const auto csv = [](const QString& name, const QByteArray& data) {
        return MailAttachment{name, QStringLiteral("text/csv"), QStringLiteral("base64"), data, {}};
    };
    std::vector<std::pair<std::string, events::MailMessage>> cases;
    for (const char* subject : {"x", "xy", "xyz"}) // the JSON at each remainder of three
        cases.push_back(
            {std::string("no attachment, subject ") + subject, message(QLatin1String(subject), {})});
    events::MailMessage escaped =
        message(QStringLiteral("Z\u00e4hler \"A\" \\ / \t\u0001\u007f \U0001F600"),
                {csv(QStringLiteral("a \"b\".csv"), {}), csv(QStringLiteral("c.csv"), "1"),
                 csv(QStringLiteral("d\\e.csv"), "12")});
    escaped.to << QStringLiteral("b@to.example");
    escaped.cc = QStringList{QStringLiteral("c@to.example")};
    escaped.bcc = QStringList{QStringLiteral("d@to.example")};
    escaped.plainBody = QStringLiteral("line\r\nline \u2028 <b>&amp;</b>");
    escaped.htmlBody = QString();
    cases.push_back({"escapes, empty and short attachments", escaped});
    cases.push_back(
        {"a document of every byte",
         message(QStringLiteral("Report"), {csv(QStringLiteral("big.csv"), test::EveryByteValue(3 * 1024 * 1024 + 1)),
                                            csv(QStringLiteral("small.csv"), test::EveryByteValue(301))})});

    for (const auto& [label, sent] : cases) {
        SCOPED_TRACE(label);
        test::NotificationRecorder results({Names::Notification_EmailSupport_SendEnd});
        ASSERT_TRUE(events::EmailSupport::SendEmail(sent));
        ASSERT_TRUE(test::WaitUntil([&] { return !results.names.isEmpty(); }));
        ASSERT_EQ(results.data.at(0), QVariantList{QStringLiteral("Success")});
        const QByteArray relayRequest = test::WireRecorder::WithoutBoundary(wire.Sent().back());

        core::CURLConnection whole;
        bool ended = false;
        QObject context;
        QObject::connect(&whole, &core::CURLConnection::PageReceived, &context, [&] { ended = true; });
        QObject::connect(&whole, &core::CURLConnection::Error, &context, [&] { ended = true; });
        whole.SetFormData(WholeRelayForm(sent));
        whole.Post(address);
        ASSERT_TRUE(test::WaitUntil([&] { return ended; }));
        const QByteArray wholeRequest = test::WireRecorder::WithoutBoundary(wire.Sent().back());

        EXPECT_GT(relayRequest.size(), 400);
        if (relayRequest != wholeRequest) {
            qsizetype at = 0;
            while (at < relayRequest.size() && at < wholeRequest.size() &&
                   relayRequest[at] == wholeRequest[at])
                ++at;
            ADD_FAILURE() << "the requests part at byte " << at << " of " << relayRequest.size() << " / "
                          << wholeRequest.size() << ":\n"
                          << relayRequest.mid(std::max<qsizetype>(0, at - 80), 160).toStdString()
                          << "\n----\n"
                          << wholeRequest.mid(std::max<qsizetype>(0, at - 80), 160).toStdString();
        }
    }
}

// A relay post that fails ends its send with its failure, once, within the relay's time-out; a
// mail whose request never reached the relay (no name, refused, a certificate not trusted) is
// given back to the allowance, one the relay may have seen (no answer, an error status) is not.
TEST_F(EmailTest, AFailedRelayPostEndsTheSendWithItsFailureAndCountsOnlyWhatWent)
{
    test::LocalHttpServer trusted(true);
    const QString unavailable = test::StartRelayAnswering(trusted, 503);
    test::LocalHttpServer untrusted(true);  // its certificate is not in the CA file used
    untrusted.Server().Post("/email/v0/mailer.php", [](const httplib::Request&, httplib::Response&) {});
    untrusted.Start();
    test::SilentServer silent;
    const int closedPort = test::ClosedLocalPort();
    ASSERT_GT(closedPort, 0);
    const QString path = QStringLiteral("/email/v0/mailer.php");
    const struct {
        const char* label;
        QString address;
        QString caFile;
        QVariantList expected;
        qint64 remaining;
        int timeoutMs = 20000;  // the relay's time-out: long where the failure must come first
    } cases[] = {
        {"refused", QStringLiteral("https://127.0.0.1:%1").arg(closedPort) + path, trusted.CaFile(),
         {QStringLiteral("Error"), QVariant::fromValue<qint64>(7)}, 50},
        {"no name", QStringLiteral("https://relay.invalid") + path, trusted.CaFile(),
         {QStringLiteral("Error"), QVariant::fromValue<qint64>(6)}, 50},
        {"certificate not trusted", untrusted.BaseUrl() + path, trusted.CaFile(),
         {QStringLiteral("Error"), QVariant::fromValue<qint64>(60)}, 50},
        {"error status", unavailable, trusted.CaFile(),
         {QStringLiteral("Error"), QStringLiteral("HTTP status 503")}, 49},
        {"no answer", QStringLiteral("https://127.0.0.1:%1").arg(silent.Port()) + path, trusted.CaFile(),
         {QStringLiteral("Timeout"), QStringLiteral("127.0.0.1:%1").arg(silent.Port())}, 49, 300},
    };
    auto settings = std::make_shared<SMTPSettings>();
    settings->FromAddress = QStringLiteral("me@home.example");
    // The last relay mail went a minute ago (a month's first minute counts as the month before).
    const QDateTime lastSent = QDateTime::currentDateTime().addSecs(-60);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        events::EmailSupport::SetRelayTimeout(c.timeoutMs);
        core::CURLConnection::SetCertificateAuthorityFile(c.caFile);
        events::EmailSupport::SetRelayAddress(c.address);
        settings->SetRemainingLumoMails(50);
        settings->LastLumoMailDate = lastSent;
        events::EmailSupport::SetMailer(settings);  // row 1: 50 left, the relay allowed
        test::NotificationRecorder results({Names::Notification_EmailSupport_SendBegin,
                                            Names::Notification_EmailSupport_SendEnd});
        ASSERT_TRUE(SendEmail(QStringLiteral("a@to.example"), QStringLiteral("s"), QStringLiteral("b")));
        EXPECT_EQ(settings->RemainingLumoMails(), 49);  // spent as the post starts
        const QString end = Names::Notification_EmailSupport_SendEnd;
        ASSERT_TRUE(test::WaitUntil([&] { return results.Count(end) > 0; }));
        EXPECT_TRUE(test::StaysFalse([&] { return results.Count(end) > 1; }, 300));  // room for a second, wrong end
        EXPECT_EQ(results.DataOf(end), QList<QVariantList>{c.expected});
        EXPECT_EQ(results.Count(Names::Notification_EmailSupport_SendBegin), 1);
        EXPECT_EQ(settings->RemainingLumoMails(), c.remaining);
        lumo::test::WaitForSavedRows();
        auto row = db->SQLSelect(QStringLiteral("SELECT RemainingLumoMail FROM SMTPSettings WHERE Id = 1"));
        ASSERT_TRUE(row);
        EXPECT_EQ(row->IntegerValue(QStringLiteral("RemainingLumoMail")), c.remaining);
        // A mail that never left the computer is no relay mail sent.
        ASSERT_TRUE(settings->LastLumoMailDate);
        EXPECT_EQ(*settings->LastLumoMailDate == lastSent, c.remaining == 50)
            << settings->LastLumoMailDate->toString(Qt::ISODateWithMs).toStdString();
    }
}

// A secret store that notes the threads its reads come from.
class ThreadNotingStore final : public platform::SecretStore {
public:
    bool Write(const QString& key, const QString& secret, QString* error) override { return mInner.Write(key, secret, error); }
    std::optional<QString> Read(const QString& key, QString* error) override
    {
        {
            std::lock_guard lock(mMutex);
            mReads.push_back({key, QThread::currentThread() == QCoreApplication::instance()->thread()});
        }
        return mInner.Read(key, error);
    }
    bool Remove(const QString& key, QString* error) override { return mInner.Remove(key, error); }
    // The keys read on the main thread.
    QStringList ReadOnMain()
    {
        std::lock_guard lock(mMutex);
        QStringList keys;
        for (const auto& [key, main] : mReads)
            if (main)
                keys << key;
        return keys;
    }
    int Reads(const QString& key)
    {
        std::lock_guard lock(mMutex);
        return int(std::count_if(mReads.begin(), mReads.end(), [&](const auto& read) { return read.first == key; }));
    }

private:
    platform::MemorySecretStore mInner;
    std::mutex mMutex;
    std::vector<std::pair<QString, bool>> mReads;
};

// The relay's signing constant, kept in the keychain, is read beside the window for a mail sent
// from the window's thread (the keychain may keep its caller waiting on its prompt).
TEST_F(EmailTest, TheSigningConstantIsNotReadOnTheWindowsThread)
{
    test::LocalHttpServer relay(true);
    const QString address = test::StartRelayAnswering(relay, 200);
    core::CURLConnection::SetCertificateAuthorityFile(relay.CaFile());
    events::EmailSupport::SetRelayAddress(address);
    auto settings = std::make_shared<SMTPSettings>();
    settings->FromAddress = QStringLiteral("me@home.example");
    events::EmailSupport::SetMailer(settings);
    auto store = std::make_shared<ThreadNotingStore>();
    platform::InstallSecretStore(store);
    test::NotificationRecorder results({Names::Notification_EmailSupport_SendEnd});
    ASSERT_TRUE(SendEmail(QStringLiteral("a@to.example"), QStringLiteral("s"), QStringLiteral("b")));
    ASSERT_TRUE(test::WaitUntil([&] { return !results.names.isEmpty(); }));
    EXPECT_EQ(results.data.at(0).value(0).toString(), QStringLiteral("Success"));
    EXPECT_EQ(store->Reads(events::MailRelay::SigningConstantKey()), 1);
    EXPECT_FALSE(store->ReadOnMain().contains(events::MailRelay::SigningConstantKey()));
}

// A relay that takes the connection and says nothing: once the send has ended in its time-out,
// the program lets the connection go within the transfer's own limit (2 s here), rather than
// keeping a worker and a socket waiting on the relay.
TEST_F(EmailTest, ASilentRelaysConnectionIsClosedSoonAfterTheTimeOut)
{
    QTcpServer relay;
    ASSERT_TRUE(relay.listen(QHostAddress::LocalHost));
    QPointer<QTcpSocket> accepted;
    bool closed = false;
    QObject::connect(&relay, &QTcpServer::newConnection, &relay, [&] {
        accepted = relay.nextPendingConnection();
        QObject::connect(accepted, &QTcpSocket::disconnected, &relay, [&] { closed = true; });
    });
    events::EmailSupport::SetRelayTimeout(300);
    events::EmailSupport::SetRelayAddress(QStringLiteral("https://127.0.0.1:%1/email/v0/mailer.php").arg(relay.serverPort()));
    auto settings = std::make_shared<SMTPSettings>();
    settings->FromAddress = QStringLiteral("me@home.example");
    events::EmailSupport::SetMailer(settings);
    test::NotificationRecorder results({Names::Notification_EmailSupport_SendEnd});
    ASSERT_TRUE(SendEmail(QStringLiteral("a@to.example"), QStringLiteral("s"), QStringLiteral("b")));
    ASSERT_TRUE(test::WaitUntil([&] { return !results.names.isEmpty(); }));
    EXPECT_EQ(results.data.at(0).value(0).toString(), QStringLiteral("Timeout"));
    ASSERT_TRUE(accepted) << "the relay was never reached";
    EXPECT_TRUE(test::WaitUntil([&] { return closed; })) << "the connection stays open after the time-out";
}

// A relay send that has ended before its time-out (the relay answered) leaves nothing of the
// time-out running: when the sender is told, its connection (still there until the event loop
// deletes it) has no timer running that would wake the program for a send that is over.
TEST_F(EmailTest, ARelaySendThatEndedLeavesNoTimeOutRunning)
{
    test::LocalHttpServer relay(true);
    const QString address = test::StartRelayAnswering(relay, 200);
    core::CURLConnection::SetCertificateAuthorityFile(relay.CaFile());
    events::EmailSupport::SetRelayAddress(address);
    events::EmailSupport::SetRelayTimeout(600000);  // far past the send's own end
    auto settings = std::make_shared<SMTPSettings>();
    settings->FromAddress = QStringLiteral("me@home.example");
    events::EmailSupport::SetMailer(settings);
    std::optional<QString> failure;
    int running = 0;  // the relay connections' timers running as the sender is told
    ASSERT_TRUE(events::EmailSupport::SendEmailAndTell(
        QStringLiteral("a@to.example"), QStringLiteral("s"), QStringLiteral("b"), [&](const QString& told) {
            failure = told;
            for (const auto* connection :
                 QCoreApplication::instance()->findChildren<core::WebConnection*>(Qt::FindDirectChildrenOnly))
                for (const auto* timer : connection->findChildren<QTimer*>())
                    running += timer->isActive() ? 1 : 0;
        }));
    ASSERT_TRUE(test::WaitUntil([&] { return failure.has_value(); }));
    EXPECT_EQ(*failure, QString());
    EXPECT_EQ(running, 0) << "the relay's time-out still runs after the send has ended";
}

TEST_F(EmailTest, AnEmptyAllowanceGoesToTheSmtpServer)
{
    test::LocalSmtpServer server(QStringLiteral("plain"));
    auto settings = test::UseLocalSmtpServer(server.Port(), -1);
    settings->AllowLumoMail = true;
    settings->SetRemainingLumoMails(0);
    settings->LastLumoMailDate = QDateTime::currentDateTime();
    ASSERT_TRUE(SendEmail(QStringLiteral("a@to.example"), QStringLiteral("s"), QStringLiteral("b")));
    EXPECT_EQ(Results(recorder).value(0).value(0).toString(), QStringLiteral("Success"));
    // The notice that the allowance is used up comes before the send starts.
    EXPECT_EQ(recorder.names.join(QLatin1Char(' ')),
              QStringList({Names::Notification_EmailSupport_LumoMailEmpty, Names::Notification_EmailSupport_SendBegin,
                           Names::Notification_EmailSupport_SendEnd})
                  .join(QLatin1Char(' ')));
    EXPECT_EQ(server.Messages().size(), 1);
}

TEST_F(EmailTest, LogAndLegacyReportRowsRoundTrip)
{
    events::SMTPLog log;
    log.Message = QStringLiteral("hello");
    log.Date = QDateTime(QDate(2024, 3, 1), QTime(10, 0, 0));
    db->SavePersistentObject(&log);
    EXPECT_GT(log.PersistentObjectInterface_Id(), 0);
    auto row = db->SQLSelect(QStringLiteral("SELECT * FROM SMTPLog WHERE Id = ?"), {log.PersistentObjectInterface_Id()});
    events::SMTPLog back;
    back.FromRecordSet(*row);
    EXPECT_EQ(back.Message, QStringLiteral("hello"));
    EXPECT_EQ(back.Date, log.Date);
    EXPECT_EQ(back.MeterId(), 0);

    events::SMTPReport report(7);
    report.Email()->AddRecipients(QStringLiteral("a@x.example, b@x.example"));
    db->SavePersistentObject(&report);
    row = db->SQLSelect(QStringLiteral("SELECT * FROM SMTPReport WHERE Id = ?"), {report.PersistentObjectInterface_Id()});
    ASSERT_TRUE(row);
    EXPECT_EQ(row->StringValue(QStringLiteral("ToAddress")), QStringLiteral("a@x.example, b@x.example"));
    EXPECT_EQ(row->StringValue(QStringLiteral("Subject")), QStringLiteral("Test message from Vantrel Lumo"));
    events::SMTPReport read;
    read.FromRecordSet(*row);
    EXPECT_EQ(read.Email()->to, (QStringList{QStringLiteral("a@x.example"), QStringLiteral("b@x.example")}));
    EXPECT_EQ(read.Email()->htmlBody, read.Email()->plainBody);
    EXPECT_EQ(read.Email()->headers.value(0).first, QStringLiteral("X-Mailer"));
    EXPECT_EQ(read.MeterId(), 7);
}

TEST_F(EmailTest, LegacyReportAndLogRowsKeepEveryFieldInItsColumn)
{
    // Every field distinct, so a field written to or read from the wrong column shows.
    events::SMTPReport report(7);
    report.OnDate = QDateTime(QDate(2024, 3, 10), QTime(2, 30, 0));
    report.Frequency = 4;
    report.ToName = QStringLiteral("to name");
    report.Signature = QStringLiteral("signature");
    report.Title = QStringLiteral("title");
    report.IncludeSixMonthData = true;
    report.IncludeLatestMeterData = false;
    report.IncludeLatestMeterDataPartial = true;
    report.AttachAllMeterDataCSV = false;
    report.Email()->plainBody = QStringLiteral("message");
    report.Email()->subject = QStringLiteral("subject");
    report.Email()->AddRecipients(QStringLiteral("a@x.example"));
    db->SavePersistentObject(&report);
    auto row = db->SQLSelect(QStringLiteral("SELECT * FROM SMTPReport WHERE Id = ?"), {report.PersistentObjectInterface_Id()});
    ASSERT_TRUE(row);
    EXPECT_EQ(row->IntegerValue(QStringLiteral("MeterId")), 7);
    EXPECT_EQ(row->StringValue(QStringLiteral("ToAddress")), QStringLiteral("a@x.example"));
    EXPECT_EQ(row->IntegerValue(QStringLiteral("Frequency")), 4);
    EXPECT_EQ(row->StringValue(QStringLiteral("Message")), QStringLiteral("message"));
    EXPECT_EQ(row->StringValue(QStringLiteral("ToName")), QStringLiteral("to name"));
    EXPECT_EQ(row->StringValue(QStringLiteral("Subject")), QStringLiteral("subject"));
    EXPECT_EQ(row->StringValue(QStringLiteral("Signature")), QStringLiteral("signature"));
    EXPECT_EQ(row->StringValue(QStringLiteral("Title")), QStringLiteral("title"));
    EXPECT_TRUE(row->BooleanValue(QStringLiteral("IncludeSixMonthData")));
    EXPECT_FALSE(row->BooleanValue(QStringLiteral("IncludeLatestMeterData")));
    EXPECT_TRUE(row->BooleanValue(QStringLiteral("IncludeLatestMeterDataPartial")));
    EXPECT_FALSE(row->BooleanValue(QStringLiteral("AttachAllMeterDataCSV")));

    events::SMTPReport read;
    read.FromRecordSet(*row);
    EXPECT_EQ(read.OnDate, report.OnDate);
    EXPECT_EQ(read.Frequency, 4);
    EXPECT_EQ(read.ToName, QStringLiteral("to name"));
    EXPECT_EQ(read.Signature, QStringLiteral("signature"));
    EXPECT_EQ(read.Title, QStringLiteral("title"));
    EXPECT_EQ(read.Email()->subject, QStringLiteral("subject"));
    EXPECT_EQ(read.Email()->plainBody, QStringLiteral("message"));
    EXPECT_EQ(read.Email()->htmlBody, QStringLiteral("message"));
    const bool flags[] = {read.IncludeSixMonthData, read.IncludeLatestMeterData, read.IncludeLatestMeterDataPartial,
                          read.AttachAllMeterDataCSV};
    EXPECT_EQ(std::vector<bool>(std::begin(flags), std::end(flags)), (std::vector<bool>{true, false, true, false}));

    // An update writes every column but Id and MeterId.
    read.Title = QStringLiteral("title 2");
    read.IncludeLatestMeterData = true;
    read.Email()->AddRecipients(QStringLiteral("b@x.example"));
    db->SavePersistentObject(&read);
    row = db->SQLSelect(QStringLiteral("SELECT * FROM SMTPReport WHERE Id = ?"), {report.PersistentObjectInterface_Id()});
    EXPECT_EQ(row->StringValue(QStringLiteral("Title")), QStringLiteral("title 2"));
    EXPECT_TRUE(row->BooleanValue(QStringLiteral("IncludeLatestMeterData")));
    EXPECT_EQ(row->StringValue(QStringLiteral("ToAddress")), QStringLiteral("a@x.example, b@x.example"));
    EXPECT_EQ(row->StringValue(QStringLiteral("Signature")), QStringLiteral("signature"));

    // A log row's update keeps its meter; a NULL date reads back as none.
    events::SMTPLog log;
    log.Message = QStringLiteral("first");
    log.Date = QDateTime(QDate(2024, 3, 1), QTime(10, 0, 0));
    db->SavePersistentObject(&log);
    log.SetMeterId(9);
    log.Message = QStringLiteral("second");
    log.Date.reset();
    db->SavePersistentObject(&log);
    row = db->SQLSelect(QStringLiteral("SELECT * FROM SMTPLog WHERE Id = ?"), {log.PersistentObjectInterface_Id()});
    events::SMTPLog back;
    back.FromRecordSet(*row);
    EXPECT_EQ(back.MeterId(), 0);
    EXPECT_EQ(back.Message, QStringLiteral("second"));
    EXPECT_FALSE(back.Date);
}

TEST(SixMonthDataTextTest, TenBlocksOfSixMonthsWithoutAFinalLineEnd)
{
    // Every figure is distinct: block b (1..10), month m (1..6) holds b * 100 + m, so a field or a
    // month written in the wrong place shows.
    meters::SixMonthData data(350012345);
    const char* names[] = {"July", "June", "May", "April", "March", "February"};
    const char* labels[] = {"Total kWh",   "TOU 1",         "TOU 2",         "TOU 3",         "TOU 4",
                            "Reverse kWh", "Reverse TOU 1", "Reverse TOU 2", "Reverse TOU 3", "Reverse TOU 4"};
    const auto months = data.Months();
    for (int m = 0; m < 6; ++m) {
        meters::MonthData& month = **months[size_t(m)];
        month.Name = QString::fromLatin1(names[m]);
        double* fields[] = {&month.KilowattHourTotal,        &month.KilowattTOU1, &month.KilowattTOU2,
                            &month.KilowattTOU3,             &month.KilowattTOU4, &month.ReverseKilowattHourTotal,
                            &month.ReverseTOU1,              &month.ReverseTOU2,  &month.ReverseTOU3,
                            &month.ReverseTOU4};
        for (int b = 0; b < 10; ++b)
            *fields[b] = (b + 1) * 100 + (m + 1) + 0.25;
    }
    QStringList expected;
    for (int b = 0; b < 10; ++b) {
        if (b > 0)
            expected << QString();
        expected << QString::fromLatin1(labels[b]);
        for (int m = 0; m < 6; ++m)
            expected << QStringLiteral("%1:%2.25").arg(QString::fromLatin1(names[m])).arg((b + 1) * 100 + (m + 1));
    }
    ASSERT_EQ(expected.size(), 79);
    EXPECT_EQ(SMTPSettings::SixMonthDataToString(data, QStringLiteral("0.00")), expected.join(QLatin1Char('\n')));
    // No format: the plain number text.
    EXPECT_EQ(SMTPSettings::SixMonthDataToString(data, {}).split(QLatin1Char('\n')).at(1), QStringLiteral("July:101.25"));

    // Months never filled by a read have empty names; a missing month keeps its line, empty.
    meters::SixMonthData empty(1);
    empty.ThreeMonthsAgo.reset();
    const QStringList lines = SMTPSettings::SixMonthDataToString(empty, {}).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 79);
    EXPECT_EQ(lines.at(1), QStringLiteral(":0"));
    EXPECT_EQ(lines.at(3), QStringLiteral(":"));
}

}  // namespace

// Without a keychain the password is never written into the database (its scrambling has no key):
// the user is told it is kept only while the program runs, and it goes to the keychain once that
// answers again.
TEST_F(EmailTest, APasswordTheKeychainRefusesIsHeldInMemoryAndWrittenLater)
{
    auto keychain = std::make_shared<platform::MemorySecretStore>();
    auto store = std::make_shared<platform::RetryingSecretStore>(keychain);
    platform::InstallSecretStore(store);
    keychain->Refuse(QStringLiteral("No keychain service"));
    auto settings = std::make_shared<SMTPSettings>();
    settings->Server = QStringLiteral("mail.example");
    settings->Password = QStringLiteral("s3cret");
    events::EmailSupport::SetMailer(settings);
    test::WaitUntil([&] { return !userMessages.isEmpty(); });
    ASSERT_EQ(userMessages.size(), 1);
    EXPECT_TRUE(userMessages[0].startsWith("The password or key was not stored in the keychain.: "
                                           "No keychain service"))
        << userMessages[0].toStdString();
    EXPECT_TRUE(userMessages[0].contains("only while it runs"));
    lumo::test::WaitForSavedRows();
    auto row = db->SQLSelect(QStringLiteral("SELECT Password FROM SMTPSettings WHERE Id = 1"));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->StringValue(QStringLiteral("Password")), QString());
    events::EmailSupport::SetMailer(nullptr);
    EXPECT_EQ(events::EmailSupport::Mailer()->Password, QStringLiteral("s3cret")) << "held while the program runs";

    keychain->Refuse(QString());
    EXPECT_EQ(store->RetryPending(), 0);
    EXPECT_EQ(keychain->Read(SMTPSettings::PasswordSecretKey()), QStringLiteral("s3cret"));

    // An older row's password stays in its row, as it was, until the keychain has it.
    platform::Secrets().Remove(SMTPSettings::PasswordSecretKey());
    db->SQLExecute(QStringLiteral("UPDATE SMTPSettings SET Password = ? WHERE Id = 1"),
                   {SMTPSettings::ObfuscatePassword(QStringLiteral("older"))});
    keychain->Refuse(QStringLiteral("No keychain service"));
    userMessages.clear();
    events::EmailSupport::SetMailer(nullptr);
    auto loaded = events::EmailSupport::Mailer();
    EXPECT_EQ(loaded->Password, QStringLiteral("older"));
    auto copy = std::make_shared<SMTPSettings>();
    loaded->CopyTo(*copy);
    events::EmailSupport::SetMailer(copy);
    lumo::test::WaitForSavedRows();
    row = db->SQLSelect(QStringLiteral("SELECT Password FROM SMTPSettings WHERE Id = 1"));
    EXPECT_EQ(row->StringValue(QStringLiteral("Password")), SMTPSettings::ObfuscatePassword(QStringLiteral("older")));
    test::WaitUntil([&] { return !userMessages.isEmpty(); });
    ASSERT_GE(userMessages.size(), 1);
    EXPECT_TRUE(userMessages[0].startsWith("The e-mail password could not be moved to the keychain"));
}

// The keychain writes its file to the disk at each change: a save whose row holds no copy of the
// password leaves it to the store without waiting, and a refusal is told once the store answers.
TEST_F(EmailTest, ThePasswordGoesToTheKeychainWithoutTheWindowWaitingForIt)
{
    auto store = std::make_shared<lumo::test::AnsweringLaterSecretStore>();
    platform::InstallSecretStore(store);
    auto settings = std::make_shared<SMTPSettings>();
    settings->Server = QStringLiteral("mail.example");
    settings->Password = QStringLiteral("s3cret");
    events::EmailSupport::SetMailer(settings);
    EXPECT_EQ(store->Waited, QStringList());
    ASSERT_EQ(store->Held.size(), 1u);
    EXPECT_EQ(store->Held[0].key, SMTPSettings::PasswordSecretKey());
    EXPECT_EQ(store->Held[0].secret, QStringLiteral("s3cret"));
    store->AnswerHeld(true);
    EXPECT_EQ(store->Inner.Read(SMTPSettings::PasswordSecretKey()), QStringLiteral("s3cret"));

    auto changed = events::EmailSupport::MailerCopy();
    changed->Password.clear();
    events::EmailSupport::SetMailer(changed);
    ASSERT_EQ(store->Held.size(), 1u);
    EXPECT_EQ(store->Held[0].secret, std::nullopt) << "no password: the store keeps none";
    store->AnswerHeld(false, QStringLiteral("The keychain is locked"));
    ASSERT_TRUE(test::WaitUntil([&] { return !userMessages.isEmpty(); }));
    EXPECT_TRUE(userMessages[0].startsWith("The password or key was not stored in the keychain.: "
                                           "The keychain is locked"))
        << userMessages[0].toStdString();
    EXPECT_EQ(store->Waited, QStringList());
    lumo::test::WaitForSavedRows();
}

// Sends from several threads at once (the report worker and the main thread's triggers) spend the
// relay allowance exactly once each, in memory and in the stored row.
namespace {

// A clock at which the first two callers from different threads meet: each waits for the other
// before it gets the time. Once a caller has waited in vain (the other is held elsewhere, behind
// a lock), nobody waits any more.
class MeetingClock final : public core::Clock {
public:
    QDateTime Now() const override
    {
        std::unique_lock lock(mMutex);
        if (mGaveUp)
            return mNow;
        const int meeting = mMeetings;
        if (++mArrived == 2) {
            mArrived = 0;
            ++mMeetings;
            mMet.notify_all();
        } else if (!mMet.wait_for(lock, std::chrono::milliseconds(250), [&] { return mMeetings != meeting; })) {
            mGaveUp = true;
            mArrived = 0;
        }
        return mNow;
    }
    qint64 MonotonicMicroseconds() const override { return 0; }

private:
    const QDateTime mNow = QDateTime::currentDateTimeUtc();
    mutable std::mutex mMutex;
    mutable std::condition_variable mMet;
    mutable int mArrived = 0;
    mutable int mMeetings = 0;
    mutable bool mGaveUp = false;
};

// Relay sends that end at once, from settings with 50 relay mails left this month.
std::shared_ptr<SMTPSettings> UseRelayWithFiftyLeft()
{
    events::EmailSupport::SetRelayAddress({});
    auto settings = std::make_shared<SMTPSettings>();
    settings->FromAddress = QStringLiteral("me@home.example");
    settings->SetRemainingLumoMails(50);
    settings->LastLumoMailDate = QDateTime::currentDateTime();
    events::EmailSupport::SetMailer(settings);
    return settings;
}

// Sends `each` messages from each of `threads` threads at once; how many were accepted.
int SendFromThreads(int threads, int each)
{
    std::atomic<int> accepted{0};
    std::vector<std::thread> senders;
    for (int t = 0; t < threads; ++t)
        senders.emplace_back([&accepted, each] {
            for (int i = 0; i < each; ++i)
                if (SendEmail(QStringLiteral("a@to.example"), QStringLiteral("s"), QStringLiteral("b")))
                    ++accepted;
        });
    for (auto& sender : senders)
        sender.join();
    return accepted.load();
}

}  // namespace

// Two senders at once: the clock makes each wait for the other inside the spending of the
// allowance (between reading it and writing it back less one), so two senders that could spend
// at the same time read the same allowance and one mail would go unpaid. The settings lock keeps
// the second out until the first has written.
TEST_F(EmailTest, TwoSendersThatMeetInsideTheSpendingStillSpendTwice)
{
    const auto settings = UseRelayWithFiftyLeft();
    MeetingClock clock;  // from here on only the senders ask the time
    SMTPSettings::SetClock(&clock);
    const int accepted = SendFromThreads(2, 1);
    SMTPSettings::SetClock(nullptr);
    EXPECT_EQ(accepted, 2);
    EXPECT_EQ(settings->RemainingLumoMails(), 48);
    lumo::test::WaitForSavedRows();
    auto row = db->SQLSelect(QStringLiteral("SELECT RemainingLumoMail FROM SMTPSettings WHERE Id = 1"));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->IntegerValue(QStringLiteral("RemainingLumoMail")), 48);
}

TEST_F(EmailTest, SendsFromSeveralThreadsSpendTheAllowanceExactlyOnceEach)
{
    const auto settings = UseRelayWithFiftyLeft();
    EXPECT_EQ(SendFromThreads(4, 10), 40);
    EXPECT_EQ(settings->RemainingLumoMails(), 10);
    lumo::test::WaitForSavedRows();
    auto row = db->SQLSelect(QStringLiteral("SELECT RemainingLumoMail FROM SMTPSettings WHERE Id = 1"));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->IntegerValue(QStringLiteral("RemainingLumoMail")), 10);
}
