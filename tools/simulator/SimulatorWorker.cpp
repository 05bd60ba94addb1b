#include "simulator/SimulatorWorker.h"

#include "simulator/MeterSimulator.h"

#include <QHostAddress>
#include <QPointer>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace lumo::simulator {

namespace {
constexpr char SOH = '\x01';
constexpr char ETX = '\x03';
constexpr char ACK = '\x06';
constexpr char NAK = '\x15';
constexpr char ZTowerStart = '\x43';
}  // namespace

SimulatorWorker::SimulatorWorker(MeterSimulator* owner) : mOwner(owner) {}

SimulatorWorker::~SimulatorWorker()
{
    CloseAll();
}

void SimulatorWorker::CloseAll()
{
    delete mNotifier;
    mNotifier = nullptr;
    if (mServer) {
        mServer->close();
        delete mServer;
        mServer = nullptr;
    }
    for (QTcpSocket* socket : findChildren<QTcpSocket*>()) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    if (mMasterFd >= 0)
        ::close(mMasterFd);
    if (mSlaveFd >= 0)
        ::close(mSlaveFd);
    mMasterFd = mSlaveFd = -1;
    mPtyPath.clear();
    mLines.clear();
}

int SimulatorWorker::AddLine(std::function<void(const QByteArray&)> write)
{
    const int id = mNextLine++;
    mLines[id].Write = std::move(write);
    return id;
}

QString SimulatorWorker::OpenPseudoTerminal()
{
    if (!mPtyPath.isEmpty())
        return mPtyPath;
    char name[256] = {};
    if (::openpty(&mMasterFd, &mSlaveFd, name, nullptr, nullptr) != 0)
        return {};
    termios settings{};
    if (::tcgetattr(mSlaveFd, &settings) == 0) {
        ::cfmakeraw(&settings);
        ::tcsetattr(mSlaveFd, TCSANOW, &settings);
    }
    ::fcntl(mMasterFd, F_SETFL, ::fcntl(mMasterFd, F_GETFL) | O_NONBLOCK);
    mPtyPath = QString::fromLocal8Bit(name);
    const int fd = mMasterFd;
    const int lineId = AddLine([fd](const QByteArray& bytes) {
        qsizetype done = 0;
        int tries = 0;
        while (done < bytes.size() && tries < 1000) {
            const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
            if (n > 0) {
                done += n;
            } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                ++tries;
                QThread::usleep(1000);
            } else {
                break;
            }
        }
    });
    mNotifier = new QSocketNotifier(static_cast<qintptr>(mMasterFd), QSocketNotifier::Read, this);
    connect(mNotifier, &QSocketNotifier::activated, this, [this, lineId] {
        char data[4096];
        for (;;) {
            const ssize_t n = ::read(mMasterFd, data, sizeof data);
            if (n <= 0)
                break;
            Feed(lineId, QByteArray(data, static_cast<qsizetype>(n)));
        }
    });
    return mPtyPath;
}

quint16 SimulatorWorker::Listen(quint16 port)
{
    if (mServer)
        return mServer->serverPort();
    mServer = new QTcpServer(this);
    if (!mServer->listen(QHostAddress::LocalHost, port)) {
        delete mServer;
        mServer = nullptr;
        return 0;
    }
    connect(mServer, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = mServer->nextPendingConnection()) {
            socket->setParent(this);
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            mOwner->CountConnection();
            QPointer<QTcpSocket> guard(socket);
            const int lineId = AddLine([guard](const QByteArray& bytes) {
                if (guard && guard->state() == QAbstractSocket::ConnectedState) {
                    guard->write(bytes);
                    guard->flush();
                }
            });
            connect(socket, &QTcpSocket::readyRead, this,
                    [this, socket, lineId] { Feed(lineId, socket->readAll()); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket, lineId] {
                // What came before the end is taken in first: an ended connection's frames are all counted.
                Feed(lineId, socket->readAll());
                mLines.erase(lineId);
                mOwner->CountConnectionEnded();
                socket->deleteLater();
            });
        }
    });
    return mServer->serverPort();
}

void SimulatorWorker::Send(int lineId, const QByteArray& bytes, int delayMs, int chunkSize, int gapMs)
{
    if (bytes.isEmpty())
        return;
    if (chunkSize <= 0 || chunkSize >= bytes.size()) {
        if (delayMs <= 0) {
            auto it = mLines.find(lineId);
            if (it != mLines.end())
                it->second.Write(bytes);
            return;
        }
        QTimer::singleShot(delayMs, this, [this, lineId, bytes] {
            auto it = mLines.find(lineId);
            if (it != mLines.end())
                it->second.Write(bytes);
        });
        return;
    }
    const QByteArray first = bytes.left(chunkSize);
    const QByteArray rest = bytes.mid(chunkSize);
    QTimer::singleShot(delayMs, this, [this, lineId, first, rest, chunkSize, gapMs] {
        auto it = mLines.find(lineId);
        if (it == mLines.end())
            return;
        it->second.Write(first);
        Send(lineId, rest, gapMs, chunkSize, gapMs);
    });
}

