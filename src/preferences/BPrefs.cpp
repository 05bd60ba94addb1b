/*
 * Loads the legacy file once into a case-blind Dictionary and answers lookups from memory. HasKey
 * and Value go through Store, which has InitPrefs fetch the file; Read then checks the header,
 * deciphers the body with the text from GenerateKey and lets BDictionary decode it. A missing file
 * gives an empty store without a report. A file that cannot be opened throws and leaves the store
 * unset, so the next lookup tries again.
 */
#include "preferences/BPrefs.h"

#include "core/util/RuntimeException.h"
#include "preferences/BDictionary.h"
#include "preferences/PreferenceProblems.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

namespace lumo::preferences {

const QString BPrefs::kBuiltInSeed = QStringLiteral("Lumo-Prefs-Seed17");

namespace {

constexpr int kSeedLengthMultiplier = 7;
constexpr int kKeySliceStart = 5;
constexpr int kKeySliceExtra = 11;
constexpr qint16 kLowestVersion = 256;
constexpr quint8 kEncipheredFlag = 128;
const QByteArray kMagic = QByteArrayLiteral("BPrefs");
constexpr qint64 kLargestFile = 16 * 1024 * 1024;

}  // namespace

BPrefs::BPrefs(std::function<QString()> dataFolder) : mDataFolder(std::move(dataFolder)) {}

// The lock covers only the name, so the data folder callback is called without this function
// holding the mutex. Throws when the callback is unset or answers an empty path.
FolderItem BPrefs::PrefsFile()
{
    QString name;
    {
        std::lock_guard lock(mMutex);
        if (mPreferenceFileName.isEmpty())
            mPreferenceFileName = QStringLiteral("Prefs");
        name = mPreferenceFileName;
    }
    const QString folder = mDataFolder ? mDataFolder() : QString();
    if (folder.isEmpty())
        throw core::NilObjectException(QStringLiteral("The application's data folder is not available"));
    QDir().mkpath(folder);
    return FolderItem(QDir(folder).filePath(name));
}

void BPrefs::InitPrefs()
{
    const FolderItem file = PrefsFile();
    std::unique_lock lock(mMutex);
    // Two threads can both find the store unset in Store; the second one to get the lock stops
    // here.
    if (mPrefs)
        return;
    QFile input(file.Path());
    if (!input.exists()) {
        mPrefs = Dictionary::Create(Qt::CaseInsensitive);
        return;
    }
    if (!input.open(QIODevice::ReadOnly))
        throw core::IOException(QStringLiteral("The legacy preferences file could not be opened: %1")
                                    .arg(input.errorString()));
    QString problem;
    // A file above the limit is replaced by empty content, which fails the header check in Read
    // and ends as a reported empty store.
    const QByteArray content = input.size() > kLargestFile ? QByteArray() : input.readAll();
    input.close();
    // GenerateKey locks the same mutex through SeedKey while it is held here, which is why the
    // mutex is recursive.
    const DictionaryPtr store = Read(content, GenerateKey(), &problem);
    mPrefs = store ? store : Dictionary::Create(Qt::CaseInsensitive);
    // Released before the report, so the reporting code does not run under this lock.
    lock.unlock();
    if (!problem.isEmpty())
        PreferenceProblems::Report(file.Path(), problem);
}

// Bytes 0 to 5 are the mark, 6 and 7 the version, 8 the flags, and the body starts at 9. Version
// bytes 1, 0 give 256 and pass; 0, 255 give 255 and fail. `problem` must not be null, because
// failures write through it.
DictionaryPtr BPrefs::Read(const QByteArray& content, const QByteArray& keyText, QString* problem)
{
    const bool headerValid = content.size() >= 9 && content.left(6) == kMagic
                             && qint16((uchar(content[6]) << 8) | uchar(content[7])) >= kLowestVersion;
    if (!headerValid) {
        *problem = QStringLiteral("The legacy preferences file is not in a known form; it was not read.");
        return nullptr;
    }
    QByteArray body = content.mid(9);
    if (quint8(content[8]) == kEncipheredFlag)
        BDictionary::Decrypt(body, keyText);
    DictionaryPtr store = BDictionary::Convert(body);
    if (!store)
        *problem = QStringLiteral("The legacy preferences file is damaged; it was not read.");
    return store;
}

// Does not answer null: InitPrefs either sets the store or throws. Callers therefore use the
// result unchecked.
DictionaryPtr BPrefs::Store()
{
    {
        std::lock_guard lock(mMutex);
        if (mPrefs)
            return mPrefs;
    }
    InitPrefs();
    std::lock_guard lock(mMutex);
    return mPrefs;
}

bool BPrefs::HasKey(const QVariant& key)
{
    return Store()->HasKey(key);
}

QVariant BPrefs::Value(const QVariant& key)
{
    const DictionaryPtr store = Store();
    if (!store->HasKey(key))
        throw core::OutOfBoundsException(QStringLiteral("The legacy preferences hold no key \"%1\"").arg(key.toString()));
    return store->Value(key);
}

// Each digest covers all digests before it plus its own piece, so the order of the pieces matters.
// Five digests make 80 bytes. A seed of 17 bytes gives a slice of 63 + 11 % 17 = 74 bytes from
// position 5, ending at 79; 74 is the longest possible slice, so it stays inside the buffer.
QByteArray BPrefs::GenerateKey() const
{
    const QString seed = SeedKey().isEmpty() ? kBuiltInSeed : SeedKey();
    const QByteArray seedBytes = seed.toUtf8();
    const QList<QByteArray> pieces{
        (seed + seed.left(2)).toUtf8(),
        QByteArray::number(qint64(seedBytes.size()) * kSeedLengthMultiplier),
        seed.mid(1, 4).toUtf8(),
        seedBytes,
        seed.right(6).toUtf8(),
    };
    QByteArray buffer;
    for (const QByteArray& piece : pieces)
        buffer += QCryptographicHash::hash(buffer + piece, QCryptographicHash::Md5);
    const qsizetype length = 63 + (kKeySliceExtra % qMax<qsizetype>(1, seedBytes.size()));
    return buffer.mid(kKeySliceStart, length);
}

// Takes effect only before the first load, because a loaded store is not read again.
void BPrefs::SetSeedKey(const QString& seed)
{
    std::lock_guard lock(mMutex);
    mSeedKey = seed;
}

QString BPrefs::SeedKey() const
{
    std::lock_guard lock(mMutex);
    return mSeedKey;
}

QString BPrefs::PreferenceFileName() const
{
    std::lock_guard lock(mMutex);
    return mPreferenceFileName.isEmpty() ? QStringLiteral("Prefs") : mPreferenceFileName;
}

}  // namespace lumo::preferences
