#pragma once

#include "core/tasks/WorkStop.h"

#include <functional>
#include <utility>

namespace lumo::test {

// A stop of long work driven by a test: `asked` answers each check (IsCancelled), `interruptible`
// is handed each interrupt the work sets (SetInterrupt's contract: false when stopped already).
// Either may stay empty: never asked, every interrupt taken.
class TestStop final : public core::WorkStop {
public:
    TestStop() = default;
    explicit TestStop(std::function<bool()> whenAsked) : asked(std::move(whenAsked)) {}

    bool IsCancelled() const override { return asked && asked(); }
    bool SetInterrupt(std::function<void()> interrupt) const override
    {
        return !interruptible || interruptible(std::move(interrupt));
    }

    std::function<bool()> asked;
    std::function<bool(std::function<void()>)> interruptible;
};

}  // namespace lumo::test
