#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

namespace lumo::events {

// A named set of SMTP server settings of a common mail provider, offered by the e-mail settings
// page. Presets are never stored.
class SMTPPreset {
public:
    SMTPPreset() = default;
    SMTPPreset(QString name, QString host, qint64 port, qint64 connectionType)
        : Name(std::move(name)), Host(std::move(host)), Port(port), ConnectionType(connectionType)
    {
    }

    QString Name;
    QString Host;
    qint64 Port = 0;
    qint64 ConnectionType = 0;

    // Name, host, port and connection type joined by ":".
    QString StringValue() const;
    // Orders by StringValue, character code by character code; 1 against none.
    int Compare(const SMTPPreset* other) const;
    bool operator==(const SMTPPreset& other) const { return Compare(&other) == 0; }

    // The built-in presets ("Google", "Yahoo", "Outlook", "AOL"), as new copies.
    static QList<SMTPPreset> DefinedPresets();
    // The first preset matching host (letter case ignored), port and connection type; "Custom" when none.
    static QString MatchingPresetName(const QString& host, qint64 port, qint64 connectionType);
};

}  // namespace lumo::events
