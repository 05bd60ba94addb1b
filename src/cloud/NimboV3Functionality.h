#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>

namespace lumo::core {
class WebConnection;
}

namespace lumo::cloud {

// The gateway's version-3 calls for one cloud meter of kind NimboMeterV3: switching a relay for
// a time ("setMeter" with the JSON command "RelayDurationSet") and reading the meter's settings
// (one "readMeter" reading). Each request carries a function name that comes back with its
// outcome, is posted as a raw command and a cloud monitor line (key masked), and ends once within
// TimeoutMilliseconds: Success(function, body) for a 2xx reply, Error(code, function) for a
// transfer failure (the HTTP client's code) or any other status (the status), or
// Timeout(function). One request at a time: a new one replaces the pending one, whose outcome is
// then never reported. Main thread only.
class NimboV3Functionality final : public QObject {
    Q_OBJECT
public:
    static constexpr int TimeoutMilliseconds = 5000;

    explicit NimboV3Functionality(QObject* parent = nullptr);
    ~NimboV3Functionality() override;

    // Closes (close true) or opens relay 1 or 2 for `duration` seconds.
    void ChangeRelay(qint64 meterNumber, const QString& key, int relay, bool close, qint64 duration);
    void RequestMeterSettings(qint64 meterNumber, const QString& key);
    // Stops a request in progress; its outcome is never reported.
    void Disconnect() { EndRequest(); }

    // "https://<gateway host>/<path>?key=<key, encoded>&meter=<n>".
    static QString BaseURL(qint64 meterNumber, const QString& key, const QString& path);
    // The relay command's content, members in order.
    static nlohmann::ordered_json RelayCommand(int relay, bool close, qint64 duration, const QString& accessPassword);

    QString FunctionUsed() const { return functionUsed; }
    bool IsPending() const { return timeoutTimer.isActive(); }

signals:
    void Success(QString functionName, QString body);
    void Error(qint64 code, QString functionName);
    void Timeout(QString functionName);

private:
    void Start(qint64 meterNumber, const QString& url, const std::optional<nlohmann::ordered_json>& json,
               const QString& functionName, bool post);
    void HandleTimeout();
    void EndRequest();

    QString functionUsed;
    QTimer timeoutTimer;
    std::unique_ptr<core::WebConnection> mConnection;
};

}  // namespace lumo::cloud
