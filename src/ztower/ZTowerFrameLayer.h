#pragma once

#include "protocol/ZTowerFrames.h"

namespace lumo::ztower {

// The zTower command classes behind the meter protocols' frame seam: request frames of the
// regular read and the password and number changes, buffer judging, and the decoding of a
// Read A or Read B reply into a reading. Stateless; any thread.
class ZTowerFrameLayer final : public protocol::ZTowerFrames {
public:
    QByteArray RequestFrame(quint64 serialNumber, int opcode, const QByteArray& body) const override;
    int BufferState(const QByteArray& received) const override;
    // True for a whole reply of a bulk read (Read A, Read B, Read 1) whose body was decoded.
    bool Decode(const QByteArray& reply, readings::MeterData* reading) const override;
    // The response code of a whole reply with a sound CRC that a zTower command knows; else -1.
    int ResponseCode(const QByteArray& reply) const override;

    // Installs the layer for the meter protocols (start-up; idempotent).
    static void InstallForProtocols();
};

}  // namespace lumo::ztower
