/*
 * Splits the update information text into lines and assigns them by position to the fields.
 */
#include "app/updater/UpdateInformation.h"

#include <QStringList>

namespace lumo::app {

UpdateInformation::UpdateInformation(const QString& text)
{
    QString unified = text;
    // CR LF goes first; otherwise each would become two breaks and push the later values into the
    // wrong fields.
    unified.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    unified.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QStringList lines = unified.split(QLatin1Char('\n'));
    QString* fields[] = {&LatestVersion, &Description, &Mac64Url, &Win64Url, &Lin64Url, &Mac32Url, &Win32Url, &Lin32Url};
    // With fewer than eight lines the remaining fields stay empty.
    for (qsizetype i = 0; i < qsizetype(std::size(fields)) && i < lines.size(); ++i)
        *fields[i] = lines.at(i);
}

QString UpdateInformation::DescriptionText() const
{
    return QString(Description).replace(QStringLiteral("/n"), QStringLiteral("\n"));
}

}  // namespace lumo::app