void SimulatorWorker::SendEndless(int lineId, int left)
{
    constexpr int kPiece = 1024;
    auto it = mLines.find(lineId);
    if (it == mLines.end() || left <= 0)
        return;
    it->second.Write(QByteArray(std::min(kPiece, left), 'Z'));
    QTimer::singleShot(2, this, [this, lineId, left] { SendEndless(lineId, left - kPiece); });
}

void SimulatorWorker::Feed(int lineId, const QByteArray& bytes)
{
    auto it = mLines.find(lineId);
    if (it == mLines.end())
        return;
    Line& line = it->second;
    line.Input += bytes;
    QByteArray& in = line.Input;
    while (!in.isEmpty()) {
        if (in[0] == '/') {
            const qsizetype end = in.indexOf("\r\n");
            if (end < 0) {
                if (in.size() > 64)
                    in.remove(0, 1);
                else
                    break;
                continue;
            }
            const QByteArray frame = in.left(end + 2);
            in.remove(0, end + 2);
            mOwner->RecordFrame(frame);
            HandleStart(lineId, line, frame);
        } else if (in[0] == SOH) {
            const qsizetype etx = in.indexOf(ETX, 1);
            if (etx < 0) {
                if (in.size() > 256)
                    in.remove(0, 1);
                else
                    break;
                continue;
            }
            const bool stop = in.mid(1, 2) == "B0";
            const int checkLength = (stop || !line.Selected || !line.Selected->UsesCrc()) ? 1 : 2;
            if (in.size() < etx + 1 + checkLength)
                break;
            const QByteArray frame = in.left(etx + 1 + checkLength);
            in.remove(0, frame.size());
            mOwner->RecordFrame(frame);
            HandleSohFrame(lineId, line, frame);
        } else if (in[0] == ZTowerStart) {
            // 0x43, 5-byte serial number, opcode, body length, body, 2 CRC bytes
            if (in.size() < 8)
                break;
            const qsizetype length = 10 + static_cast<quint8>(in[7]);
            if (in.size() < length)
                break;
            const QByteArray frame = in.left(length);
            in.remove(0, length);
            mOwner->RecordFrame(frame);
            HandleZTowerFrame(lineId, frame);
        } else {
            in.remove(0, 1);  // noise between frames
        }
    }
}

void SimulatorWorker::HandleStart(int lineId, Line& line, const QByteArray& frame)
{
    // "/?" + 12 digits + ["00" | "01"] + "!" CR LF
    const QByteArray body = frame.mid(2, frame.size() - 4);
    line.Selected.reset();
    line.Authorized = false;
    if (body.size() < 13 || !body.endsWith('!'))
        return;
    bool ok = false;
    const qint64 number = body.left(12).toLongLong(&ok);
    if (!ok)
        return;
    const QByteArray request = body.mid(12, body.size() - 13);
    char kind = 'A';
    if (request == "01")
        kind = 'B';
    else if (!request.isEmpty() && request != "00")
        return;
    auto meter = mOwner->FindMeter(number);
    if (!meter)
        return;
    line.Selected = meter;
    const int generation = meter->Settings().Generation;
    if (kind == 'B' && generation < 4)
        return;  // older meters know no request B
    Reply(lineId, line, QByteArray(1, kind));
}

void SimulatorWorker::Reply(int lineId, Line& line, const QByteArray& request)
{
    const SimulatedFault fault = line.Selected->TakeFault(request[0]);
    if (fault.Replies != 0 && fault.Silent)
        return;
    QByteArray reply = line.Selected->BuildReply(request[0], fault);
    if (fault.Replies != 0 && fault.ShortReply >= 0)
        reply = reply.left(fault.ShortReply);
    if (fault.Replies != 0 && fault.ExtraBytes > 0)
        reply += QByteArray(fault.ExtraBytes, '0');
    if (fault.Replies != 0)
        Send(lineId, reply, fault.DelayMs, fault.ChunkSize, fault.ChunkGapMs);
    else
        Send(lineId, reply, 0, 0, 0);
}

