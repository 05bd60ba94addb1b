#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace lumo::meters {
class Meter;
}

namespace lumo::protocol {

// Where the protocols write the lines of the cloud data monitor (request sent, bytes received,
// errors). The cloud client installs the monitor at start-up; without one the lines are dropped.
// Keys in the lines are already masked. Main thread.
class CloudMonitor {
public:
    // transaction (0 asks the monitor for the next number), meter, text, elapsed microseconds.
    using Sink = std::function<void(qint64& transaction, const std::shared_ptr<meters::Meter>& meter,
                                    const QString& text, double elapsedMicroseconds)>;
    static void Install(Sink sink);
    static void Monitor(qint64& transaction, const std::shared_ptr<meters::Meter>& meter,
                        const QString& text, double elapsedMicroseconds);
};

}  // namespace lumo::protocol
