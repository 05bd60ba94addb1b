#pragma once

#include <QtGlobal>

#include <functional>

namespace lumo::meters {

// The user's enabled state of each meter, by meter number, kept in the XML preference
// "metersEnabledState" as "+number" (enabled) or "-number" entries joined by commas, in the order
// the numbers were first seen. A number not seen before is enabled (and recorded so). The table is
// loaded from the installed preferences on first use and again after other preferences are
// installed. Main thread.
class MeterEnabledStates final {
public:
    static bool IsEnabled(qint64 meterNumber);
    static void SetEnabled(qint64 meterNumber, bool enabled);
    // The meter of `from` now has the number `to` (its renumbering): `to` takes its state, and
    // `from` is no longer recorded.
    static void Move(qint64 from, qint64 to);
    // The meter of that number is removed: a meter given the number later starts enabled.
    static void Forget(qint64 meterNumber);

    // The record of the meter of `from` is to move to the number `to` (MeterManager's
    // renumbering), in a transaction that may commit at any moment from now on, and a kill may
    // come right after: `to` takes the state of `from` at once, both stay recorded, and the move
    // is noted beside them ("metersEnabledStateMoves", "from>to" entries joined by commas). The
    // returned step puts them into the preferences file, on the disk once it returns; the move
    // runs it before its transaction begins, beside the window. Main thread (the step: any).
    static std::function<void()> BeginMove(qint64 from, qint64 to);
    // The move has ended: committed, `to` takes the state `from` has now (Move); else `to` is no
    // longer recorded. The note goes, and the preferences file is written (beside the window).
    static void EndMove(qint64 from, qint64 to, bool committed);
    // At the start, before any move: the moves that an earlier run noted and did not end (a
    // kill) are ended as the database has them: `held` tells whether a meter has that number now.
    // A move whose numbers no meter has is only forgotten.
    static void SettleMoves(const std::function<bool(qint64 number)>& held);
    // Forgets the loaded table (other preferences were installed).
    static void Reset();
};

}  // namespace lumo::meters
