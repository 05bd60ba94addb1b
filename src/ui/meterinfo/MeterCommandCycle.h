#pragma once

#include "ui/meterinfo/SocketEvent.h"

#include <QString>

#include <functional>
#include <memory>

class QObject;
class QTimer;

namespace lumo::meters {
class Meter;
class MeterProtocol;
} // namespace lumo::meters

namespace lumo::ui::meterinfo {

// One command's conversation with a meter, as the meter settings window and its panels run it: a
// repeating timer waits until the meter is idle, then one protocol object is made, kept in its
// owner's slot and sent; its one ending is stopped, unbound and handed on as a result.
// The slot keeps the protocol after its ending (it reports that ending from inside its own call
// stack) until the owner's next command or Release. Main thread.
namespace MeterCommandCycle {

// A timer tick's first step: true (timer stopped) when the meter is idle; false while it is busy.
// Without a meter the timer stops and nothing is to be sent.
bool MeterIdle(const std::shared_ptr<meters::Meter>& meter, QTimer& timer);

// Whether a conversation that succeeded is closed with the meter's stop frame. An error is always
// closed with it; a change the General page sends has closed its line itself when it reports
// success, and sends no second one.
enum class StopFrame { Always, OnErrorOnly };

// Ends the protocol in `slot` (the one before is ended first), keeps `protocol` there and lets
// `send` start it; its ending reaches `done` as a Success (with a read's readings, six months or
// time-of-use set) or an Error with the protocol's error kind and message, once the protocol is
// unbound from `owner`, stopped as `stop` says and unbound from the meter. A null protocol is an
// Error of kind 2 at once. With a trace source, the ending is traced on the serial tracer first
// ("<trace source>.Success" with "entry", ".Error" with kind, number and message).
void Run(QObject& owner, std::shared_ptr<meters::MeterProtocol>& slot,
         std::shared_ptr<meters::MeterProtocol> protocol, const QString& source, const QString& traceSource,
         const std::function<void(meters::MeterProtocol&)>& send,
         const std::function<void(const SocketEvent&)>& done, StopFrame stop = StopFrame::Always);

// Unbinds a protocol left in `slot` from `owner` and from the meter (the owner's destructor).
void Release(QObject& owner, std::shared_ptr<meters::MeterProtocol>& slot);

} // namespace MeterCommandCycle

} // namespace lumo::ui::meterinfo
