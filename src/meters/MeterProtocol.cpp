/*
 * Keeps the installed protocol factory, null until Install is called, and answers password checks
 * and changes with an Error where a protocol does not override them.
 */
#include "meters/MeterProtocol.h"

namespace lumo::meters {

namespace {
std::shared_ptr<MeterProtocolFactory>& InstalledFactory()
{
    static std::shared_ptr<MeterProtocolFactory> factory;
    return factory;
}
}  // namespace

MeterProtocol::~MeterProtocol() = default;
MeterProtocolFactory::~MeterProtocolFactory() = default;

void MeterProtocol::SendPasswordCheck(qint64)
{
    // Emitted inside the call, so the meter must connect Error before sending.
    emit Error(2, 0, QStringLiteral("This protocol does not check passwords"));
}

void MeterProtocol::SendChange(const MeterChange&, qint64)
{
    emit Error(2, 0, QStringLiteral("This protocol does not change settings"));
}

MeterProtocolFactory* MeterProtocolFactory::Installed()
{
    return InstalledFactory().get();
}

void MeterProtocolFactory::Install(std::shared_ptr<MeterProtocolFactory> factory)
{
    InstalledFactory() = std::move(factory);
}

}  // namespace lumo::meters
