#pragma once

#include "preferences/XMLPreferences.h"

#include <QColor>
#include <QString>
#include <QVariant>

namespace lumo::preferences {

// One key of the XML preferences file with its type and the default of its reading sites.
template <typename T>
struct XmlSetting {
    QString key;
    T fallback;

    T Get(const XMLPreferences& preferences) const
    {
        return preferences.Value(key, QVariant::fromValue(fallback)).template value<T>();
    }
    void Set(XMLPreferences& preferences, const T& value) const { preferences.SetValue(key, QVariant::fromValue(value)); }
};

// The keys of "Vantrel Lumo.prefs".
struct XmlPreferenceKeys final {
    // True: open the database manager at the next start.
    static inline const XmlSetting<bool> DatabaseManagerAtStartup{QStringLiteral("DatabaseManagerAtStartup"), false};
    // Number of the meter selected in the main window's list; -1 for none.
    static inline const XmlSetting<qint64> SelectedMeterInList{QStringLiteral("selectedMeterInList"), -1};
    // "+12,-7,...": each meter's number after "+" (enabled) or "-" (disabled).
    static inline const XmlSetting<QString> MetersEnabledState{QStringLiteral("metersEnabledState"), QString()};

    // True: the cloud meter with this number talks to the server of OverrideNimboServerAddress.
    static XmlSetting<bool> OverrideNimboServer(qint64 meterNumber)
    {
        return {QStringLiteral("OverrideNimboServer") + QString::number(meterNumber), false};
    }
    // Host of the overriding server; `standardHost` is the standard cloud gateway host.
    static XmlSetting<QString> OverrideNimboServerAddress(qint64 meterNumber, const QString& standardHost)
    {
        return {QStringLiteral("OverrideNimboServerAddress") + QString::number(meterNumber), standardHost};
    }
    // Line colour of dataset `line` (1 to 4) of the real-time chart.
    static XmlSetting<QColor> LineChartColor(int line)
    {
        static const QColor defaults[] = {QColor(0x97, 0xA2, 0x42), QColor(0xED, 0x95, 0x34),
                                          QColor(0x2A, 0x98, 0xC7), QColor(0x7E, 0x5B, 0xA1)};
        const QColor fallback = line >= 1 && line <= 4 ? defaults[line - 1] : QColor(Qt::black);
        return {QStringLiteral("LineChartColor") + QString::number(line), fallback};
    }
};

}  // namespace lumo::preferences
