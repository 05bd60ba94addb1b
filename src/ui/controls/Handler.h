#pragma once

#include <functional>
#include <utility>

namespace lumo::ui::controls {

template <class Signature>
class Handler;

// One event of a control that answers with a result: exactly one handler (the owner's) may be
// set. An event that nobody handles does nothing and answers the result type's default (false for
// a Boolean, an empty list, a null object). Main thread, like the controls that raise it.
template <class Result, class... Args>
class Handler<Result(Args...)> {
public:
    void Set(std::function<Result(Args...)> handler) { mHandler = std::move(handler); }
    bool IsHandled() const { return bool(mHandler); }
    Result operator()(Args... args) const
    {
        if (!mHandler)
            return Result();
        return mHandler(std::forward<Args>(args)...);
    }

private:
    std::function<Result(Args...)> mHandler;
};

}  // namespace lumo::ui::controls
