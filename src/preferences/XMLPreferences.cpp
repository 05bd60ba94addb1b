#include "preferences/XMLPreferences.h"

#include "core/util/FolderHelpers.h"
#include "core/util/RuntimeException.h"
#include "preferences/PreferenceProblems.h"
#include "preferences/SettingsFile.h"
#include "preferences/XMLDictionary1.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace lumo::preferences {

const QString XMLPreferences::kFolderMarker = QStringLiteral("**fi##-");
const QString XMLPreferences::kTextEscape = QStringLiteral("**tx##-");

namespace {

FolderItem PreferencesFile(const QString& name)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (folder.isEmpty())
        throw core::NilObjectException(QStringLiteral("The user's preferences folder is not available"));
    return FolderItem(QDir(folder).filePath(name));
}

bool BeginsWithMarker(const QString& text)
{
    return text.startsWith(XMLPreferences::kFolderMarker) || text.startsWith(XMLPreferences::kTextEscape);
}

}  // namespace

XMLPreferences::XMLPreferences(const QString& name)
    : mFile(PreferencesFile(name)), mPrefs(Dictionary::Create(Qt::CaseInsensitive)),
      mWriter(mFile.Path(), [file = mFile.Path()](const QString& reason) {
          PreferenceProblems::Report(file,
                                     QStringLiteral("The preferences file could not be written: %1. The file "
                                                    "was left as it was.")
                                         .arg(reason));
      })
{
    Load();
}

void XMLPreferences::Load()
{
    if (!QFile::exists(mFile.Path()))
        return;
    auto loaded = Dictionary::Create(Qt::CaseInsensitive);
    // A file far larger than settings take is not read at all (as the user defaults refuse one):
    // it is kept aside like a damaged one, so the next write does not replace it.
    const bool oversized = QFileInfo(mFile.Path()).size() > kLargestSettingsFile;
    if (oversized || !XMLDictionary1::LoadXML(loaded, mFile)) {
        // Each damaged file is kept: a second one takes a free name beside the first.
        const QString aside = core::FolderItemHelper::MakeNameUnique(mFile.Path() + QStringLiteral(".damaged"));
        QFile::rename(mFile.Path(), aside);
        const QString reason = oversized ? QStringLiteral(" (it is larger than %1 MB, far more than settings take)")
                                               .arg(kLargestSettingsFile / (1024 * 1024))
                                         : QString();
        PreferenceProblems::Report(mFile.Path(),
                                   QStringLiteral("The preferences file is damaged%1; it was kept as \"%2\" and the "
                                                  "defaults are used.")
                                       .arg(reason, aside));
    }
    for (const auto& [key, value] : loaded->Entries()) {
        QVariant kept = value;
        if (value.typeId() == QMetaType::QString) {
            const QString text = value.toString();
            if (text.startsWith(kTextEscape)) {
                kept = text.mid(kTextEscape.size());
            } else if (text.startsWith(kFolderMarker)) {
                // Written by an earlier version: the text is a folder reference, kept even when
                // it cannot be found now.
                const QByteArray reference = QByteArray::fromBase64(text.mid(kFolderMarker.size()).toLatin1());
                const auto item = FolderItem::FromReference(reference);
                kept = item ? QVariant::fromValue(*item) : QVariant();
            }
        }
        mPrefs->SetValue(key, kept);
    }
}

QVariant XMLPreferences::Value(const QString& key, const QVariant& fallback) const
{
    std::lock_guard lock(mMutex);
    return mPrefs->HasKey(key) ? mPrefs->Value(key) : fallback;
}

void XMLPreferences::SetValue(const QString& key, const QVariant& value)
{
    std::lock_guard lock(mMutex);
    mPrefs->SetValue(key, value);
}

bool XMLPreferences::HasKey(const QString& key) const
{
    std::lock_guard lock(mMutex);
    return mPrefs->HasKey(key);
}

bool XMLPreferences::WriteToFile()
{
    // The snapshots reach the writer in the order they were taken: the newest values win.
    std::unique_lock order(mWriteOrder);
    auto snapshot = Dictionary::Create();
    {
        std::lock_guard lock(mMutex);
        for (const auto& [key, value] : mPrefs->Entries()) {
            if (value.typeId() == QMetaType::QString && BeginsWithMarker(value.toString()))
                snapshot->SetValue(key, kTextEscape + value.toString());
            else
                snapshot->SetValue(key, value);
        }
    }
    const QByteArray bytes = XMLDictionary1::ExportXMLString(snapshot, false, true).toUtf8();
    if (!mFile.IsValid())
        return false;
    QDir().mkpath(QFileInfo(mFile.Path()).absolutePath());
    mWriter.HandOver(bytes);
    // Off the window's thread the save waits for the disk: not under the order's lock, which the
    // window's thread may want. Newer bytes handed over meanwhile are saved in their place.
    order.unlock();
    QString failure;
    return mWriter.FinishSave(&failure);
}

bool XMLPreferences::Close()
{
    return WriteToFile();
}

QString XMLPreferences::LegacyFolderText(const FolderItem& item)
{
    const QString encoded = QString::fromLatin1(item.PersistentReference().toBase64());
    QStringList lines;
    for (qsizetype start = 0; start < encoded.size(); start += 76)
        lines.append(encoded.mid(start, 76));
    return kFolderMarker + lines.join(QStringLiteral("\r\n"));
}

}  // namespace lumo::preferences
