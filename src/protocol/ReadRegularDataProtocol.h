#pragma once

#include "protocol/CommunicationBuffer.h"
#include "protocol/CommunicationProtocol.h"

#include <functional>
#include <memory>

namespace lumo::meters {
class MeterConnection;
}

namespace lumo::protocol {

class ReadRegularDataBuffer;

// One regular read of one meter: sends the meter's start frame (or the cloud read URL), gathers
// the reply to exactly 255 bytes in any chunking (a zTower frame to its announced length),
// checks the envelope, has ReadRegularDataBuffer parse it and ends once, with
// ReadSuccess(readings) or Error(kind, number, message) (kinds BadMeterReadData, BadMeterResponse, ZTowerError,
// Timeout, SocketError, and the cloud kinds).
//
// Derived protocols chain further requests from OnReadSuccess and receive the bytes that arrive
// after an accepted reply in OnLaterDataAvailable. Main thread only; never throws to its owner.
class ReadRegularDataProtocol : public CommunicationProtocol {
    Q_OBJECT
public:
    explicit ReadRegularDataProtocol(QObject* parent = nullptr);
    explicit ReadRegularDataProtocol(std::shared_ptr<meters::Meter> meter, QObject* parent = nullptr);
    // `reading` (the meter's latest reading, may be null) seeds v.4/v.5 and zTower parses; it is
    // never changed.
    ReadRegularDataProtocol(std::shared_ptr<meters::Meter> meter, MeterDataPtr reading,
                            QObject* parent = nullptr);
    ~ReadRegularDataProtocol() override;

    using CommunicationProtocol::SendCommand;
    // Starts a read. Nothing is sent without a bound meter. A request that cannot be built ends
    // with Timeout when the meter's time-out passes.
    void SendCommand() override;
    // After Success the last reading parsed; before, the reading given to the constructor.
    MeterDataPtr LatestData() const { return mMeterData; }

    // Cloud replies (JSON) are parsed by the cloud client, which installs its parser here at
    // start-up. The parser ends the read with ReportReadings or RaiseError. Without one a cloud
    // reply ends in BadMeterResponse.
    using JsonProcessor = std::function<void(ReadRegularDataProtocol& protocol, const QByteArray& text)>;
    static void SetJsonProcessor(JsonProcessor processor);
    void ProcessJsonData(const QByteArray& text);
    // Ends the read with these readings (the meter idle, LatestData the last one).
    void ReportReadings(const MeterDataList& readings);

signals:
    // Bytes that arrived after a reply was accepted; they are left unread in `source`.
    void DataAvailable(QObject* source);

protected:
    void HandleDataAvailable(QObject* source, const QByteArray& data) override;
    // Arrivals after an accepted reply; the default raises DataAvailable(source).
    virtual void OnLaterDataAvailable(QObject* source);
    // A reply was accepted and parsed; the default ends the conversation and raises ReadSuccess.
    virtual void OnReadSuccess(const MeterDataList& readings);
    // True once the reply to the start frame has been accepted since the last send.
    bool HasAcceptedReply() const { return mDataBuffer != nullptr; }
    void SetLatestData(MeterDataPtr reading) { mMeterData = std::move(reading); }
    // Appends the bytes waiting in `connection` to the reply of the current request and checks
    // its envelope (ReplyEnvelope). True once a whole reply is there, posted as received, to be
    // parsed; false while more bytes are awaited, or after the error was raised: `notStx` for a
    // meter reply that does not begin with STX, BadMeterResponse for an over-long one, and
    // ZTowerError 131 (over-long), 129 (bad CRC) or 133 (unknown or no frame layer).
    bool CollectReply(meters::MeterConnection& connection, qint64 notStx);

private:
    void HandleBufferData(const MeterDataList& readings);
    void HandleBufferError();

    std::unique_ptr<ReadRegularDataBuffer> mDataBuffer;
    MeterDataPtr mMeterData;
};

}  // namespace lumo::protocol
