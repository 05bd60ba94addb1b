/*
 * Drives a QSerialPort for half-duplex exchanges, in which a reply is announced only once the
 * request should have left the line. Write drops old input, sends the bytes and starts a timer for
 * their computed duration; input arriving before EndWrite is remembered and announced then, later
 * input at once. Line settings are kept as indexes, so they can be given before the port is open,
 * and Open applies them. Failures during configuration come back as return values and trace lines,
 * while errors at other times go out through the Error signal.
 */
#include "meters/LumoSerial.h"

#include "meters/SerialExtensions.h"

#include <QFileInfo>
#include <QScopedValueRollback>
#include <QSerialPort>
#include <QTimer>

#include <cmath>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace lumo::meters {

namespace {

// Shared by all ports in the process. Each constructor takes the current value and advances it;
// NextIDNumber only looks at it and reserves nothing, so a port made in between gets that number.
std::atomic<qint64> gNextIDNumber{0};

QSerialPort::DataBits DataBitsOf(qint64 index)
{
    switch (index) {
    case 0: return QSerialPort::Data5;
    case 1: return QSerialPort::Data6;
    case 2: return QSerialPort::Data7;
    default: return QSerialPort::Data8;
    }
}

QSerialPort::Parity ParityOf(qint64 index)
{
    switch (index) {
    case 1: return QSerialPort::OddParity;
    case 2: return QSerialPort::EvenParity;
    default: return QSerialPort::NoParity;
    }
}

// The index is not the number of stop bits: 0 means one, 1 means one and a half, 2 means two.
// Unknown values give one.
QSerialPort::StopBits StopBitsOf(qint64 index)
{
    switch (index) {
    case 1: return QSerialPort::OneAndHalfStop;
    case 2: return QSerialPort::TwoStop;
    default: return QSerialPort::OneStop;
    }
}

}  // namespace

LumoSerial::LumoSerial(QObject* parent)
    : MeterConnection(parent), mIDNumber(gNextIDNumber.fetch_add(1)), mPort(new QSerialPort(this)),
      mWriteTimer(new QTimer(this))
{
    mWriteTimer->setSingleShot(true);
    mWriteTimer->setTimerType(Qt::PreciseTimer);
    connect(mWriteTimer, &QTimer::timeout, this, &LumoSerial::EndWrite);
    connect(mPort, &QSerialPort::readyRead, this, &LumoSerial::HandleReadyRead);
    // clearError itself emits errorOccurred with NoError, so without the first test HandleError
    // would trigger itself. The second keeps refused settings and failed opens from being reported
    // as line errors.
    connect(mPort, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError error) {
        if (error != QSerialPort::NoError && !mConfiguring)
            HandleError();
    });
}

LumoSerial::~LumoSerial() = default;

qint64 LumoSerial::NextIDNumber()
{
    return gNextIDNumber.load();
}

void LumoSerial::SetPortName(const QString& name)
{
    mPortName = name;
    if (!mPort->isOpen())
        mPort->setPortName(name);
}

void LumoSerial::SetupSerialPort(qint64 speedIndex, qint64 dataBitsIndex, qint64 stopBitsIndex,
                                 qint64 parityIndex)
{
    // Kept even while the port is closed, because Open reads the settings from here.
    mSettings = {speedIndex, dataBitsIndex, stopBitsIndex, parityIndex};
    if (mPort->isOpen())
        ApplySettings(IsPseudoTerminal(mPortName));
}

bool LumoSerial::IsPseudoTerminal(const QString& path)
{
    // Links are resolved first, so an alias that points into /dev/pts is recognised.
    // canonicalFilePath is empty for a path that does not exist, and the given path is then used.
    const QString target = QFileInfo(path).canonicalFilePath();
    const QString device = target.isEmpty() ? path : target;
    if (device.startsWith(QLatin1String("/dev/pts/")))
        return true;
    struct stat info {};
    if (::stat(device.toLocal8Bit().constData(), &info) != 0 || !S_ISCHR(info.st_mode))
        return false;
    // Unix98 pseudo-terminal slaves have majors 136 to 143.
    const unsigned int deviceMajor = major(info.st_rdev);
    return deviceMajor >= 136 && deviceMajor <= 143;
}

