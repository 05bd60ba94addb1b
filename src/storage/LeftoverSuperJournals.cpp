#include "storage/LeftoverSuperJournals.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <unistd.h>

#include <array>
#include <optional>

namespace lumo::storage {

namespace {

// The end of a journal that names the journal of all its transaction's files: the name, its length
// (4 bytes, big-endian), their checksum (4 bytes) and these 8 bytes.
constexpr std::array<unsigned char, 8> kJournalMagic = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
constexpr qint64 kPointerTail = 16;

quint32 BigEndian32(const QByteArray& bytes, int at)
{
    return (quint32(quint8(bytes[at])) << 24) | (quint32(quint8(bytes[at + 1])) << 16) |
           (quint32(quint8(bytes[at + 2])) << 8) | quint32(quint8(bytes[at + 3]));
}

// The file name of the super-journal that the journal `path` names; empty when it names none.
// Nothing when the journal is there but cannot be read.
std::optional<QString> NamedBy(const QString& path)
{
    QFile journal(path);
    if (!journal.exists())
        return QString();
    if (!journal.open(QIODevice::ReadOnly))
        return std::nullopt;
    const qint64 size = journal.size();
    if (size < kPointerTail)
        return QString();
    if (!journal.seek(size - kPointerTail))
        return std::nullopt;
    const QByteArray tail = journal.read(kPointerTail);
    if (tail.size() != kPointerTail)
        return std::nullopt;
    if (!std::equal(kJournalMagic.begin(), kJournalMagic.end(), tail.constData() + 8,
                    [](unsigned char magic, char byte) { return magic == static_cast<unsigned char>(byte); }))
        return QString();
    const quint32 length = BigEndian32(tail, 0);
    if (length == 0 || qint64(length) > size - kPointerTail || length > 64 * 1024)
        return QString();
    if (!journal.seek(size - kPointerTail - length))
        return std::nullopt;
    const QByteArray name = journal.read(length);
    if (name.size() != int(length))
        return std::nullopt;
    quint32 sum = BigEndian32(tail, 4);
    for (const char byte : name)
        sum -= quint32(int(byte)); // as the engine sums the name's chars
    if (sum != 0)
        return QString();
    return QFileInfo(QFile::decodeName(name)).fileName();
}

// Whether a journal names the super-journal `path` (or might: one that cannot be read counts).
bool Named(const QString& path, const QString& databaseFile)
{
    QFile super(path);
    if (!super.open(QIODevice::ReadOnly))
        return true;
    const QByteArray listed = super.readAll();
    if (super.error() != QFileDevice::NoError)
        return true;
    QStringList journals{databaseFile + QStringLiteral("-journal")};
    for (const QByteArray& name : listed.split('\0'))
        if (!name.isEmpty())
            journals << QFile::decodeName(name);
    const QString own = QFileInfo(path).fileName();
    for (const QString& journal : journals) {
        const std::optional<QString> named = NamedBy(journal);
        if (!named || *named == own)
            return true;
    }
    return false;
}

} // namespace

QStringList RemoveLeftoverSuperJournals(const QString& databaseFile)
{
    QStringList removed;
    if (databaseFile.isEmpty())
        return removed;
    const QFileInfo database(databaseFile);
    const QRegularExpression form(QStringLiteral("^") + QRegularExpression::escape(database.fileName()) +
                                  QStringLiteral("-mj[0-9A-Fa-f]{8}$"));
    const uint self = ::getuid();
    const QDir folder = database.absoluteDir();
    for (const QFileInfo& entry : folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks)) {
        if (!form.match(entry.fileName()).hasMatch() || entry.ownerId() != self)
            continue;
        if (Named(entry.absoluteFilePath(), database.absoluteFilePath()))
            continue;
        if (QFile::remove(entry.absoluteFilePath()))
            removed << entry.absoluteFilePath();
    }
    return removed;
}

} // namespace lumo::storage
