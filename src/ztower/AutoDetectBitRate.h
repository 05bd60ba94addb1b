#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QTimer;

namespace lumo::meters {
class LumoSerial;
}

namespace lumo::ztower {

// Finds the bit rate at which a zTower answers on a serial port: sends Get Status at the start
// rate, then at 9600, 19200, 38400, 57600, 115200 and 230400 bit/s (the start rate once), and
// stops at the first well-formed OK status reply. Each try waits at most 3 seconds after the
// request has gone out; a reply of any other kind ends its try at once. It runs as a state
// machine on the main thread's event loop (never a nested loop): Progress reports each try
// ("Trying 9600 bps...") and an empty text at the end, Finished(found, rate) ends every run once.
// The port is its own, 8 data bits, no parity, 1 stop bit; the meter's connection is not used.
class AutoDetectBitRate final : public QObject {
    Q_OBJECT
public:
    explicit AutoDetectBitRate(QObject* parent = nullptr);
    ~AutoDetectBitRate() override;

    // The rates in the order they are tried.
    static QList<qint64> RateOrder(qint64 startRate);
    // Starts a run; false (and nothing else) while one runs or for a start rate that is no rate.
    bool Start(const QString& portPath, quint64 serialNumber, qint64 startRate);
    // Ends a run at once with Finished(false, ...).
    void Cancel();
    bool IsRunning() const { return mRunning; }
    // The rate of the current or last try.
    qint64 rateFound() const { return mRate; }
    // Milliseconds each try waits for its reply (3000; tests shorten it).
    void SetTryTime(int milliseconds) { mTryMs = milliseconds; }

signals:
    void Progress(const QString& text);
    void Finished(bool found, qint64 rate);

private:
    void NextTry();
    void EndTry();
    void Finish(bool found);
    void OnData();

    QList<qint64> mOrder;
    QString mPortPath;
    QByteArray mRequest;
    QByteArray mReceived;
    QPointer<meters::LumoSerial> mPort;
    QTimer* mTimer = nullptr;  // child
    qint64 mRate = 0;
    int mTryMs = 3000;
    bool mRunning = false;
};

}  // namespace lumo::ztower
