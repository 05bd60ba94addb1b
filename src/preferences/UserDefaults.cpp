#include "preferences/UserDefaults.h"

#include "core/util/FolderHelpers.h"
#include "preferences/AppFolders.h"
#include "preferences/Dictionary.h"
#include "preferences/PreferenceProblems.h"
#include "preferences/SettingsFile.h"

#include <QColor>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <nlohmann/json.hpp>

#include <limits>

namespace lumo::preferences {

namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kFormatName = "Vantrel Lumo user defaults";
constexpr int kFormatVersion = 1;
constexpr int kMaximumDepth = 64;
// The largest file read. The store holds some tens of settings (window places, splitters, export
// and backup choices), a few kilobytes in all; a file a thousand times that size is not one this
// program wrote, and reading or writing one would hold every start and quit for seconds.
constexpr qint64 kLargestFile = kLargestSettingsFile;

std::string Utf8(const QString& text)
{
    return text.toStdString();
}

QString FromUtf8(const std::string& text)
{
    return QString::fromStdString(text);
}

bool CanStoreAt(const QVariant& value, int depth)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::Double:
    case QMetaType::QString:
    case QMetaType::QDateTime:
    case QMetaType::QColor:
    case QMetaType::QByteArray:
        return true;
    case QMetaType::ULongLong:
        return value.toULongLong() <= quint64(std::numeric_limits<qint64>::max());
    default:
        break;
    }
    if (const DictionaryPtr dictionary = ToDictionary(value)) {
        if (depth >= kMaximumDepth)
            return false;
        for (const auto& entry : dictionary->Entries()) {
            if (!CanStoreAt(entry.second, depth + 1))
                return false;
        }
        return true;
    }
    return false;
}

// The file form of one value; `written` guards against a dictionary that holds itself.
Json Encode(const QVariant& value, int depth)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return Json{{"bool", value.toBool()}};
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort:
        return Json{{"int32", value.toInt()}};
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return Json{{"int64", value.toLongLong()}};
    case QMetaType::Double:
        return Json{{"double", value.toDouble()}};
    case QMetaType::QString:
        return Json{{"text", Utf8(value.toString())}};
    case QMetaType::QDateTime:
        return Json{{"date", Utf8(value.toDateTime().toUTC().toString(Qt::ISODateWithMs))}};
    case QMetaType::QColor:
        return Json{{"colour", Utf8(value.value<QColor>().name(QColor::HexArgb))}};
    case QMetaType::QByteArray:
        return Json{{"bytes", value.toByteArray().toBase64().toStdString()}};
    default:
        break;
    }
    Json entries = Json::array();
    if (const DictionaryPtr dictionary = ToDictionary(value); dictionary && depth < kMaximumDepth) {
        for (const auto& [key, member] : dictionary->Entries())
            entries.push_back(Json::array({Utf8(key.toString()), Encode(member, depth + 1)}));
    }
    return Json{{"dictionary", entries}};
}

// The value of one file form; throws Json exceptions on a malformed form.
QVariant Decode(const Json& form, int depth)
{
    if (!form.is_object() || form.size() != 1 || depth > kMaximumDepth)
        throw std::invalid_argument("malformed value");
    const auto member = form.begin();
    const std::string kind = member.key();
    const Json& stored = member.value();
    if (kind == "bool")
        return stored.get<bool>();
    if (kind == "int32")
        return stored.get<int>();
    if (kind == "int64")
        return QVariant::fromValue(stored.get<qint64>());
    if (kind == "double")
        return stored.is_null() ? QVariant(0.0) : QVariant(stored.get<double>());
    if (kind == "text")
        return FromUtf8(stored.get<std::string>());
    if (kind == "date") {
        const QDateTime date = QDateTime::fromString(FromUtf8(stored.get<std::string>()), Qt::ISODateWithMs);
        if (!date.isValid())
            throw std::invalid_argument("malformed date");
        return date.toLocalTime();
    }
    if (kind == "colour") {
        const QColor colour = QColor::fromString(FromUtf8(stored.get<std::string>()));
        if (!colour.isValid())
            throw std::invalid_argument("malformed colour");
        return QVariant::fromValue(colour);
    }
    if (kind == "bytes") {
        const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(stored.get<std::string>()),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            throw std::invalid_argument("malformed bytes");
        return *decoded;
    }
    if (kind == "dictionary") {
        auto dictionary = Dictionary::Create();
        for (const Json& entry : stored) {
            if (!entry.is_array() || entry.size() != 2)
                throw std::invalid_argument("malformed entry");
            dictionary->SetValue(FromUtf8(entry.at(0).get<std::string>()), Decode(entry.at(1), depth + 1));
        }
        return FromDictionary(dictionary);
    }
    throw std::invalid_argument("unknown value kind");
}

