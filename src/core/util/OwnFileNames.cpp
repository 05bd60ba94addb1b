/*
 * Builds and recognises the names of temporary files. Beside composes a name and Matches holds the
 * pattern for the same form, so the two must change together or a clean-up will no longer find
 * what was made. OursIn lists a folder and leaves the judgement of names to the caller's function.
 */
#include "core/util/OwnFileNames.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <unistd.h>

namespace lumo::core::OwnFileNames {

namespace {

// Whether `fileName` is of our form, with a name matching `stem` (a pattern) for the file's.
bool Matches(const QString& fileName, const QString& stem, const QString& suffix)
{
    // `stem` goes in as a pattern, so a literal name must be escaped by the caller; the suffix is
    // escaped here. The dot option lets ".+" cover file names that contain line breaks.
    const QRegularExpression ours(QRegularExpression::anchoredPattern(QStringLiteral("\\.") + stem +
                                                                      QStringLiteral("\\.lumo-[0-9a-f]{16}") +
                                                                      QRegularExpression::escape(suffix)),
                                  QRegularExpression::DotMatchesEverythingOption);
    return ours.match(fileName).hasMatch();
}

} // namespace

QString Beside(const QString& path, const QString& suffix)
{
    const QFileInfo file(path);
    const quint64 random = QRandomGenerator::system()->generate64();
    // The number is padded to the 16 digits Matches requires: 0x2a becomes 000000000000002a. It is
    // formatted apart from the file name, so a "%1" in that name stays as it is.
    return file.absoluteDir().filePath(QLatin1Char('.') + file.fileName() + QStringLiteral(".lumo-") +
                                       QStringLiteral("%1").arg(random, 16, 16, QLatin1Char('0')) + suffix);
}

bool IsOurs(const QString& fileName, const QString& suffix)
{
    return Matches(fileName, QStringLiteral(".+"), suffix);
}

bool IsOursOrItsJournal(const QString& fileName, const QString& suffix)
{
    const QString journal = QStringLiteral("-journal");
    return IsOurs(fileName.endsWith(journal) ? fileName.chopped(journal.size()) : fileName, suffix);
}

bool IsOursBeside(const QString& fileName, const QString& path, const QString& suffix)
{
    const QString name = QFileInfo(path).fileName();
    // A path ending in "/" has no file name and matches nothing.
    return !name.isEmpty() && Matches(fileName, QRegularExpression::escape(name), suffix);
}

QFileInfoList OursIn(const QString& folder, const std::function<bool(const QString& fileName)>& named)
{
    QFileInfoList ours;
    const uint self = ::getuid();
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QFileInfo& entry : entries) {
        if (entry.ownerId() == self && named(entry.fileName()))
            ours.append(entry);
    }
    return ours;
}

} // namespace lumo::core::OwnFileNames
