#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

namespace lumo::meters {
class Meter;
}
namespace lumo::readings {
class MeterData;
}

namespace lumo::protocol {

using MeterDataPtr = std::shared_ptr<readings::MeterData>;
using MeterDataList = QList<MeterDataPtr>;

// The base of every reply parser. A protocol makes one buffer per reply with the meter, hands
// it the received bytes with Add and calls Run once; the subclass parses in OnRun and raises
// its own result signals before Run returns. Offers the field slices of a frame and the two
// checks shared by the meter protocols. Main thread only.
class CommunicationBuffer : public QObject {
    Q_OBJECT
public:
    explicit CommunicationBuffer(std::shared_ptr<meters::Meter> meter, QObject* parent = nullptr);
    ~CommunicationBuffer() override;

    // Appends a received chunk.
    void Add(const QByteArray& chunk);
    qint64 Length() const { return mBufferArrayLength; }
    // All chunks joined in order.
    QByteArray ReturnDataAsString() const;
    // The first byte of the first non-empty chunk as two hex digits ("02"); empty when none.
    QString Command() const;
    // Parses the reply: traces, then runs the subclass's OnRun.
    void Run();
    void Process();

    // Slices of `Buffer` (set by the subclass). A count of 0 or less gives the empty text. Bytes
    // outside the buffer are read as absent (the result is shorter), never out of bounds.
    QByteArray ReturnString(qint64 offset, qint64 count) const;
    QString ReturnHex(qint64 offset, qint64 count) const;

    // The v.2 sum check: the sum of the hex byte pairs of `hex` modulo 128, as upper-case hex
    // without a leading zero ("5", "7F"); "0" for the empty text.
    static QString ChecksumCBC(const QString& hex);
    // The model named by a reply's model code (ReturnHex(1, 2)) and firmware (ReturnHex(3, 1)).
    static qint64 ReturnMeterTypeAndName(const QString& code, const QString& firmware);

    // The meter, or null once it has gone: the buffer holds it weakly, since the meter holds its
    // protocol and the protocol this buffer.
    std::shared_ptr<meters::Meter> MeterObject() const { return mMeterLink.lock(); }
    MeterDataPtr Data() const { return mData; }

protected:
    virtual void OnRun() = 0;

    QByteArray Buffer;
    QList<QByteArray> BufferArray;
    qint64 mBufferArrayLength = 0;
    MeterDataPtr mData;
    // The meter while OnRun runs (null when it has gone), else null.
    std::shared_ptr<meters::Meter> mMeter;

private:
    void RunHoldingMeter();

    std::weak_ptr<meters::Meter> mMeterLink;
};

}  // namespace lumo::protocol