bool LumoSerial::ApplySettings(bool pseudoTerminal)
{
    // The rollback restores the previous value, not false, so when Open calls this the flag stays
    // set until Open itself returns.
    const QScopedValueRollback<bool> configuring(mConfiguring, true);
    mRefused.clear();
    const qint64 rate = SerialExtensions::BitRate(mSettings.SpeedIndex);
    struct Step {
        const char* Name;
        bool Ok;
        bool ToleratedOnPty;
    };
    // All four setters run while the array is being filled, so one refusal does not keep the later
    // settings from being tried and each refusal is recorded.
    const Step steps[] = {
        {"speed", mPort->setBaudRate(qint32(rate)), false},
        {"data bits", mPort->setDataBits(DataBitsOf(mSettings.DataBitsIndex)), true},
        {"parity", mPort->setParity(ParityOf(mSettings.ParityIndex)), true},
        {"stop bits", mPort->setStopBits(StopBitsOf(mSettings.StopBitsIndex)), false},
    };
    bool ok = true;
    for (const Step& step : steps) {
        if (step.Ok)
            continue;
        mRefused.append(QLatin1String(step.Name));
        // A pseudo-terminal that refuses data bits and parity still yields true, with both names
        // in mRefused; a refused speed or stop bits fails on any device.
        if (pseudoTerminal && step.ToleratedOnPty) {
            mTrace.append(QStringLiteral("Port %1: %2 refused by the pseudo-terminal %3; going on")
                              .arg(mIDNumber)
                              .arg(QLatin1String(step.Name), mPortName));
        } else {
            mTrace.append(QStringLiteral("Port %1: %2 refused by %3")
                              .arg(mIDNumber)
                              .arg(QLatin1String(step.Name), mPortName));
            ok = false;
        }
    }
    // A refused setting leaves an error on the port object; it is not a line error.
    mPort->clearError();
    return ok;
}

bool LumoSerial::Open()
{
    if (mPort->isOpen())
        return true;
    if (mPortName.isEmpty())
        return false;
    const QScopedValueRollback<bool> configuring(mConfiguring, true);
    mPort->setPortName(mPortName);
    // Open with settings every device takes, then ask for the meter's own.
    mPort->setBaudRate(qint32(SerialExtensions::BitRate(mSettings.SpeedIndex)));
    mPort->setDataBits(QSerialPort::Data8);
    mPort->setParity(QSerialPort::NoParity);
    mPort->setStopBits(QSerialPort::OneStop);
    mPort->setFlowControl(QSerialPort::NoFlowControl);
    if (!mPort->open(QIODevice::ReadWrite)) {
        mTrace.append(QStringLiteral("Port %1: cannot open %2: %3").arg(mIDNumber).arg(mPortName, mPort->errorString()));
        // mConfiguring is set here, so no Error signal is sent; the caller learns of the failure
        // from the false result and the trace.
        mPort->clearError();
        return false;
    }
    if (!ApplySettings(IsPseudoTerminal(mPortName))) {
        mPort->close();
        return false;
    }
    mTrace.append(QStringLiteral("Port %1: opened %2").arg(mIDNumber).arg(mPortName));
    return true;
}

bool LumoSerial::IsOpen() const
{
    return mPort->isOpen();
}

void LumoSerial::Close()
{
    // A timer left running would call EndWrite after the close and could announce data on a closed
    // port.
    mWriteTimer->stop();
    mIsWriting = false;
    mDataIsAvailable = false;
    if (mPort->isOpen())
        mPort->close();
}

void LumoSerial::Flush()
{
    if (mPort->isOpen())
        mPort->flush();
}

double LumoSerial::SecondsPerCharacter() const
{
    return SerialExtensions::SecondsPerCharacter(mSettings.SpeedIndex, mSettings.DataBitsIndex,
                                                 mSettings.StopBitsIndex, mSettings.ParityIndex);
}

qint64 LumoSerial::BytesAvailable() const
{
    return mPort->isOpen() ? mPort->bytesAvailable() : 0;
}

QByteArray LumoSerial::ReadAvailable()
{
    return mPort->isOpen() ? mPort->read(mPort->bytesAvailable()) : QByteArray();
}

void LumoSerial::Write(const QByteArray& data)
{
    if (mPort->isOpen()) {
        // Bytes of an earlier reply never reach the next exchange.
        mPort->readAll();
        mPort->clear(QSerialPort::Input);
    }
    // Set before the bytes go out, so input that arrives during sending is held back. Clearing the
    // other flag drops a notice still held from an earlier exchange.
    mIsWriting = true;
    mDataIsAvailable = false;
    if (mPort->isOpen())
        mPort->write(data);
    const double seconds = SecondsPerCharacter() * double(data.size());
    // Rounded up so the timer is not set shorter than the computed time: 17 bytes at 1/960 second
    // each take 17.7 ms and give 18. Empty data gives 0, and EndWrite then runs from the event
    // loop. A second Write restarts the timer.
    mWriteTimer->start(int(std::ceil(seconds * 1000.0)));
}

void LumoSerial::EndWrite()
{
    // Both flags are settled before the signal, so a slot can call Write straight away without its
    // new state being overwritten. One signal covers all notices held during the write.
    mIsWriting = false;
    if (mDataIsAvailable) {
        mDataIsAvailable = false;
        emit DataAvailable();
    }
}

void LumoSerial::HandleReadyRead()
{
    if (mIsWriting) {
        mDataIsAvailable = true;
        return;
    }
    emit DataAvailable();
}

void LumoSerial::HandleError()
{
    // The code is read first because clearError resets it to NoError.
    const int code = int(mPort->error());
    mPort->clearError();
    emit Error(code, QString());
}

}  // namespace lumo::meters
