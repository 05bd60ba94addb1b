#include "ui/tools/diagnostics/FormData.h"
#include "ui/tools/diagnostics/WindowDiagnosticInformation.h"
#include "ui/tools/diagnostics/WindowDiagnosticUploadProgress.h"

#include "FolderCatcher.h"
#include "core/http/CURLConnection.h"
#include "storage/LumoDatabase.h"
#include "storage/StorageWorkers.h"
#include "support/LocalHttpServer.h"
#include "support/ScriptedDialogService.h"
#include "support/TestApplication.h"
#include "support/TestEnvironment.h"
#include "ui/controls/CrossPlatformControls.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QTest>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include <nlohmann/json.hpp>
#include <sqlcipher/sqlite3.h>
#include <zlib.h>

#include <atomic>
#include <mutex>

#include <gtest/gtest.h>

namespace lumo::ui::tools {
namespace {

QByteArray Gunzip(const QByteArray& data)
{
    z_stream stream{};
    if (inflateInit2(&stream, 15 + 16) != Z_OK)
        return {};
    QByteArray out;
    char buffer[65536];
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(data.size());
    int rc = Z_OK;
    do {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        rc = inflate(&stream, Z_NO_FLUSH);
        out.append(buffer, qsizetype(sizeof buffer - stream.avail_out));
    } while (rc == Z_OK);
    inflateEnd(&stream);
    return rc == Z_STREAM_END ? out : QByteArray();
}

TEST(FormData, RendersPartsAndDropsOnlyTrueDuplicates)
{
    FormData empty;
    const QByteArray b = empty.Boundary().toLatin1();
    EXPECT_EQ(empty.StringValue(), "--" + b + "\r\n\r\n--" + b + "--");
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-zA-Z]{20}$")).match(empty.Boundary()).hasMatch());
    EXPECT_NE(FormData().Boundary(), empty.Boundary());

    FormData form;
    const QByteArray f = form.Boundary().toLatin1();
    form.Append(QStringLiteral("version"), QStringLiteral("2"));
    EXPECT_EQ(form.StringValue(), "--" + f + "\r\nContent-Disposition: form-data; name=\"version\"\r\n\r\n2\r\n--" + f + "--");
    form.Append(QStringLiteral("version"), QStringLiteral("2"));  // same key and content: dropped
    form.Append(QStringLiteral("version"), QStringLiteral("3"));  // same key, other content: kept
    ASSERT_EQ(form.Values().size(), 2u);
    EXPECT_EQ(form.Values()[1].Value(), "3");

    QImage picture(4, 3, QImage::Format_RGB32);
    picture.fill(Qt::red);
    form.Append(QStringLiteral("screenshot0"), picture);
    const FormDataValue& part = form.Values().back();
    EXPECT_EQ(part.FileName(), QStringLiteral("Picture.png"));
    EXPECT_TRUE(part.StringValue().startsWith("Content-Disposition: form-data; name=\"screenshot0\"; "
                                              "filename=\"Picture.png\"\r\nContent-Type: image/png\r\n\r\n\x89PNG"));
    QImage back;
    ASSERT_TRUE(back.loadFromData(part.Value(), "PNG"));
    EXPECT_EQ(back.size(), QSize(4, 3));

    // A file already compressed is compressed once more and named twice over.
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("log.gz"));
    QFile out(log);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("line one\nline two\n");
    out.close();
    form.AppendFile(QStringLiteral("log"), log);
    EXPECT_EQ(form.Values().back().FileName(), QStringLiteral("log.gz.gz"));
    EXPECT_EQ(form.Values().back().ContentType(), QStringLiteral("application/x-gzip"));
    EXPECT_EQ(Gunzip(form.Values().back().Value()), "line one\nline two\n");
    // An unreadable file adds nothing.
    EXPECT_THROW(form.AppendFile(QStringLiteral("gone"), dir.filePath(QStringLiteral("absent"))), core::RuntimeException);
    EXPECT_EQ(form.Values().size(), 4u);
}

