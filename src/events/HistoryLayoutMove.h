#pragma once

#include <QString>

#include <functional>

namespace lumo::storage {
class PersistentDatabase;
}

namespace lumo::events {

// The move of a history file's attachments from the table of layout 3 (the contents third) into
// the table of layout 4 (the contents last, looked up by ids without letter case), a few at a
// time: each step copies some rows a piece at a time into "attachments_moved", deletes them from
// "attachments", commits and gives its log back, so that the move needs room for about one step
// whatever the history's size, and a stop between steps (or a piece of a step) loses nothing. The
// last step drops the emptied table, renames the new one and sets the layout version to 4.
// Attachments of no event (which nothing shows) are dropped. A move cut short goes on at the next
// Run on the same file; meanwhile the file holds both tables (HistoryLayoutMove::UnderWay).
//
// Threads: the caller's thread, holding the connection for itself (the store's schema thread).
class HistoryLayoutMove final {
public:
    enum class Outcome {
        Done,     // the file is at layout 4
        Stopped,  // `stop` answered true: what was moved stays moved
        NoRoom,   // the disk has not the room of the next step (or it filled up meanwhile)
        Damaged,  // the engine found the file damaged
        Failed,   // the engine refused for another reason
    };
    struct Result {
        Outcome outcome = Outcome::Done;
        QString reason;  // the engine's words, or what room was missing
    };

    // `freeBytes`: the bytes the file's disk has free now. `stop`: asked before each step and
    // each piece.
    HistoryLayoutMove(storage::PersistentDatabase& data, std::function<qint64()> freeBytes,
                      std::function<bool()> stop);

    Result Run();

    // True when `data` holds the table of a move under way ("attachments_moved").
    static bool UnderWay(storage::PersistentDatabase& data);

    // Gives the file's free pages back to the disk (VACUUM) when they are many and the disk has
    // the room a VACUUM takes (a copy of what the file holds, in its log); else they wait, for
    // later writes to reuse. False with `reason` set when the engine refused or `stop` came.
    static bool GiveBackFreePages(storage::PersistentDatabase& data, const std::function<qint64()>& freeBytes,
                                  QString* reason);

    // At most these many bytes of contents are copied in one step (at least one row).
    static constexpr qint64 kStepBytes = 4 << 20;
    // The room a step leaves free on the disk for the program's other files (the meter database,
    // the settings).
    static constexpr qint64 kReserveBytes = 16 << 20;
    // Free pages of fewer bytes than this stay in the file.
    static constexpr qint64 kFreePagesWorthGivingBack = 1 << 20;

private:
    // The need of a step of `bytes` of contents: its log and the file's growth beyond its free
    // pages, and the reserve.
    qint64 StepNeed(qint64 bytes);

    storage::PersistentDatabase& mData;
    std::function<qint64()> mFreeBytes;
    std::function<bool()> mStop;
};

}  // namespace lumo::events
