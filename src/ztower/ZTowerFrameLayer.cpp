/*
 * Answers the meter protocols' questions about frames by going through the zTower command classes.
 * A request wraps its opcode and body in a throwaway command object, which produces the bytes. A
 * reply is parsed into a command first, and its opcode, response code or meter values are read
 * from that.
 */
#include "ztower/ZTowerFrameLayer.h"

#include "readings/MeterData.h"
#include "ztower/Command.h"
#include "ztower/ReadCommands.h"
#include "ztower/ZTower.h"

namespace lumo::ztower {

namespace {

// A request of any opcode with a body given as bytes (the meter protocols build the bodies of
// the password and number changes themselves).
class RawRequest final : public Command {
public:
    RawRequest(quint64 serialNumber, int opcode, QByteArray requestBody)
        : Command(serialNumber), mOpcode(opcode), mRequestBody(std::move(requestBody))
    {
    }
    int GetOpcode() const override { return mOpcode; }
    QByteArray GetBody() const override { return mRequestBody; }

private:
    int mOpcode;
    QByteArray mRequestBody;
};

}  // namespace

QByteArray ZTowerFrameLayer::RequestFrame(quint64 serialNumber, int opcode, const QByteArray& body) const
{
    // A body of 255 bytes still goes through; one of 256 gives an empty array, which the caller
    // must treat as no frame.
    if (body.size() > 255)
        return {};  // the length byte cannot count it: nothing is sent
    return RawRequest(serialNumber, opcode, body).GetCommandAsBytes();
}

int ZTowerFrameLayer::BufferState(const QByteArray& received) const
{
    return Command::BufferState(received);
}

bool ZTowerFrameLayer::Decode(const QByteArray& reply, readings::MeterData* reading) const
{
    const std::unique_ptr<Command> command = Command::GetCommandFromIncomingMessageBytes(reply);
    if (!command || !command->decoded())
        return false;
    const int opcode = command->GetOpcode();
    if (opcode != ZTower::ReadA && opcode != ZTower::ReadB && opcode != ZTower::Read1)
        return false;
    // A null reading asks only whether the reply would decode.
    if (reading)
        command->PopulateMeterData(*reading);
    return true;
}

int ZTowerFrameLayer::ResponseCode(const QByteArray& reply) const
{
    // -1 lies outside the device's one-byte codes, so it cannot be mistaken for OK, which is 0.
    if (Command::BufferState(reply) != 0)
        return -1;
    const std::unique_ptr<Command> command = Command::GetCommandFromIncomingMessageBytes(reply);
    return command ? command->responseCode() : -1;
}

void ZTowerFrameLayer::InstallForProtocols()
{
    // The cast also fails when nothing is installed, so an empty seam and a foreign layer both get
    // this one.
    if (!dynamic_cast<const ZTowerFrameLayer*>(protocol::ZTowerFrames::Installed()))
        protocol::ZTowerFrames::Install(std::make_shared<ZTowerFrameLayer>());
}

}  // namespace lumo::ztower