TEST(DiagnosticUpload, ByteCountsScalingAndTheProgressBar)
{
    const std::pair<quint64, const char*> sizes[] = {
        {0, "0 bytes"},       {1023, "1023 bytes"},       {1024, "1 KB"},          {1600, "2 KB"},
        {1048575, "1024 KB"}, {1048576, "1.00 MB"},        {1073741824, "1.00 GB"}, {5368709120, "5.00 GB"}};
    for (const auto& [bytes, text] : sizes)
        EXPECT_EQ(WindowDiagnosticInformation::BytesAsString(bytes), QString::fromLatin1(text)) << bytes;

    test::TestApplication app;
    QImage retina(2880, 1800, QImage::Format_RGB32);
    EXPECT_EQ(WindowDiagnosticInformation::ScaleCapture(retina, 2.0).size(), QSize(1440, 900));
    QImage odd(1000, 600, QImage::Format_RGB32);
    EXPECT_EQ(WindowDiagnosticInformation::ScaleCapture(odd, 1.5).size(), QSize(666, 400));
    EXPECT_EQ(WindowDiagnosticInformation::ScaleCapture(odd, 1.0).size(), QSize(1000, 600));

    QWidget parent;
    WindowDiagnosticUploadProgress sheet(&parent);
    EXPECT_EQ(sheet.Status(), QStringLiteral("Connecting..."));
    sheet.SetBytesTransferred(50);  // no total yet: no fraction
    EXPECT_EQ(sheet.ProgressBar1->maximum(), 0);
    sheet.SetTotalBytes(200);
    EXPECT_EQ(sheet.ProgressBar1->maximum(), 100);
    EXPECT_EQ(sheet.ProgressBar1->value(), 25);
    sheet.SetBytesTransferred(200);
    EXPECT_EQ(sheet.ProgressBar1->value(), 100);
    sheet.SetTotalBytes(0);
    EXPECT_EQ(sheet.ProgressBar1->maximum(), 0);
    EXPECT_EQ(sheet.ProgressBar1->value(), 0);
    int cancelled = 0;
    QObject::connect(&sheet, &WindowDiagnosticUploadProgress::Cancelled, [&] { ++cancelled; });
    sheet.CancelButton->click();
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_EQ(cancelled, 2);
}

// What the local diagnostics service received, as cpp-httplib's multipart parser sees it.
struct Received {
    std::mutex lock;
    std::string contentType;
    std::map<std::string, httplib::MultipartFormData> parts;
    std::atomic<int> count{0};
    std::map<std::string, httplib::MultipartFormData> Parts()
    {
        std::lock_guard<std::mutex> guard(lock);
        return parts;
    }
};

class DiagnosticWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        Database = storage::LumoDatabase::GetInstance(true);
        ASSERT_TRUE(Database->Initialize(QDir::homePath() + QStringLiteral("/Vantrel Metering Database.db")));
        // Secrets a row may hold while the keychain refuses them: none may leave the computer.
        Database->SQLExecute(QStringLiteral(
            "INSERT INTO Meter (Name, Number, Password, ApiKey, WattVisionSecretKey) "
            "VALUES ('Barn', 300000017, 918273645, 'cloudkey-6d2e', 'wattvision-9f1c')"));
        Database->SQLExecute(QStringLiteral(
            "INSERT INTO SMTPSettings (Server, Username, Password) VALUES ('mail.example', 'me', 'smtp-pass-77ab')"));
        ASSERT_FALSE(Database->Error());
        core::CURLConnection::SetCertificateAuthorityFile(Server.CaFile());
        Server.Server().Post("/diagnostics/v0/upload.php", [this](const httplib::Request& request,
                                                                   httplib::Response& response) {
            {
                std::lock_guard<std::mutex> guard(Got.lock);
                Got.contentType = request.get_header_value("Content-Type");
                Got.parts.clear();
                for (const auto& [name, part] : request.files) {
                    EXPECT_EQ(Got.parts.count(name), 0u) << name;
                    Got.parts[name] = part;
                }
            }
            ++Got.count;
            response.status = Status;
            response.set_content("thanks", "text/plain");
        });
        Server.Start();
        WindowDiagnosticInformation::SetUploadURL(Server.BaseUrl() + QStringLiteral("/diagnostics/v0/upload.php"));
    }
    void TearDown() override
    {
        delete Window.data();
        QCoreApplication::processEvents();
        WindowDiagnosticInformation::SetUploadURL({});
        core::CURLConnection::SetCertificateAuthorityFile({});
        storage::StorageWorkers::WaitForIdle();
        Database->Close();
    }
    WindowDiagnosticInformation* Open(const QString& comment)
    {
        Window = WindowDiagnosticInformation::Create(comment);
        QImage one(8, 6, QImage::Format_RGB32);
        one.fill(Qt::blue);
        QImage two(5, 4, QImage::Format_RGB32);
        two.fill(Qt::green);
        Window->SetScreenshots({one, two});
        Window->show();
        return Window;
    }
    void Send(const QString& address)
    {
        Window->TextFieldToAddress->SetText(address);
        test::Dialogs().ExpectMessage(QStringLiteral("This will send your Vantrel Lumo database"));
        Window->PushButtonSend->click();
    }

    test::TestApplication App;
    test::LocalHttpServer Server{true};
    storage::LumoDatabase* Database = nullptr;
    Received Got;
    std::atomic<int> Status{200};
    QPointer<WindowDiagnosticInformation> Window;
};

