#include "meters/MeterEnabledStates.h"

#include "meters/MeterPreferences.h"

#include <QHash>
#include <QStringList>

#include <memory>

namespace lumo::meters {

namespace {

const QString kEnabledKey = QStringLiteral("metersEnabledState");
// The renumberings under way, "from>to" entries joined by commas (BeginMove).
const QString kMovesKey = QStringLiteral("metersEnabledStateMoves");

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

QStringList NotedMoves()
{
    return MeterPreferences::Installed().Value(kMovesKey, QString()).toString().split(QLatin1Char(','),
                                                                                    Qt::SkipEmptyParts);
}

void SetNotedMoves(const QStringList& moves)
{
    MeterPreferences::Installed().SetValue(kMovesKey, moves.join(QLatin1Char(',')));
}

QString MoveEntry(qint64 from, qint64 to)
{
    return QStringLiteral("%1>%2").arg(from).arg(to);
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

std::function<void()> MeterEnabledStates::BeginMove(qint64 from, qint64 to)
{
    if (from != to) {
        SetEnabled(to, IsEnabled(from));
        QStringList moves = NotedMoves();
        moves.append(MoveEntry(from, to));
        SetNotedMoves(moves);
    }
    return [preferences = MeterPreferences::InstalledHeld()] { preferences->WriteFile(); };
}

void MeterEnabledStates::EndMove(qint64 from, qint64 to, bool committed)
{
    if (from == to)
        return;
    // A change the user made meanwhile (the meter is listed under `from` until the end) goes too.
    if (committed)
        Move(from, to);
    else
        Forget(to);
    QStringList moves = NotedMoves();
    moves.removeOne(MoveEntry(from, to));
    SetNotedMoves(moves);
    MeterPreferences::Installed().WriteFile();
}

void MeterEnabledStates::SettleMoves(const std::function<bool(qint64 number)>& held)
{
    const QStringList moves = NotedMoves();
    if (moves.isEmpty())
        return;
    for (const QString& move : moves) {
        const QStringList numbers = move.split(QLatin1Char('>'));
        bool fromRead = false;
        bool toRead = false;
        const qint64 from = numbers.value(0).toLongLong(&fromRead);
        const qint64 to = numbers.value(1).toLongLong(&toRead);
        if (numbers.size() != 2 || !fromRead || !toRead || from == to)
            continue;
        // The number the meter has now keeps the state; the other is no longer recorded.
        if (held(to))
            Forget(from);
        else if (held(from))
            Forget(to);
    }
    SetNotedMoves({});
    MeterPreferences::Installed().WriteFile();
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
