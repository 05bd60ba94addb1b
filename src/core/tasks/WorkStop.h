#pragma once

#include <functional>

namespace lumo::core {

// How a long work is asked to stop, as the code it runs sees it (a copy, a removal, a
// statement, a transfer): the one check between steps, and the interrupt of a step that would
// not come to its next check soon. The carrier's WorkControl is one; Never() is the stop of
// code run outside a work. Any thread.
class WorkStop {
public:
    virtual ~WorkStop() = default;
    // A stop that is never asked and takes no interrupt.
    static const WorkStop& Never();

    // True once the work was asked to stop (its Cancel, a quit). The work then stops at its next
    // check and whatever it returns is dropped.
    virtual bool IsCancelled() const = 0;
    // While set, a stop also calls `interrupt` (on the stopper's thread, under a lock that
    // SetInterrupt also takes), so a long statement stops at once (sqlite3_interrupt of the
    // work's own connection). Clear it ({}) before what it touches goes away. False, and
    // nothing set, when the stop was asked already: the work then stops.
    virtual bool SetInterrupt(std::function<void()> interrupt) const = 0;
};

}  // namespace lumo::core
