/*
 * Keeps the built-in SMTP presets and finds the one that fits given settings.
 */
#include "events/email/SMTPPreset.h"

namespace lumo::events {

// The first preset gives "Google:smtp.gmail.com:465:3".
QString SMTPPreset::StringValue() const
{
    return Name + QLatin1Char(':') + Host + QLatin1Char(':') + QString::number(Port) + QLatin1Char(':') +
           QString::number(ConnectionType);
}

// The numbers are compared as text: with name and host equal, port 1000 sorts before port 465.
int SMTPPreset::Compare(const SMTPPreset* other) const
{
    if (!other)
        return 1;
    return QString::compare(StringValue(), other->StringValue(), Qt::CaseSensitive);
}

QList<SMTPPreset> SMTPPreset::DefinedPresets()
{
    static const QList<SMTPPreset> presets = {
        {QStringLiteral("Google"), QStringLiteral("smtp.gmail.com"), 465, 3},
        {QStringLiteral("Yahoo"), QStringLiteral("smtp.mail.yahoo.com"), 465, 1},
        {QStringLiteral("Outlook"), QStringLiteral("smtp-mail.outlook.com"), 587, 3},
        {QStringLiteral("AOL"), QStringLiteral("smtp.aol.com"), 587, 3},
    };
    return presets;  // a copy: changes by a caller never reach the next call
}

QString SMTPPreset::MatchingPresetName(const QString& host, qint64 port, qint64 connectionType)
{
    // Port and connection type must match exactly: "SMTP.gmail.com", 465 and 3 give "Google", the
    // same host with 587 gives "Custom".
    for (const SMTPPreset& preset : DefinedPresets()) {
        if (preset.Host.compare(host, Qt::CaseInsensitive) == 0 && preset.Port == port &&
            preset.ConnectionType == connectionType)
            return preset.Name;
    }
    return QStringLiteral("Custom");
}

}  // namespace lumo::events
