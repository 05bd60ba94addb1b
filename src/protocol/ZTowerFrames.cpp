#include "protocol/ZTowerFrames.h"

namespace lumo::protocol {

namespace {
std::shared_ptr<const ZTowerFrames>& Slot()
{
    static std::shared_ptr<const ZTowerFrames> frames;
    return frames;
}
}  // namespace

ZTowerFrames::~ZTowerFrames() = default;

bool ZTowerFrames::DecodeAnswer(const QByteArray& reply, int requestOpcode, quint64 serialNumber,
                                readings::MeterData* reading) const
{
    if (reply.size() < 10 || BufferState(reply) != 0)
        return false;
    if (static_cast<quint8>(reply[0]) != requestOpcode)
        return false;
    quint64 serial = 0;
    for (int i = 1; i <= 5; ++i)
        serial = (serial << 8) | static_cast<quint8>(reply[i]);
    if (serial != (serialNumber & 0xFFFFFFFFFFull))
        return false;
    return Decode(reply, reading);
}

int ZTowerFrames::ResponseCode(const QByteArray&) const
{
    return -1;
}

const ZTowerFrames* ZTowerFrames::Installed()
{
    return Slot().get();
}

void ZTowerFrames::Install(std::shared_ptr<const ZTowerFrames> frames)
{
    Slot() = std::move(frames);
}

}  // namespace lumo::protocol
