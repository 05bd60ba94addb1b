#pragma once

#include "platform/HandOff.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <functional>

namespace lumo::platform {

// A call carried by an event to another thread: made and posted by the sender, run and deleted
// on the thread of the CallReceiver it is posted to (QCoreApplication::postEvent, first in, first
// out). Unlike a queued functor call, which whichever thread lets go of it last deletes, only the
// receiving thread touches it once it is posted, and a ThreadSanitizer build is told of that
// order (HandOff).
class CallEvent final : public QEvent {
public:
    static Type Kind()
    {
        static const Type kind = Type(QEvent::registerEventType());
        return kind;
    }
    // Posts `call` to `receiver`'s thread.
    static void Post(QObject* receiver, std::function<void()> call)
    {
        auto* event = new CallEvent(std::move(call));
        HandOff::Release(event);
        QCoreApplication::postEvent(receiver, event);
    }
    // Qt deletes the event on the receiving thread once delivered, or wherever it drops one never
    // delivered (its receiver gone): the sender's making of it comes first either way.
    ~CallEvent() override { HandOff::Acquire(this); }
    // The call, and what it holds, goes here on the receiving thread, not in the destructor.
    void Run() { Take()(); }
    // The call, for a receiver that runs it later on its thread (in an order of its own); the
    // event holds nothing afterwards.
    std::function<void()> Take()
    {
        std::function<void()> call = std::move(mCall);
        mCall = nullptr;
        return call;
    }

private:
    explicit CallEvent(std::function<void()> call) : QEvent(Kind()), mCall(std::move(call)) {}
    std::function<void()> mCall;
};

// Runs the CallEvents posted to it, on its own thread.
class CallReceiver final : public QObject {
public:
    bool event(QEvent* event) override
    {
        HandOff::Acquire(event); // before the event is read at all (a no-op but for a CallEvent)
        if (event->type() != CallEvent::Kind())
            return QObject::event(event);
        static_cast<CallEvent*>(event)->Run();
        return true;
    }
};

} // namespace lumo::platform