TEST_F(DiagnosticWindow, SendsTheBundleWithoutSecretsAndClosesOnSuccess)
{
    Open(QStringLiteral("\r\nStep one\rStep two\r\n"));
    Send(QStringLiteral("me@example.com"));
    ASSERT_NE(Window->ProgressSheet(), nullptr);
    EXPECT_TRUE(Window->ProgressSheet()->isVisible());
    test::Dialogs().ExpectMessage(QStringLiteral("Your diagnostic information has been submitted.  We will contact"));
    ASSERT_TRUE(test::WaitUntil([&] { return Window.isNull() || !Window->isVisible(); }, 20000));
    // The live database kept its connection all along.
    EXPECT_TRUE(Database->IsConnected());

    EXPECT_EQ(Got.count, 1);
    auto parts = Got.Parts();
    EXPECT_TRUE(QString::fromStdString(Got.contentType)
                    .contains(QRegularExpression(QStringLiteral("^multipart/form-data; boundary=[0-9A-Za-z]{20}$"))))
        << Got.contentType;
    EXPECT_EQ(parts.size(), 10u);
    EXPECT_EQ(parts["comment"].content, "\nStep one\nStep two\n");
    EXPECT_EQ(parts["email"].content, "me@example.com");
    EXPECT_EQ(parts["version"].content, "2");
    EXPECT_EQ(parts["screenshot_count"].content, "2");
    EXPECT_EQ(parts["screenshot1"].filename, "Picture.png");
    const QString salt = QString::fromStdString(parts["salt"].content);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-HJ-NP-Z]{20}$")).match(salt).hasMatch()) << salt.toStdString();
    EXPECT_EQ(parts["key"].content,
              QCryptographicHash::hash((salt + WindowDiagnosticInformation::kDefaultUploadKey).toUtf8(),
                                       QCryptographicHash::Sha1)
                  .toHex()
                  .toUpper()
                  .toStdString());
    const auto prefs = nlohmann::json::parse(parts["prefsfile"].content);
    EXPECT_TRUE(prefs.is_object());

    // The database part opens as a database with the meter row, and no secret is in any part.
    const auto& userfile = parts["userfile"];
    EXPECT_EQ(userfile.filename, "Vantrel Metering Database.db.gz");
    EXPECT_EQ(userfile.content_type, "application/x-gzip");
    const QByteArray database = Gunzip(QByteArray::fromStdString(userfile.content));
    ASSERT_FALSE(database.isEmpty());
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("sent.db"));
    QFile write(file);
    ASSERT_TRUE(write.open(QIODevice::WriteOnly));
    write.write(database);
    write.close();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT Name, Password IS NULL, ApiKey IS NULL, WattVisionSecretKey IS NULL FROM Meter",
                                 -1, &statement, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)), "Barn");
    EXPECT_EQ(sqlite3_column_int(statement, 1) + sqlite3_column_int(statement, 2) + sqlite3_column_int(statement, 3), 3);
    sqlite3_finalize(statement);
    sqlite3_close(db);
    for (const QByteArray& secret : {QByteArray("cloudkey-6d2e"), QByteArray("wattvision-9f1c"), QByteArray("smtp-pass"),
                                    QByteArray("918273645")}) {
        EXPECT_FALSE(database.contains(secret)) << secret.constData();
        for (const auto& [name, part] : parts)
            EXPECT_FALSE(QByteArray::fromStdString(part.content).contains(secret)) << name << " " << secret.constData();
        EXPECT_FALSE(QByteArray::fromStdString(parts["prefsfile"].content).contains(secret)) << secret.constData();
    }
    // The live database still holds what it held.
    auto rows = Database->SQLSelect(QStringLiteral("SELECT ApiKey FROM Meter"));
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->FieldAt(1).toString(), QStringLiteral("cloudkey-6d2e"));
}