void SimulatorWorker::HandleSohFrame(int lineId, Line& line, const QByteArray& frame)
{
    const qsizetype etx = frame.indexOf(ETX, 1);
    const QByteArray body = frame.mid(1, etx);  // after SOH, through ETX
    const QByteArray check = frame.mid(etx + 1);
    const QByteArray command = body.left(2);
    if (command == "B0") {
        line.Selected.reset();
        line.Authorized = false;
        return;
    }
    if (!line.Selected)
        return;
    bool checkOk = false;
    if (line.Selected->UsesCrc()) {
        const quint16 crc = SimulatorChecks::Crc16(body);
        checkOk = check.size() == 2 && static_cast<quint8>(check[0]) == (crc & 0x7F) &&
                  static_cast<quint8>(check[1]) == ((crc >> 8) & 0x7F);
    } else {
        checkOk = check.size() == 1 && static_cast<quint8>(check[0]) == SimulatorChecks::Sum7(body);
    }
    const qsizetype open = body.indexOf('(');
    const qsizetype close = body.lastIndexOf(')');
    const QByteArray value = (open >= 0 && close > open) ? body.mid(open + 1, close - open - 1) : QByteArray();
    if (command == "R1") {
        // A register read: "R1" STX "00" + register + ETX; no password needed.
        const QByteArray code = body.mid(5, 2);
        if (!checkOk || body.mid(3, 2) != "00" || body.size() != 8)
            return;
        const char request = SimulatedMeter::RequestOfRegister(code);
        if (request == 0)
            return;
        const SimulatedFault fault = line.Selected->TakeFault(request);
        if (fault.Replies != 0 && fault.Silent)
            return;
        QByteArray reply = line.Selected->BuildRegisterReply(code, fault);
        if (reply.isEmpty())
            return;  // a register the generation lacks: no answer
        if (fault.Replies != 0 && fault.ShortReply >= 0)
            reply = reply.left(fault.ShortReply);
        if (fault.Replies != 0 && fault.ExtraBytes > 0)
            reply += QByteArray(fault.ExtraBytes, '0');
        if (fault.Replies != 0)
            Send(lineId, reply, fault.DelayMs, fault.ChunkSize, fault.ChunkGapMs);
        else
            Send(lineId, reply, 0, 0, 0);
        return;
    }
    char request = 0;
    if (command == "P1")
        request = 'P';
    else if (command == "W1" && body.size() > 7)
        request = 'W';
    else
        return;
    const SimulatedFault fault = line.Selected->TakeFault(request);
    const bool faulty = fault.Replies != 0;
    if (faulty && fault.Silent)
        return;
    bool accepted = false;
    if (request == 'P') {
        accepted = !(faulty && fault.Nak) && checkOk && line.Selected->CheckPassword(value);
        line.Authorized = accepted;
    } else {
        const QByteArray registerCode = body.mid(5, 2);
        accepted = !(faulty && fault.Nak) && checkOk && line.Authorized && body.mid(3, 2) == "00" &&
                   line.Selected->ApplyWrite(registerCode, value);
    }
    if (!faulty) {
        Send(lineId, QByteArray(1, accepted ? ACK : NAK), 0, 0, 0);
        return;
    }
    if (fault.Endless) {
        SendEndless(lineId, 128 * 1024);
        return;
    }
    QByteArray answer = fault.Answer.isEmpty() ? QByteArray(1, accepted ? ACK : NAK) : fault.Answer;
    if (fault.ExtraBytes > 0)
        answer += QByteArray(fault.ExtraBytes, '0');
    Send(lineId, answer, fault.DelayMs, fault.ChunkSize, fault.ChunkGapMs);
}

void SimulatorWorker::HandleZTowerFrame(int lineId, const QByteArray& frame)
{
    quint64 serial = 0;
    for (int i = 1; i <= 5; ++i)
        serial = (serial << 8) | static_cast<quint8>(frame[i]);
    auto device = mOwner->FindZTower(serial);
    if (!device)
        return;  // another device's frame, or a number no device has
    const SimulatedFault fault = device->TakeFault();
    QByteArray reply = device->Answer(frame);
    if (fault.Replies == 0) {
        Send(lineId, reply, 0, 0, 0);
        return;
    }
    if (fault.Silent)
        return;
    if (fault.WrongModelCode)  // the answer of another device
        reply = SimulatedZTower::Frame(static_cast<quint8>(reply[0]), serial + 1, static_cast<quint8>(reply[6]),
                                       reply.mid(8, static_cast<quint8>(reply[7])));
    if (fault.ResponseCode >= 0)
        reply = SimulatedZTower::Frame(static_cast<quint8>(reply[0]), serial, fault.ResponseCode, QByteArray());
    if (fault.BadCheck)
        reply[reply.size() - 1] = static_cast<char>(reply[reply.size() - 1] ^ 0x5A);
    if (fault.ShortReply >= 0)
        reply = reply.left(fault.ShortReply);
    if (fault.ExtraBytes > 0)
        reply += QByteArray(fault.ExtraBytes, '\0');
    Send(lineId, reply, fault.DelayMs, fault.ChunkSize, fault.ChunkGapMs);
}

}  // namespace lumo::simulator
