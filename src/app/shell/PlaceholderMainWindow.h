#pragma once

#include <QMainWindow>

#include <functional>

class QLabel;
class QTimer;

namespace lumo::app {

// The main window until the real one exists: it shows the shared menu bar, takes the quit and
// login-item commands, and starts reading the meters 30 seconds after it opens. Main thread.
class PlaceholderMainWindow final : public QMainWindow {
    Q_OBJECT
public:
    // `startMeters` runs once, `startDelayMs` after the window is first shown; the status line
    // shows `meterCount`'s answer before and after.
    explicit PlaceholderMainWindow(std::function<void()> startMeters, std::function<qint64()> meterCount,
                                   int startDelayMs = 30'000);
    QString StatusText() const;
    // Puts the window's lists in place of its title; the window takes ownership.
    void SetBody(QWidget* body);
    bool MetersStarted() const { return mMetersStarted; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ShowStatus();

    std::function<void()> mStartMeters;
    std::function<qint64()> mMeterCount;
    int mStartDelayMs;
    QTimer* mStartTimer = nullptr;
    QLabel* mStatus = nullptr;
    QLabel* mTitle = nullptr;
    bool mMetersStarted = false;
};

}  // namespace lumo::app
