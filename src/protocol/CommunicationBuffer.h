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

    // The fixed-width ASCII decimal fields of `Buffer` (set it first): the number a field begins
    // with times `factor` (0 when it begins with none), the same truncated toward zero, and a
    // field as text. A field that reaches past the buffer throws core::OutOfBoundsException.
    double NumberField(qsizetype offset, qsizetype count, double factor) const;
    qint64 IntegerField(qsizetype offset, qsizetype count) const;
    QString TextField(qsizetype offset, qsizetype count) const;
    // The common envelope of the 255-byte meter replies: `Firmware` (byte 3 as hex), `MeterModel`
    // (the model code of bytes 1 and 2 with that firmware) and `MeterNumber` (bytes 4 to 15).
    void ReadEnvelope(readings::MeterData& reading) const;
    // The meter clock field YYMMDDWWHHMMSS at `offset` into `MeterDate` (UTC, from the meter's
    // clock zone) and `DayOfWeek`; false, with `MeterDate` untouched, when it is no valid moment.
    bool ReadMeterTime(readings::MeterData& reading, qsizetype offset) const;
    // The instantaneous block shared by the v.3 and the v.4/v.5 replies, laid out alike from
    // `offset`: three voltages (4 digits, tenths), three currents (5 digits, tenths), the powers
    // of lines 1 to 3 and the total (7 digits), and three power factors (a sign character and
    // 3 digits, hundredths).
    void ReadInstantaneousBlock(readings::MeterData& reading, qsizetype offset) const;
    // The CRC check of a v.3 and later reply: `ChecksumData` (bytes 1 to 252), `Checksum`
    // (bytes 253 and 254 as hex) and `ChecksumCalculated` (MeterModule::CheckSumCRC16 of the
    // data). With a message type ("00" reply A, "01" reply B), a reply whose bytes 247 and 248
    // differ gets the never-matching checks "aaaa" and "bbbb" and false is returned.
    bool ReadCheckCharacters(readings::MeterData& reading, const char* messageType = nullptr) const;

    QByteArray Buffer;
    QList<QByteArray> BufferArray;
    qint64 mBufferArrayLength = 0;
    MeterDataPtr mData;
    // The meter while OnRun runs (null when it has gone), else null.
    std::shared_ptr<meters::Meter> mMeter;

private:
    void RunHoldingMeter();
    const char* FieldData(qsizetype offset, qsizetype count) const;

    std::weak_ptr<meters::Meter> mMeterLink;
};

}  // namespace lumo::protocol
