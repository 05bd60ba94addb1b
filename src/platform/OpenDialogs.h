#pragma once

#include <QtGlobal>

#include <functional>

class QObject;

namespace lumo::platform {

// The dialogs open on the window's thread: every message box, file dialog, text question and
// sheet of the dialog service, and every other modal loop the program runs. Each runs an event
// loop of its own while the code that opened it waits beneath, in its window, and the dialog is
// mostly that window's child (a file dialog on the stack of the code that asked). A window
// deleted meanwhile frees the dialog under its own loop, and the code beneath returns into a
// deleted window. Any window's code may wait beneath any dialog, so a window is deleted only
// while no dialog is open, and code that closes a window it did not open (a new meter settings
// window closing the old one, a quit closing every window) asks for it through CloseWhenFree.
// Main thread only.
class OpenDialogs final {
public:
    // Held for as long as `dialog` runs its loop over `window` (the top-level window it belongs
    // to; null: none). `end` ends the running loop as Escape would, whatever the dialog's own
    // rules (a QDialog's done(Rejected)). A dialog that is to end before its loop begins (its
    // window is closing) is told by Ended(): it is then not shown, and answers as closed.
    class Scope final {
    public:
        Scope(QObject* dialog, QObject* window, std::function<void()> end);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        bool Ended() const;

    private:
        quint64 mId;
    };

    // True while no dialog is open, leaving aside `window`'s own modal loop (a window that is
    // itself a dialog may close itself).
    static bool IsFree(const QObject* window);
    // `close` closes `window` as the caller closes it (its Cancel, its close). It runs now when the
    // window is free, or when all else that is open lies beneath the window's own loop and is not
    // over the window (those dialogs can only return after it). Otherwise the dialogs open over
    // the window, and those it opens meanwhile, are ended as Escape ends them, and `close` runs
    // from the event loop once the window is so free; not at all when it has gone by then.
    static void CloseWhenFree(QObject* window, std::function<void()> close);
    // True while a close asked for `window` (or the end of every dialog) waits for the dialogs:
    // an answer a dialog gave meanwhile came from the closing, not from the user.
    static bool IsClosing(const QObject* window);
    // Ends every open dialog as Escape would, and those opened meanwhile, and runs `then` from the
    // event loop (never at once) once none is open.
    static void EndAll(std::function<void()> then);
    // While on, every dialog ends as it opens, answered as closing it answers: nobody is there to
    // answer (a logout ends the program).
    static void EndDialogsAsTheyOpen(bool on);
};

} // namespace lumo::platform