// The database file that a damaged settings file names ("DatabaseFile"), when its text can still
// be read there; empty otherwise.
QString DatabaseFileOf(const QByteArray& damaged)
{
    static const QRegularExpression stored(
        QStringLiteral("\"DatabaseFile\"\\s*:\\s*\\{\\s*\"text\"\\s*:\\s*(\"(?:[^\"\\\\]|\\\\.)*\")"));
    const QRegularExpressionMatch match = stored.match(QString::fromUtf8(damaged));
    if (!match.hasMatch())
        return {};
    try {
        return FromUtf8(Json::parse(match.captured(1).toStdString()).get<std::string>());
    } catch (const std::exception&) {
        return {};
    }
}

// What the user is told of a damaged settings file kept as `aside`: the defaults are used, among
// them the default database file, which is the one now open; and the way back to the one used
// before (`before`, when the damaged file still names it).
QString DamagedFileProblem(const QString& problem, const QString& aside, const QString& before)
{
    QString now;
    try {
        now = QDir::toNativeSeparators(AppFolders::DefaultDatabaseFile());
    } catch (const std::exception&) {
    }
    QString text =
        QStringLiteral("The settings file is damaged (%1). It was kept as \"%2\" and the default settings "
                       "are used.")
            .arg(problem, QDir::toNativeSeparators(aside));
    if (!now.isEmpty())
        text += QStringLiteral(" The database now open is the default one, \"%1\".").arg(now);
    const QString used = QDir::toNativeSeparators(before);
    if (!used.isEmpty() && used == now)
        return text + QStringLiteral(" It is the one used before.");
    if (!used.isEmpty())
        return text +
               QStringLiteral(" The database used before is \"%1\": to use it again, choose it in File > "
                              "Database Manager....")
                   .arg(used);
    return text +
           QStringLiteral(" To use the database of before again, choose it in File > Database Manager....");
}

bool SameValue(const QVariant& left, const QVariant& right)
{
    if (left.typeId() != right.typeId())
        return false;
    if (IsDictionary(left))
        return false;  // a dictionary may have changed inside; always write it
    return left == right;
}

}  // namespace

UserDefaults::UserDefaults(QString file)
    : mFile(std::move(file)), mWriter(mFile, [file = mFile](const QString& reason) {
          PreferenceProblems::Report(file,
                                     QStringLiteral("The settings could not be saved: %1. The settings file "
                                                    "was left as it was.")
                                         .arg(reason));
      })
{
    Load();
}

UserDefaults::~UserDefaults() = default;

QString UserDefaults::StandardFile()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(folder).filePath(QStringLiteral("com.vantrel.lumo.json"));
}

std::shared_ptr<UserDefaults> UserDefaults::Standard()
{
    static std::mutex registryMutex;
    static std::map<QString, std::weak_ptr<UserDefaults>> registry;
    const QString file = StandardFile();
    PreferenceProblems::Deferral reportsAfterUnlock;
    std::lock_guard lock(registryMutex);
    if (auto existing = registry[file].lock())
        return existing;
    auto created = std::make_shared<UserDefaults>(file);
    registry[file] = created;
    return created;
}

