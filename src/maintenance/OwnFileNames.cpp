#include "maintenance/OwnFileNames.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace lumo::maintenance::OwnFileNames {

QString Beside(const QString& path, const QString& suffix)
{
    const QFileInfo file(path);
    const quint64 random = QRandomGenerator::system()->generate64();
    return file.absoluteDir().filePath(QLatin1Char('.') + file.fileName() + QStringLiteral(".lumo-") +
                                       QStringLiteral("%1").arg(random, 16, 16, QLatin1Char('0')) + suffix);
}

bool IsOurs(const QString& fileName, const QString& suffix)
{
    const QRegularExpression ours(QStringLiteral("^\\..+\\.lumo-[0-9a-f]{16}") +
                                  QRegularExpression::escape(suffix) + QStringLiteral("(-journal)?$"));
    return ours.match(fileName).hasMatch();
}

} // namespace lumo::maintenance::OwnFileNames
