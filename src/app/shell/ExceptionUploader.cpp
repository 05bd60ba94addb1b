/*
 * Works through a folder of report files as a loop driven by replies. Begin() looks for the next
 * candidate, and UploadFile() checks and posts it; a 2xx reply deletes the file and calls Begin()
 * again, so the reports go out one after another. mCurrentFile ties a reply to its file. SetURL()
 * has to come before Begin().
 */
#include "app/shell/ExceptionUploader.h"

#include "core/http/CURLConnection.h"
#include "platform/SecretStore.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>

namespace lumo::app {

namespace {

QString Md5Upper(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toUpper());
}

}  // namespace

ExceptionUploader::ExceptionUploader(QString sourceDir, QString version, QObject* parent)
    : QObject(parent), mSourceDir(std::move(sourceDir)), mVersion(std::move(version)),
      mConnection(new core::CURLConnection(this))
{
    // Applies until a caller's SetStallSeconds() replaces it.
    mConnection->SetStallSeconds(60);
    mConnection->SetReplyLimit(core::ReplyLimits::kAcknowledgement);
    connect(mConnection, &core::CURLConnection::PageReceived, this,
            [this](const QString&, qint64 status, const QByteArray& content) { PageReceived(int(status), content); });
    connect(mConnection, &core::CURLConnection::Error, this, [this](qint64 code) { TransferFailed(int(code)); });
}

ExceptionUploader::~ExceptionUploader() = default;

void ExceptionUploader::SetStallSeconds(int seconds)
{
    mConnection->SetStallSeconds(seconds);
}

QString ExceptionUploader::UploadKey()
{
    // A stored but empty secret counts as none.
    if (auto stored = platform::Secrets().Read(kUploadKeyName); stored && !stored->isEmpty())
        return *stored;
    return kDefaultUploadKey;
}

void ExceptionUploader::Begin()
{
    if (mSourceDir.isEmpty() || !QFileInfo(mSourceDir).isDir()) {
        mUploading = false;
        return;
    }
    const QFileInfoList entries = QDir(mSourceDir).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    // Goes from the last name to the first, which for names from CrashReport::FileNameFor() within
    // one year means the latest time first. The folder is listed anew on each call, so reports
    // written meanwhile are found too.
    for (qsizetype i = entries.size() - 1; i >= 0; --i) {
        const QFileInfo& entry = entries[i];
        if (!entry.fileName().endsWith(QStringLiteral(".json"), Qt::CaseInsensitive) || !entry.isFile())
            continue;
        // After a true result the walk stops, as PageReceived() resumes it; a false one moves on
        // to the next file.
        if (UploadFile(entry.absoluteFilePath()))
            return;
    }
    mUploading = false;
    emit Idle();
}

bool ExceptionUploader::UploadFile(const QString& file)
{
    mUploading = true;
    QFile in(file);
    // A file that cannot be opened stays in the folder for a later run, unlike the unusable ones
    // below.
    if (!in.open(QIODevice::ReadOnly)) {
        qWarning() << "ExceptionUploader: cannot read" << file;
        mUploading = false;
        return false;
    }
    const QByteArray content = in.readAll();
    in.close();
    if (content.trimmed().isEmpty()) {
        qWarning().noquote() << QStringLiteral("file %1 is empty cannot be uploaded and is being deleted.").arg(file);
        QFile::remove(file);
        mUploading = false;
        return false;
    }
    const QString identifier = ReportIdentifier(content);
    if (identifier.isEmpty()) {
        qWarning().noquote() << QStringLiteral("file %1 is missing lumocrash, cannot be uploaded and is being deleted.")
                                    .arg(file);
        QFile::remove(file);
        mUploading = false;
        return false;
    }
    mCurrentIdentifier = identifier;
    const QByteArray key = UploadKey().toUtf8();
    // Set before Post(), since both outcome handlers read it to know which file is meant.
    mCurrentFile = file;
    // The report was parsed as JSON, so it is UTF-8 text and goes out byte for byte as a field.
    mConnection->SetFormData({{QStringLiteral("data"), QString::fromUtf8(content)},
                              {QStringLiteral("hash"), Md5Upper(key + content)},
                              {QStringLiteral("version"), mVersion}});
    mConnection->Post(mURL);
    return true;
}

QString ExceptionUploader::ReportIdentifier(const QByteArray& content)
{
    try {
        const auto json = nlohmann::json::parse(content.constData(), content.constData() + content.size());
        if (!json.is_object() || !json.contains("lumocrash"))
            return {};
        const auto& value = json["lumocrash"];
        // A number such as 42 gives the text "42", which is not empty, so UploadFile() still sends
        // the report.
        return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString::fromStdString(value.dump());
    } catch (const nlohmann::json::exception&) {
        // The empty result makes UploadFile() delete the file.
        return {};
    }
}

void ExceptionUploader::PageReceived(int status, const QByteArray&)
{
    if (status >= 200 && status < 300) {
        // The file has to go before Begin() lists the folder, or the same report would be sent
        // again.
        if (!mCurrentFile.isEmpty())
            QFile::remove(mCurrentFile);
        mCurrentFile.clear();
        Begin();
        return;
    }
    qWarning().noquote() << QStringLiteral("raise unexpected err; id %1, http %2, nil file %3")
                                .arg(mCurrentIdentifier)
                                .arg(status)
                                .arg(mCurrentFile);
    // The state is reset before the signals, so a slot that asks Uploading() gets false. The file
    // stays on disk, where a later Begin() can find it.
    mUploading = false;
    mCurrentFile.clear();
    emit HTTPError(status);
    emit Idle();
}

void ExceptionUploader::TransferFailed(int code)
{
    // Logged first because mCurrentFile is cleared below.
    qWarning().noquote() << QStringLiteral("transfer failed; url %1, file %2, err %3").arg(mURL, mCurrentFile).arg(code);
    mUploading = false;
    mCurrentFile.clear();
    emit Error(code);
    emit Idle();
}

}  // namespace lumo::app
