#pragma once

#include <QString>
#include <QVariant>

namespace lumo::ui::meterinfo {

// The result of one command, as its protocol's ending (or a cloud gateway's answer) hands it to
// the HandleSocketEvent of the window or panel that sent it: the name of the protocol control
// that ran the command, how it ended, and what came with the ending.
struct SocketEvent {
    // The ending: "Success", "Error", "Timeout" (a cloud request's; a zTower's time-out, "TimeOut")
    // or "SocketError" (a zTower's connection error).
    enum class Outcome { Success, Error, Timeout, SocketError };

    QString Source;
    Outcome Result = Outcome::Error;
    // A failure's number: the protocol's error kind on the meter panels (3: the meter refused the
    // password), the gateway's code for a cloud request, the error number on the zTower panels.
    qint64 Code = 0;
    QString Message; // a failure's text, which no result handler shows
    // What a success brings: the readings, the six months, the time-of-use set, the gateway's reply.
    QVariant Payload;

    static SocketEvent Success(const QString& source, const QVariant& payload = QVariant())
    {
        return {source, Outcome::Success, 0, QString(), payload};
    }
    static SocketEvent Error(const QString& source, qint64 code, const QString& message = QString())
    {
        return {source, Outcome::Error, code, message, QVariant()};
    }
    static SocketEvent Timeout(const QString& source)
    {
        return {source, Outcome::Timeout, 0, QString(), QVariant()};
    }

    bool operator==(const SocketEvent&) const = default;
};

} // namespace lumo::ui::meterinfo
