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