TEST_F(DiagnosticWindow, AnErrorStatusOrAFailedTransferKeepsTheWindowAndEndsTheSheet)
{
    Open(QStringLiteral("it broke"));
    Window->IncludeScreenshotsCheck->SetValue(false);
    Status = 500;
    Send(QStringLiteral("me@example.com"));
    test::Dialogs().ExpectMessage(QStringLiteral("Error, could not submit diagnostic information."));
    ASSERT_TRUE(test::WaitUntil([&] { return Window->ProgressSheet() == nullptr; }, 20000));
    EXPECT_TRUE(Window->isVisible());
    EXPECT_EQ(Window->TextAreaComment->Text(), QStringLiteral("it broke"));
    EXPECT_EQ(Got.Parts().size(), 7u);  // the box is cleared: no screenshot fields
    // The form's fields in their order; with the box cleared it ends with the key.
    auto keysOf = [](const FormData& form) {
        QStringList keys;
        for (const FormDataValue& value : form.Values())
            keys << value.Key();
        return keys;
    };
    QStringList keys = keysOf(Window->BuildForm(QStringLiteral("SALT")));
    EXPECT_EQ(keys, (QStringList{QStringLiteral("userfile"), QStringLiteral("prefsfile"), QStringLiteral("comment"),
                                 QStringLiteral("email"), QStringLiteral("version"), QStringLiteral("salt"),
                                 QStringLiteral("key")}));
    Window->IncludeScreenshotsCheck->SetValue(true);
    keys = keysOf(Window->BuildForm(QStringLiteral("SALT")));
    EXPECT_EQ(keys.mid(7), (QStringList{QStringLiteral("screenshot_count"), QStringLiteral("screenshot0"),
                                        QStringLiteral("screenshot1")}));
    // No service at all: the same message, and the window stays for another try.
    WindowDiagnosticInformation::SetUploadURL(QStringLiteral("https://127.0.0.1:9/diagnostics/v0/upload.php"));
    Send(QStringLiteral("me@example.com"));
    test::Dialogs().ExpectMessage(QStringLiteral("Error, could not submit diagnostic information."));
    ASSERT_TRUE(test::WaitUntil([&] { return Window->ProgressSheet() == nullptr; }, 20000));
    EXPECT_TRUE(Window->isVisible());
}

TEST_F(DiagnosticWindow, CancelStopsTheTransferAndNothingFollows)
{
    test::SilentServer silent;
    WindowDiagnosticInformation::SetUploadURL(
        QStringLiteral("https://127.0.0.1:%1/diagnostics/v0/upload.php").arg(silent.Port()));
    Open({});
    Send(QStringLiteral("me@example.com"));
    ASSERT_NE(Window->ProgressSheet(), nullptr);
    EXPECT_TRUE(test::WaitUntil([&] { return Window->ProgressSheet()->Status() != QStringLiteral("Preparing database..."); }));
    Window->ProgressSheet()->CancelButton->click();
    EXPECT_TRUE(test::WaitUntil([&] { return Window->ProgressSheet() == nullptr; }));
    // No late message: the scripted dialogs fail the test on any unexpected one.
    test::WaitUntil([] { return false; }, 800);
    EXPECT_TRUE(Window->isVisible());
}

// Return in the comment is a new line; Escape there or in the address closes the window as
// Cancel does.
TEST_F(DiagnosticWindow, EscapeClosesTheWindowAsCancelDoes)
{
    for (const bool inComment : {true, false}) {
        Open(QStringLiteral("It stopped"));
        QWidget* focus =
            inComment ? static_cast<QWidget*>(Window->TextAreaComment) : Window->TextFieldToAddress;
        focus->setFocus();
        QTest::keyClick(focus, Qt::Key_Return);
        ASSERT_TRUE(Window && Window->isVisible());
        QTest::keyClick(focus, Qt::Key_Escape);
        EXPECT_TRUE(test::WaitUntil([&] { return !Window || !Window->isVisible(); }));
        delete Window.data();
    }
    EXPECT_EQ(Got.count, 0);
}

TEST_F(DiagnosticWindow, TheAddressIsCheckedAndTheUserConfirms)
{
    Open({});
    for (const char* address : {"", "me@examplecom", "me.example.com"}) {
        Window->TextFieldToAddress->SetText(QString::fromLatin1(address));
        test::Dialogs().ExpectMessage(QStringLiteral("Please enter a valid email address."));
        Window->PushButtonSend->click();
        EXPECT_EQ(Window->ProgressSheet(), nullptr) << address;
    }
    Window->TextFieldToAddress->SetText(QStringLiteral(" me@example.com"));
    test::Dialogs().ExpectMessage(QStringLiteral("This will send"), platform::DialogResult::Cancel);
    Window->PushButtonSend->click();
    EXPECT_EQ(Window->ProgressSheet(), nullptr);
    EXPECT_EQ(Got.count, 0);
}

TEST_F(DiagnosticWindow, ViewWritesEachScreenshotIntoANewFolder)
{
    test::FolderCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "Open");
    Open({});
    Window->ViewScreenshotsButton->click();
    Window->ViewScreenshotsButton->click();
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    ASSERT_EQ(catcher.opened.size(), 2);
    EXPECT_NE(catcher.opened[0], catcher.opened[1]);
    for (const QString& folder : catcher.opened) {
        EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name),
                  (QStringList{QStringLiteral("Screenshot 1.png"), QStringLiteral("Screenshot 2.png")}));
        QImage first(folder + QStringLiteral("/Screenshot 1.png"));
        EXPECT_EQ(first.size(), QSize(8, 6));
        QDir(folder).removeRecursively();
    }
}

}  // namespace
}  // namespace lumo::ui::tools
