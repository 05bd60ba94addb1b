#pragma once

#include <QObject>

class QWidget;

namespace lumo::ui::controls {

// Notes whether the user has typed into or clicked an input control inside `area` since the watch
// was made, so that a window can ask before a key throws such input away. Keys that only move the
// focus or close (Tab, Shift+Tab, Escape, a lone modifier) and presses on what takes no focus and is
// no button do not count. Watches the application's events; goes with `area`. Main thread.
class UserInputWatch final : public QObject {
public:
    explicit UserInputWatch(QWidget& area);
    bool Touched() const { return mTouched; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& mArea;
    bool mTouched = false;
};

}  // namespace lumo::ui::controls
