#pragma once

#include "core/tasks/WorkCarrier.h"

#include <QObject>
#include <QPointer>

class QLabel;
class QProgressBar;
class QPushButton;

namespace lumo::ui::controls {

// Shows one work of the carrier in a label, a bar and a Cancel button (each may be null): the
// work's range and value move the bar (a range of 0 to 0 is busy), its latest progress text
// replaces the label's, and the button (while enabled) cancels the work and is disabled until it
// ends. Several followers may share one button (the rows of one sheet): a click cancels each
// one's work. Ended comes once, after the work's body has returned, however it ended. Main
// thread.
class WorkProgress final : public QObject {
    Q_OBJECT
public:
    WorkProgress(QLabel* label, QProgressBar* bar, QPushButton* cancel, QObject* parent);

    // Follows `work` from now on (one work per follower).
    void Follow(const core::WorkHandle& work);
    const core::WorkHandle& Work() const { return mWork; }
    // A work is followed and has not ended.
    bool Following() const;
    // What the Cancel button does, while it is enabled.
    void Cancel();
    // Where the progress texts go from now on.
    void SetLabel(QLabel* label) { mLabel = label; }

signals:
    void Ended();

private:
    QPointer<QLabel> mLabel;
    QPointer<QProgressBar> mBar;
    QPointer<QPushButton> mCancel;
    core::WorkHandle mWork;
    bool mEnded = false;
};

}  // namespace lumo::ui::controls
