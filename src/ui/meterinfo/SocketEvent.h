#pragma once

#include <QString>
#include <QVariant>

namespace lumo::ui::meterinfo {

// The name of the protocol control that ran a command ("SocketReadCurrentValues"), by which a
// window or panel tells which of its commands a result belongs to; `Is` is the one comparison of
// sources.
class CommandSource {
public:
    // Most results are told apart letter case aside; those of the rates, the relays, the pulse
    // ratios, the six months and the latest data by their exact names.
    enum class LetterCase { Ignored, Counts };

    CommandSource() = default;
    CommandSource(QString name) : mName(std::move(name)) {}
    CommandSource(QLatin1String name) : mName(name) {}
    CommandSource(const char* name) : mName(QLatin1String(name)) {}

    const QString& Name() const { return mName; }
    bool Is(const CommandSource& name, LetterCase letterCase = LetterCase::Ignored) const
    {
        return mName.compare(name.mName, letterCase == LetterCase::Ignored ? Qt::CaseInsensitive
                                                                           : Qt::CaseSensitive) == 0;
    }
    bool StartsWith(QLatin1String prefix) const { return mName.startsWith(prefix); }

    bool operator==(const CommandSource&) const = default;

private:
    QString mName;
};

// The result of one command, as its protocol's ending (or a cloud gateway's answer) hands it to
// the HandleSocketEvent of the window or panel that sent it: the name of the protocol control
// that ran the command, how it ended, and what came with the ending.
struct SocketEvent {
    // The ending: "Success", "Error", "Timeout" (a cloud request's; a zTower's time-out, "TimeOut")
    // or "SocketError" (a zTower's connection error).
    enum class Outcome { Success, Error, Timeout, SocketError };

    CommandSource Source;
    Outcome Result = Outcome::Error;
    // A failure's number: the protocol's error kind on the meter panels (3: the meter refused the
    // password), the gateway's code for a cloud request, the error number on the zTower panels.
    qint64 Code = 0;
    QString Message; // a failure's text, which no result handler shows
    // What a success brings: the readings, the six months, the time-of-use set, the gateway's reply.
    QVariant Payload;

    static SocketEvent Success(const CommandSource& source, const QVariant& payload = QVariant())
    {
        return {source, Outcome::Success, 0, QString(), payload};
    }
    static SocketEvent Error(const CommandSource& source, qint64 code, const QString& message = QString())
    {
        return {source, Outcome::Error, code, message, QVariant()};
    }
    static SocketEvent Timeout(const CommandSource& source)
    {
        return {source, Outcome::Timeout, 0, QString(), QVariant()};
    }

    bool operator==(const SocketEvent&) const = default;
};

} // namespace lumo::ui::meterinfo
