#pragma once

#include "protocol/ReadSixMonthDataProtocol1.h"

namespace lumo::protocol {

class ReadSixMonthDataBuffer2;

// The six-month read as callers see it: after reply 1 (ReadSixMonthDataProtocol1), the read of
// register 0012 and its reply with the reverse energy; the merged record (names and forward
// values of reply 1, reverse values of reply 2, months matched by place) ends the read as
// SixMonthSuccess. Errors: 8 (reply 2 not beginning with STX), 12, 15 (check mismatch), Timeout,
// and those of the first stage; a decoded reply 1 is never delivered alone. One object serves
// any number of reads; each record is new. Main thread only.
class ReadSixMonthDataProtocol2 : public ReadSixMonthDataProtocol1 {
    Q_OBJECT
public:
    explicit ReadSixMonthDataProtocol2(QObject* parent = nullptr);
    explicit ReadSixMonthDataProtocol2(std::shared_ptr<meters::Meter> meter, QObject* parent = nullptr);
    ~ReadSixMonthDataProtocol2() override;

    using ReadSixMonthDataProtocol1::SendCommand;
    void SendCommand() override;

    // A copy of `first` with the five reverse values of each month taken from `second`.
    static std::shared_ptr<meters::SixMonthData> CopyReverseData(const meters::SixMonthData& first,
                                                                 const meters::SixMonthData& second);

protected:
    void OnForwardAccepted() override;
    void OnAfterForward(QObject* source) override;

private:
    std::unique_ptr<ReadSixMonthDataBuffer2> mDataBuffer;
};

}  // namespace lumo::protocol
