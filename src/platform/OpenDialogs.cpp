#include "platform/OpenDialogs.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace lumo::platform {

namespace {

struct Open {
    quint64 id = 0;
    QPointer<QObject> dialog;
    QPointer<QObject> window;
    std::function<void()> end;
    bool ended = false;
};

struct Closing {
    QPointer<QObject> window;
    std::function<void()> close;
};

struct State {
    quint64 lastId = 0;
    std::vector<Open> open;       // in the order they opened: the last is the topmost
    std::vector<Closing> closing; // in the order asked
    std::vector<std::function<void()>> afterAll;
    bool resumeQueued = false;
    bool endAsTheyOpen = false;
};

State& Opened()
{
    static State state;
    return state;
}

bool Within(const QObject* object, const QObject* window)
{
    for (; object; object = object->parent())
        if (object == window)
            return true;
    return false;
}

// A dialog over `window`, or over a window it holds; the window's own modal loop is its own to end.
bool Over(const Open& open, const QObject* window)
{
    return window && open.dialog != window && (Within(open.window, window) || Within(open.dialog, window));
}

// A dialog that opens now ends at once: its window is closing, or every dialog is.
bool EndsAtOnce(const Open& open)
{
    const State& state = Opened();
    if (state.endAsTheyOpen || !state.afterAll.empty())
        return true;
    return std::any_of(state.closing.begin(), state.closing.end(),
                       [&open](const Closing& closing) { return Over(open, closing.window); });
}

Open* Find(quint64 id)
{
    auto& open = Opened().open;
    const auto it = std::find_if(open.begin(), open.end(), [id](const Open& each) { return each.id == id; });
    return it == open.end() ? nullptr : &*it;
}

// Ends the matching dialogs, the topmost first. An end may change the list (nothing it calls
// should, but a dialog's own code runs): each is looked up again.
template <class Match> void EndMatching(Match match)
{
    std::vector<quint64> ids;
    const auto& opened = Opened().open;
    for (auto it = opened.rbegin(); it != opened.rend(); ++it)
        if (!it->ended && match(*it))
            ids.push_back(it->id);
    for (const quint64 id : ids) {
        Open* open = Find(id);
        if (!open || open->ended)
            continue;
        open->ended = true;
        if (const std::function<void()> end = open->end)
            end();
    }
}

// True when `window` may close now: no dialog is open but its own modal loop and, beneath that,
// dialogs that are not over it. Those opened its loop within theirs (a start-up's message, whose
// loop took the next start-up step): they return only after it, so a close that waited for them
// would wait for ever.
bool FreeToClose(const QObject* window)
{
    const auto& open = Opened().open;
    const auto own =
        std::find_if(open.begin(), open.end(), [window](const Open& each) { return each.dialog == window; });
    if (own == open.end())
        return open.empty();
    return std::none_of(open.begin(), own, [window](const Open& each) { return Over(each, window); }) &&
           std::all_of(own, open.end(), [window](const Open& each) { return each.dialog == window; });
}

void Resume();

void QueueResume()
{
    State& state = Opened();
    if (state.resumeQueued || !QCoreApplication::instance())
        return;
    state.resumeQueued = true;
    QTimer::singleShot(0, QCoreApplication::instance(), [] { Resume(); });
}

// From the event loop, once a dialog has returned: the closes whose windows are free run, in
// the order asked (a close may open a question of its own: those after it wait for it), then
// the waits for every dialog once none is open.
void Resume()
{
    State& state = Opened();
    state.resumeQueued = false;
    for (;;) {
        const auto due = std::find_if(state.closing.begin(), state.closing.end(), [](const Closing& closing) {
            return !closing.window || FreeToClose(closing.window);
        });
        if (due == state.closing.end())
            break;
        const Closing closing = *due;
        state.closing.erase(due);
        if (closing.window)
            closing.close();
    }
    if (state.afterAll.empty() || !state.open.empty())
        return;
    const std::vector<std::function<void()>> then = std::exchange(state.afterAll, {});
    for (const std::function<void()>& each : then)
        if (each)
            each();
}

} // namespace

OpenDialogs::Scope::Scope(QObject* dialog, QObject* window, std::function<void()> end)
    : mId(++Opened().lastId)
{
    Open open;
    open.id = mId;
    open.dialog = dialog;
    open.window = window;
    open.end = std::move(end);
    open.ended = EndsAtOnce(open);
    Opened().open.push_back(std::move(open));
}

OpenDialogs::Scope::~Scope()
{
    State& state = Opened();
    state.open.erase(std::remove_if(state.open.begin(), state.open.end(),
                                    [this](const Open& open) { return open.id == mId; }),
                     state.open.end());
    if (!state.closing.empty() || !state.afterAll.empty())
        QueueResume();
}

bool OpenDialogs::Scope::Ended() const
{
    const Open* open = Find(mId);
    return open && open->ended;
}

bool OpenDialogs::IsFree(const QObject* window)
{
    const auto& open = Opened().open;
    return std::all_of(open.begin(), open.end(),
                       [window](const Open& each) { return window && each.dialog == window; });
}

bool OpenDialogs::IsClosing(const QObject* window)
{
    const State& state = Opened();
    return !state.afterAll.empty() ||
           std::any_of(state.closing.begin(), state.closing.end(), [window](const Closing& closing) {
               return closing.window && Within(window, closing.window);
           });
}

void OpenDialogs::CloseWhenFree(QObject* window, std::function<void()> close)
{
    if (!window || !close)
        return;
    if (FreeToClose(window)) {
        close();
        return;
    }
    Opened().closing.push_back({window, std::move(close)});
    EndMatching([window](const Open& open) { return Over(open, window); });
}

void OpenDialogs::EndDialogsAsTheyOpen(bool on)
{
    Opened().endAsTheyOpen = on;
}

void OpenDialogs::EndAll(std::function<void()> then)
{
    Opened().afterAll.push_back(std::move(then));
    EndMatching([](const Open&) { return true; });
    QueueResume();
}

} // namespace lumo::platform
