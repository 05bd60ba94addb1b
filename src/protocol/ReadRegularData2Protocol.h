#pragma once

#include "protocol/ReadRegularDataProtocol.h"

namespace lumo::protocol {

class ReadRegularData2Buffer;

// The two-request read of v.4, v.5 and zTower meters: request A through the regular read, then
// request B, whose reply completes the same reading. Ends once with ReadSuccess (one reading) or Error (BadMeterReadData2, BadMeterResponse, BadMeterResponse2, ZTowerError, and
// the kinds of the regular read). A cloud meter ends with the readings of its cloud reply.
// One object serves one read. Main thread only.
class ReadRegularData2Protocol : public ReadRegularDataProtocol {
    Q_OBJECT
public:
    explicit ReadRegularData2Protocol(QObject* parent = nullptr);
    explicit ReadRegularData2Protocol(std::shared_ptr<meters::Meter> meter, QObject* parent = nullptr);
    ~ReadRegularData2Protocol() override;

    void SetMeter(std::shared_ptr<meters::Meter> meter) override;

protected:
    void OnLaterDataAvailable(QObject* source) override;
    void OnReadSuccess(const MeterDataList& readings) override;

private:
    void HandleBufferData(const MeterDataList& readings);
    void HandleBufferError();

    std::unique_ptr<ReadRegularData2Buffer> mDataBuffer2;
    bool mWaitingForB = false;
};

}  // namespace lumo::protocol
