#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace lumo::readings {
class MeterData;
}

namespace lumo::ztower {

// A (label, value) pair of a request's or a reply's description.
using DisplayPair = std::pair<QString, QString>;
using DisplayPairs = QList<DisplayPair>;

// The base of every zTower command: one object stands for one exchange with one device. It
// frames its request (start byte 0x43, 5-byte serial number, opcode, body length, body, CRC-16
// low byte first), takes a reply frame apart (opcode, serial number, response code, body, CRC),
// decodes the reply body when its length lies in ReturnedBodyLength, and describes both sides.
// A reply never fills the object that framed the request: recognition makes a fresh object of
// the reply's opcode. Decoders read the body through BodyReader and never past its end; a body
// whose counts call for more bytes than it holds is left undecoded. Frames are byte arrays (the
// byte string of the serial line is the same QByteArray). Objects are used by one caller at a
// time; the class-wide operations keep no state and run on any thread.
class Command {
public:
    explicit Command(quint64 serialNumber = 0);
    virtual ~Command();
    Command(const Command&) = default;
    Command& operator=(const Command&) = default;

    // ---- request -------------------------------------------------------------------------
    virtual int GetOpcode() const { return 0; }
    virtual QByteArray GetBody() const { return {}; }
    QByteArray GetCommandAsBytes() const;
    QByteArray GetCommandAsString() const { return GetCommandAsBytes(); }

    // ---- reply ---------------------------------------------------------------------------
    // Takes a whole reply frame apart and decodes its body when its length is in range; throws
    // core::OutOfBoundsException when the frame is shorter than its body length announces.
    void SetResponse(const QByteArray& frame);
    bool IsResponseComplete(const QByteArray& frame) const;
    // Empty when the reply is acceptable, else the first reason found.
    QString ValidateResponse(const QByteArray& frame) const;
    virtual std::pair<int, int> ReturnedBodyLength() const { return {0, 0}; }
    const QByteArray& body() const { return mbody; }
    // True once a reply body of accepted length was decoded in full.
    bool decoded() const { return mDecoded; }

    quint64 serialNumber() const { return mserialNumber; }
    void setSerialNumber(quint64 value) { mserialNumber = value; }
    quint32 password() const { return mpassword; }
    void setPassword(quint32 value) { mpassword = value; }
    int opcode() const { return mopcode; }
    int responseCode() const { return mresponseCode; }
    bool crcOK() const { return mcrcOK; }
    QByteArray crcFound() const { return mcrcFound; }
    QByteArray crcComputed() const { return mcrcComputed; }

    // ---- display -------------------------------------------------------------------------
    // The opcode's name and the pairs of the request or the reply, "label: value", joined by ", ".
    QString Description(bool isRequest) const;
    // The short text of a response code ("Unknown response code" for others).
    virtual QString ErrorMessage(int code) const;
    virtual DisplayPairs parameterInfo() const;
    virtual DisplayPairs returnInfo() const;
    // Marks `reading` as a zTower's (model 14) with this device's number.
    virtual void PopulateMeterData(readings::MeterData& reading) const;

    // ---- class-wide --------------------------------------------------------------------------
    // -1 incomplete, 1 more bytes than one frame, 2 CRC mismatch, 0 one whole, sound frame.
    static int BufferState(const QByteArray& buffer);
    // Big-endian; throws core::OutOfBoundsException for a range past the array.
    static quint64 BytesToInt(const QByteArray& bytes, qint64 start, qint64 count);
    static QByteArray IntToBytes(quint64 value, qint64 count);
    static void IntToBytes(quint64 value, QByteArray& bytes, qint64 start, qint64 count);
    // The CRC-16/MODBUS of the range, low byte first.
    static QByteArray GetCRC(const QByteArray& bytes, qint64 start, qint64 count);
    static QByteArray StringToBytes(const QByteArray& text) { return text; }
    static QString Hex2(quint8 value);
    static QString JoinAnalogValues(const std::vector<quint16>& values, const QString& separator,
                                    double fullScale);
    static QString JoinBits(quint64 value, const QString& separator, const QString& prefix);
    static QString JoinInt64(const std::vector<qint64>& values, const QString& separator);
    static QString JoinUInt8(const std::vector<quint8>& values, const QString& separator);
    static QString JoinUInt16(const std::vector<quint16>& values, const QString& separator);
    static QString JoinUInt64(const std::vector<quint64>& values, const QString& separator);
    static std::vector<quint8> SplitBits(quint8 value, qint64 count);
    // "yyyy-MM-dd HH:mm:ss"; empty for no date.
    static QString SqlDateTime(const std::optional<QDateTime>& date);

    // Recognition: the command of a whole reply (applied) or request (its parameters), or null.
    static std::unique_ptr<Command> GetCommandFromIncomingMessageBytes(const QByteArray& frame);
    static std::unique_ptr<Command> GetCommandFromOutgoingMessageBytes(const QByteArray& frame);
    static std::unique_ptr<Command> GetCommandFromIncomingMessageString(const QByteArray& frame)
    {
        return GetCommandFromIncomingMessageBytes(frame);
    }
    static std::unique_ptr<Command> GetCommandFromOutgoingMessageString(const QByteArray& frame)
    {
        return GetCommandFromOutgoingMessageBytes(frame);
    }
    // The description of a frame given as hexadecimal text, or an error text.
    static QString Interpret(bool isRequest, const QString& hexText);
    // The bytes of a hexadecimal text as Interpret reads them (one byte per blank-separated piece).
    static QByteArray HexTextToBytes(const QString& hexText);

protected:
    // Fills the subclass's reply fields from body(); runs only for a body length in range.
    virtual void DecodeBody() {}

    // Reads a reply body front to back; any read past its end throws BodyOverrun, which
    // SetResponse catches: the decoder then commits nothing and the reply stays undecoded.
    class BodyReader {
    public:
        explicit BodyReader(const QByteArray& body) : mBody(body) {}
        quint64 Int(int count);
        quint8 Byte() { return static_cast<quint8>(Int(1)); }
        template <typename T>
        std::vector<T> List(qint64 elements, int width)
        {
            std::vector<T> out;
            for (qint64 i = 0; i < elements; ++i)
                out.push_back(static_cast<T>(Int(width)));
            return out;
        }
        // The device clock: second, minute, hour, day, month, 16-bit year; throws BodyOverrun
        // for one that is no date (it would store a wrong reading).
        QDateTime Clock();
        // The same seven bytes; none for fields that make no date (a clock never set).
        std::optional<QDateTime> ClockOrNone();
        qint64 Position() const { return mPosition; }

    private:
        const QByteArray& mBody;
        qint64 mPosition = 0;
    };
    struct BodyOverrun {};

    DisplayPairs BasePairs() const;

    quint64 mserialNumber = 0;
    quint32 mpassword = 0;

private:
    int mopcode = 0;
    int mresponseCode = 0;
    QByteArray mbody;
    QByteArray mcrcFound = QByteArray(2, '\0');
    QByteArray mcrcComputed = QByteArray(2, '\0');
    bool mcrcOK = false;
    bool mDecoded = false;
};

}  // namespace lumo::ztower
