#pragma once

#include "protocol/ReadRegularDataProtocol.h"

#include <memory>

namespace lumo::protocol {

class Command;

// The first stage of a register read (six-month data, time-of-use schedules): the regular read,
// then the meter's first register read request. A meter whose encoder has no such request
// (cloud and zTower kinds) ends at once with BadMeterResponse; every error sets the meter idle
// first. The stages decode their replies themselves and chain further requests with
// SendRegisterRead. Main thread only.
class RegisterReadProtocol : public ReadRegularDataProtocol {
    Q_OBJECT
public:
    ~RegisterReadProtocol() override;

    using ReadRegularDataProtocol::SendCommand;
    void SendCommand() override;
    void RaiseError(qint64 kind, qint64 number, const QString& message) override;

protected:
    explicit RegisterReadProtocol(QObject* parent = nullptr);
    explicit RegisterReadProtocol(std::shared_ptr<meters::Meter> meter, QObject* parent = nullptr);

    // The read's first register request as the meter's encoder frames it; empty where the meter
    // has none.
    virtual QByteArray FirstRegisterRead(const Command& command) const = 0;
    // The message of the error that ends a read the meter cannot answer.
    virtual QString NoSuchReadMessage() const = 0;

    void OnReadSuccess(const MeterDataList& readings) override;
    // Sends the next read request of the chain; an empty one ends the read at once.
    void SendRegisterRead(const QByteArray& frame);
    // Collects a register reply into the buffer; true once 255 bytes beginning with STX are there
    // (posted as received). Raises `notStx` or BadMeterResponse itself; drains after an ending.
    bool CollectRegisterReply(QObject* source, qint64 notStx);
};

}  // namespace lumo::protocol
