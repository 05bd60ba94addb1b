#pragma once

#include "protocol/RegisterReadProtocol.h"

#include <memory>

namespace lumo::meters {
class SixMonthData;
}

namespace lumo::protocol {

class ReadSixMonthDataBuffer1;

// The first stage of the six-month read: the regular read, then the read of register 0011 and
// its 255-byte reply with the forward energy of the six months before the current one. Errors:
// 7 (reply not beginning with STX), 12 (over-long), 14 (check mismatch while checks are on),
// Timeout, and the regular read's kinds (RegisterReadProtocol: the meter idle first, no such read).
// ReadSixMonthDataProtocol2 continues from OnForwardAccepted. Main thread only.
class ReadSixMonthDataProtocol1 : public RegisterReadProtocol {
    Q_OBJECT
public:
    explicit ReadSixMonthDataProtocol1(QObject* parent = nullptr);
    explicit ReadSixMonthDataProtocol1(std::shared_ptr<meters::Meter> meter, QObject* parent = nullptr);
    ~ReadSixMonthDataProtocol1() override;

    using RegisterReadProtocol::SendCommand;
    void SendCommand() override;

protected:
    QByteArray FirstRegisterRead(const Command& command) const override;
    QString NoSuchReadMessage() const override;
    void OnLaterDataAvailable(QObject* source) override;
    // Bytes after reply 1; the default raises DataAvailable(source).
    virtual void OnAfterForward(QObject* source);
    // Reply 1 is decoded into mSixMonthData; the default delivers it.
    virtual void OnForwardAccepted();
    void Deliver(const std::shared_ptr<meters::SixMonthData>& record);

    std::shared_ptr<meters::SixMonthData> mSixMonthData;

private:
    std::unique_ptr<ReadSixMonthDataBuffer1> mDataBuffer;
};

}  // namespace lumo::protocol
