#include "protocol/CloudMonitor.h"

namespace lumo::protocol {

namespace {
CloudMonitor::Sink& Installed()
{
    static CloudMonitor::Sink sink;
    return sink;
}
}  // namespace

void CloudMonitor::Install(Sink sink)
{
    Installed() = std::move(sink);
}

void CloudMonitor::Monitor(qint64& transaction, const std::shared_ptr<meters::Meter>& meter,
                           const QString& text, double elapsedMicroseconds)
{
    if (Installed())
        Installed()(transaction, meter, text, elapsedMicroseconds);
}

}  // namespace lumo::protocol
