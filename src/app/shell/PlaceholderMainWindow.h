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
    // `startMeters` runs once, `startDelayMs` after the window is first shown.
    explicit PlaceholderMainWindow(std::function<void()> startMeters, int startDelayMs = 30'000);
    void SetStatusText(const QString& text);
    // Puts the window's lists in place of its title; the window takes ownership.
    void SetBody(QWidget* body);
    bool MetersStarted() const { return mMetersStarted; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::function<void()> mStartMeters;
    QTimer* mStartTimer = nullptr;
    QLabel* mStatus = nullptr;
    QLabel* mTitle = nullptr;
    bool mMetersStarted = false;
};

}  // namespace lumo::app
