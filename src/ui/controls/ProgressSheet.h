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
// the outcome from the work there. A sheet whose job goes on after the work (StayOpen: a transfer
// of what the work made) only raises WorkEnded, and its owner goes on or closes it. Without a
// followed work, the owner wires Cancel and hides the sheet itself. Main thread.
class ProgressSheet : public QDialog {
    Q_OBJECT
public:
    ProgressSheet(const QString& objectName, const QString& text, QWidget* parent);

    enum class AtEnd { Close, StayOpen };
    // Follows `work`: its progress moves the bar (and a progress text replaces the label).
    void Follow(const core::WorkHandle& work, AtEnd atEnd = AtEnd::Close);
    // The followed work, if any.
    const core::WorkHandle& Work() const;

    void setVisible(bool visible) override;

    QLabel* Label1;
    QProgressBar* ProgressBar1;
    QPushButton* CancelButton;

signals:
    // The followed work has ended and the sheet has closed.
    void WorkEnded();

protected:
    void reject() override;
    void keyPressEvent(QKeyEvent* event) override;
    // Where the followed work's progress texts go (Label1 unless a derived sheet says otherwise).
    void SetProgressTextLabel(QLabel* label);

private:
    WorkProgress* mProgress;
    AtEnd mAtEnd = AtEnd::Close;
    bool mEnded = false;  // the followed work has ended and the sheet closed
};

}  // namespace lumo::ui::controls
