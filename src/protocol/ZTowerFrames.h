#pragma once

#include <QByteArray>

#include <memory>

namespace lumo::readings {
class MeterData;
}

namespace lumo::protocol {

// What the meter protocols need of the zTower frame layer (the zTower command classes): request
// frames, judging a receive buffer, and decoding a reply into a reading. The zTower library
// installs its implementation at start-up; until one is installed zTower requests are empty
// (nothing is sent, the read times out) and zTower replies cannot be decoded.
class ZTowerFrames {
public:
    // The opcodes the meter protocols send.
    static constexpr int OpcodeSetPassword = 3;
    static constexpr int OpcodeSetSerialNumber = 4;
    static constexpr int OpcodeReadA = 8;
    static constexpr int OpcodeReadB = 9;

    virtual ~ZTowerFrames();

    // The request frame to the device `serialNumber` with `opcode` and `body`.
    virtual QByteArray RequestFrame(quint64 serialNumber, int opcode, const QByteArray& body) const = 0;
    // -1 not yet a whole frame, 1 more bytes than the frame, 2 CRC mismatch, 0 complete and sound.
    virtual int BufferState(const QByteArray& received) const = 0;
    // Decodes a whole reply into `reading` (model 14, the serial number, the decoded values);
    // false when no zTower command knows the reply.
    virtual bool Decode(const QByteArray& reply, readings::MeterData* reading) const = 0;
    // The response code of a whole, sound reply (0 OK, 132 bad password, any other value a
    // refusal); -1 when the layer cannot tell, which the password check and the changes treat as
    // no answer yet.
    virtual int ResponseCode(const QByteArray& reply) const;

    // The installed layer, or null. Main thread.
    static const ZTowerFrames* Installed();
    static void Install(std::shared_ptr<const ZTowerFrames> frames);
};

}  // namespace lumo::protocol