void UserDefaults::Load()
{
    QFile file(mFile);
    if (!file.exists())
        return;
    QByteArray content;
    const bool opened = file.open(QIODevice::ReadOnly);
    const bool oversized = opened && file.size() > kLargestFile;
    if (opened && !oversized)
        content = ReadUpTo(file, kLargestFile);
    if (!opened || file.error() != QFileDevice::NoError || QFileInfo(mFile).isDir()) {
        // The file may be sound and only out of reach for now: it is neither moved nor
        // overwritten, and the values of this run stay in memory.
        mUnreadable = true;
        const QString reason = QFileInfo(mFile).isDir() ? QStringLiteral("it is a folder") : file.errorString();
        PreferenceProblems::Report(mFile, QStringLiteral("The settings file could not be read (%1). The default "
                                                         "settings are used for now; the file is left as it is and "
                                                         "the changes of this session are not saved.")
                                              .arg(reason));
        return;
    }
    file.close();
    QString problem;
    try {
        if (oversized || content.size() > kLargestFile)
            throw std::length_error("it is larger than " + std::to_string(kLargestFile / (1024 * 1024)) +
                                    " MB, far more than settings take");
        const Json document = Json::parse(content.constData(), content.constData() + content.size());
        if (!document.is_object() || document.value("format", std::string()) != kFormatName)
            throw std::invalid_argument("not a user-defaults file");
        if (document.value("version", 0) > kFormatVersion)
            throw std::invalid_argument("written by a newer version");
        std::map<QString, QVariant> values;
        for (const auto& [key, form] : document.at("values").items())
            values[FromUtf8(key)] = Decode(form, 0);
        mValues = std::move(values);
        return;
    } catch (const std::exception& failure) {
        problem = QString::fromUtf8(failure.what());
    }
    // Keep the damaged file for the user and start from the defaults; the next save writes a
    // sound file, so the problem is reported once.
    // Each damaged file is kept: a second one takes a free name beside the first.
    const QString aside = core::FolderItemHelper::MakeNameUnique(mFile + QStringLiteral(".damaged"));
    QFile::rename(mFile, aside);
    PreferenceProblems::Report(mFile, DamagedFileProblem(problem, aside, DatabaseFileOf(content)));
}

std::optional<QVariant> UserDefaults::Object(const QString& key) const
{
    std::lock_guard lock(mMutex);
    const auto found = mValues.find(key);
    if (found == mValues.end())
        return std::nullopt;
    return found->second;
}

bool UserDefaults::SetObject(const QString& key, const QVariant& value)
{
    if (!CanStore(value))
        return false;
    QVariant kept = value;
    if (value.typeId() == QMetaType::Short || value.typeId() == QMetaType::UShort)
        kept = value.toInt();
    else if (value.typeId() == QMetaType::UInt || value.typeId() == QMetaType::ULongLong)
        kept = QVariant::fromValue(value.toLongLong());
    std::lock_guard lock(mMutex);
    auto& slot = mValues[key];
    if (!SameValue(slot, kept)) {
        slot = kept;
        mDirty = true;
    }
    return true;
}

void UserDefaults::RemoveObject(const QString& key)
{
    std::lock_guard lock(mMutex);
    if (mValues.erase(key) > 0) {
        mDirty = true;
    }
}

bool UserDefaults::Synchronize()
{
    // The snapshots reach the writer in the order they were taken, so the newest values win; the
    // values are read and changed meanwhile (the window reads them), outside the snapshot.
    std::unique_lock order(mWriteMutex);
    // What a failed save was to save is not known to be on the disk: it is saved again.
    const bool saveFailed = mWriter.TakeFailure();
    std::string text;
    {
        std::unique_lock lock(mMutex);
        if (!mDirty && !saveFailed) {
            // Nothing new: off the window's thread what another thread handed over (the values
            // as they are now) may still be on its way to the disk, and is waited for.
            lock.unlock();
            order.unlock();
            QString reason;
            return mWriter.FinishSave(&reason);
        }
        if (mUnreadable)
            return false;  // never overwrite a file this store could not read
        Json values = Json::object();
        for (const auto& [key, value] : mValues)
            values[Utf8(key)] = Encode(value, 0);
        const Json document{{"format", kFormatName}, {"version", kFormatVersion}, {"values", values}};
        text = document.dump(2);
        // Handed over below; a change made from now on makes the store dirty again.
        mDirty = false;
    }
    QDir().mkpath(QFileInfo(mFile).absolutePath());
    mWriter.HandOver(QByteArray(text.data(), qsizetype(text.size())));
    // Off the window's thread the save waits for the disk outside the order's lock, which the
    // window's thread may want. Its failure is told by the writer, once.
    order.unlock();
    QString reason;
    if (mWriter.FinishSave(&reason))
        return true;
    std::lock_guard lock(mMutex);
    mDirty = true;
    return false;
}

bool UserDefaults::CanStore(const QVariant& value)
{
    return CanStoreAt(value, 0);
}

}  // namespace lumo::preferences
