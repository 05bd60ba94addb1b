#pragma once

#include "core/tasks/WorkCarrier.h"

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

namespace lumo::ui::controls {

class WorkProgress;

// A sheet shown over a window while long work runs: a bold label, a bar (maximum 0: busy with no
// amount) and "Cancel". Every way out (Cancel, Escape, Ctrl+W, the title bar's close box) does
// what Cancel does while Cancel is enabled, and nothing while it is not.
//
// Following a work of the carrier (Follow), the sheet owns its end: Cancel asks the work to stop
// and is disabled, the sheet stays until the work's body has returned, then closes itself and
// raises WorkEnded (on every path: done, failed, cancelled, stopped by a quit). Its owner reads
// the outcome from the work there. Without a followed work, the owner wires Cancel and hides the
// sheet itself. Main thread.
class ProgressSheet : public QDialog {
    Q_OBJECT
public:
    ProgressSheet(const QString& objectName, const QString& text, QWidget* parent);

    // Follows `work`: its progress moves the bar (and a progress text replaces the label).
    void Follow(const core::WorkHandle& work);
    // The followed work, if any.
    const core::WorkHandle& Work() const;

    QLabel* Label1;
    QProgressBar* ProgressBar1;
    QPushButton* CancelButton;

signals:
    // The followed work has ended and the sheet has closed.
    void WorkEnded();

protected:
    void reject() override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    WorkProgress* mProgress;
};

}  // namespace lumo::ui::controls
