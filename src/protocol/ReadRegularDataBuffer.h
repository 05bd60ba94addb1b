#pragma once

#include "protocol/CommunicationBuffer.h"

#include <optional>

namespace lumo::protocol {

// Turns the reply to the start frame (255 bytes for a meter, a zTower Read A frame) into one
// reading: picks the layout by the meter's generation (v.2, v.3, v.4/v.5 request A, zTower),
// records the differences against the meter's newest stored reading, and compares the model the
// reply names with the meter's model and the frame's check with the computed one.
//
// The reading given to the constructor is never changed: a v.4/v.5 or zTower parse starts from
// a copy of it, the other generations from a new reading. Main thread only.
class ReadRegularDataBuffer : public CommunicationBuffer {
    Q_OBJECT
public:
    ReadRegularDataBuffer(std::shared_ptr<meters::Meter> meter, MeterDataPtr reading,
                          QObject* parent = nullptr);
    ~ReadRegularDataBuffer() override;

    // Fills the reading; returns it as the single element, or nullopt when the reply is refused.
    std::optional<MeterDataList> ProcessReply();

signals:
    void DataAvailable(lumo::protocol::ReadRegularDataBuffer* buffer,
                       const lumo::protocol::MeterDataList& readings);
    void Error(lumo::protocol::ReadRegularDataBuffer* buffer);

protected:
    void OnRun() override;

private:
    bool ProcessZTower();
    void ProcessV2();
    void ProcessV3a();
    void ProcessV4();
    // Reads the meter clock field; a clock that is no valid moment refuses the reply.
    void MeterTimeField(qsizetype offset);

    MeterDataPtr mGiven;
    bool mValid = true;
};

}  // namespace lumo::protocol
