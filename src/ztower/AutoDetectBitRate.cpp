/*
 * Steps through a queue of bit rates, one port and one request per step, driven by the timer and
 * the port's data signal. NextTry opens the port and sends the request; then either OnData gets a
 * whole reply or the timer runs out, and both release the port through EndTry before going on.
 * Finish closes the run. A receiver may cancel from within a signal, so mRunning is checked again
 * after Progress is emitted.
 */
#include "ztower/AutoDetectBitRate.h"

#include "meters/LumoSerial.h"
#include "ztower/SystemCommands.h"
#include "ztower/ZTower.h"

#include <QTimer>

#include <cmath>

namespace lumo::ztower {

AutoDetectBitRate::AutoDetectBitRate(QObject* parent) : QObject(parent), mTimer(new QTimer(this))
{
    mTimer->setSingleShot(true);
    connect(mTimer, &QTimer::timeout, this, [this] {
        EndTry();
        NextTry();
    });
}

// Closes the port of a try still under way. Finished is not emitted in this case.
AutoDetectBitRate::~AutoDetectBitRate()
{
    if (mPort)
        mPort->Close();
}

// Rates here are the zTower's consecutive codes, not bits per second, which is why the loop can
// step by one.
QList<qint64> AutoDetectBitRate::RateOrder(qint64 startRate)
{
    QList<qint64> order{startRate};
    for (qint64 rate = ZTower::Baud9600; rate <= ZTower::Baud230400; ++rate)
        if (rate != startRate)
            order << rate;
    return order;
}

bool AutoDetectBitRate::Start(const QString& portPath, quint64 serialNumber, qint64 startRate)
{
    if (mRunning || !ZTower::IsBaudRate(startRate))
        return false;
    mRunning = true;
    mPortPath = portPath;
    mOrder = RateOrder(startRate);
    mRequest = CommandGetStatus(serialNumber).GetCommandAsBytes();
    // Deferred so that no signal is emitted before Start has returned. If the run is cancelled
    // before then, NextTry finds mRunning false and does nothing.
    QTimer::singleShot(0, this, &AutoDetectBitRate::NextTry);
    return true;
}

void AutoDetectBitRate::Cancel()
{
    if (!mRunning)
        return;
    EndTry();
    Finish(false);
}

void AutoDetectBitRate::NextTry()
{
    if (!mRunning)
        return;
    while (!mOrder.isEmpty()) {
        mRate = mOrder.takeFirst();
        emit Progress(QStringLiteral("Trying ") + ZTower::BaudRateAsString(mRate) + QStringLiteral(" bps..."));
        if (!mRunning)
            return;  // cancelled from the progress receiver
        auto* port = new meters::LumoSerial(this);
        port->SetPortName(mPortPath);
        port->SetupSerialPort(ZTower::zTowerToSerialBaudRate(mRate), 3, 0, 0);
        if (!port->Open()) {
            port->deleteLater();
            continue;  // this rate cannot be set on the port: the next one
        }
        mPort = port;
        mReceived.clear();
        connect(port, &meters::MeterConnection::DataAvailable, this, &AutoDetectBitRate::OnData);
        port->Write(mRequest);
        // The time the request spends on the line is added to the waiting time, as it matters at
        // slow rates. If a character takes 1/960 s, 12 bytes need 12.5 ms, rounded up to 13, and
        // the timer runs for 3013 ms.
        const int lineMs = static_cast<int>(std::ceil(port->SecondsPerCharacter() * mRequest.size() * 1000.0));
        mTimer->start(lineMs + mTryMs);
        return;
    }
    Finish(false);
}

void AutoDetectBitRate::OnData()
{
    if (!mPort || !mRunning)
        return;
    // A reply may arrive in pieces, so the bytes are collected until they make a whole frame; the
    // timer keeps running meanwhile.
    mReceived += mPort->ReadAvailable();
    const auto reply = Command::GetCommandFromIncomingMessageBytes(mReceived);
    if (!reply)
        return;  // not yet one whole frame
    mTimer->stop();
    EndTry();
    if (reply->GetOpcode() == ZTower::GetStatus && reply->responseCode() == ZTower::OK)
        Finish(true);
    else
        NextTry();
}

void AutoDetectBitRate::EndTry()
{
    mTimer->stop();
    if (mPort) {
        // Disconnected first so that closing cannot call back into OnData. deleteLater is needed
        // because OnData, which calls this, runs inside a signal of this very port.
        mPort->disconnect(this);
        mPort->Close();
        mPort->deleteLater();
        mPort = nullptr;
    }
}

void AutoDetectBitRate::Finish(bool found)
{
    // Cleared before the signals go out, so a receiver of Finished can start a new run at once.
    // The rate sent along is the last one set, even when nothing was found.
    mRunning = false;
    mOrder.clear();
    emit Progress(QString());
    emit Finished(found, mRate);
}

}  // namespace lumo::ztower
