#include "meters/MeterEnabledStates.h"

#include "meters/MeterPreferences.h"

#include <QHash>
#include <QStringList>

#include <memory>

namespace lumo::meters {

namespace {

const QString kEnabledKey = QStringLiteral("metersEnabledState");

// Enabled states by meter number (decimal text); loaded once from "metersEnabledState".
std::unique_ptr<QHash<QString, bool>> gEnabledMeters;
QStringList gEnabledOrder;  // keys in the order they were entered, for a stable stored text

void LoadEnabled()
{
    if (gEnabledMeters)
        return;
    gEnabledMeters = std::make_unique<QHash<QString, bool>>();
    gEnabledOrder.clear();
    const QString text = MeterPreferences::Installed().Value(kEnabledKey, QString()).toString();
    if (text.isEmpty())
        return;
    for (const QString& piece : text.split(QLatin1Char(','))) {
        const QString key = piece.mid(1);
        if (!gEnabledMeters->contains(key))
            gEnabledOrder.append(key);
        gEnabledMeters->insert(key, piece.startsWith(QLatin1Char('+')));
    }
}

void SaveEnabled()
{
    if (!gEnabledMeters)
        return;
    QStringList entries;
    for (const QString& key : gEnabledOrder)
        entries.append((gEnabledMeters->value(key) ? QStringLiteral("+") : QStringLiteral("-")) + key);
    MeterPreferences::Installed().SetValue(kEnabledKey, entries.join(QLatin1Char(',')));
}

}  // namespace

bool MeterEnabledStates::IsEnabled(qint64 meterNumber)
{
    LoadEnabled();
    const QString key = QString::number(meterNumber);
    const auto found = gEnabledMeters->constFind(key);
    if (found != gEnabledMeters->constEnd())
        return found.value();
    gEnabledMeters->insert(key, true);
    gEnabledOrder.append(key);
    SaveEnabled();
    return true;
}

void MeterEnabledStates::SetEnabled(qint64 meterNumber, bool enabled)
{
    LoadEnabled();
    const QString key = QString::number(meterNumber);
    const auto found = gEnabledMeters->constFind(key);
    if (found != gEnabledMeters->constEnd() && found.value() == enabled)
        return;
    if (found == gEnabledMeters->constEnd())
        gEnabledOrder.append(key);
    gEnabledMeters->insert(key, enabled);
    SaveEnabled();
}

void MeterEnabledStates::Move(qint64 from, qint64 to)
{
    if (from == to)
        return;
    const bool enabled = IsEnabled(from);
    Forget(from);
    SetEnabled(to, enabled);
}

void MeterEnabledStates::Forget(qint64 meterNumber)
{
    LoadEnabled();
    const QString key = QString::number(meterNumber);
    if (gEnabledMeters->remove(key) == 0)
        return;
    gEnabledOrder.removeAll(key);
    SaveEnabled();
}

void MeterEnabledStates::Reset()
{
    gEnabledMeters.reset();
    gEnabledOrder.clear();
}

}  // namespace lumo::meters
