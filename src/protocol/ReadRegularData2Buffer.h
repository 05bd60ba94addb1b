#pragma once

#include "protocol/CommunicationBuffer.h"

#include <optional>

namespace lumo::protocol {

// Completes the reading of a request-A reply from the reply to request B (v.4/v.5 meters) or
// to Read B (zTower). Works on a copy of the given reading; checks the message type "01" and
// the CRC. Main thread only.
class ReadRegularData2Buffer : public CommunicationBuffer {
    Q_OBJECT
public:
    ReadRegularData2Buffer(std::shared_ptr<meters::Meter> meter, MeterDataPtr reading,
                           QObject* parent = nullptr);
    ~ReadRegularData2Buffer() override;

    std::optional<MeterDataList> ProcessReply();

signals:
    void DataAvailable(lumo::protocol::ReadRegularData2Buffer* buffer,
                       const lumo::protocol::MeterDataList& readings);
    void Error(lumo::protocol::ReadRegularData2Buffer* buffer);

protected:
    void OnRun() override;

private:
    bool ProcessZTower();
};

}  // namespace lumo::protocol
