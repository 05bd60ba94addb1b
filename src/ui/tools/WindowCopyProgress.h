#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

namespace lumo::ui::tools {

// The sheet shown over the database manager while it copies, verifies or rebuilds: a bold
// label, a bar (maximum 0: busy with no amount) and "Cancel" (the Escape key presses it). Its
// owner sets the texts and wires the button. Main thread.
class WindowCopyProgress final : public QDialog {
    Q_OBJECT
public:
    explicit WindowCopyProgress(QWidget* parent = nullptr);

    QLabel* Label1;
    QProgressBar* ProgressBar1;
    QPushButton* CancelButton;

protected:
    // Escape presses Cancel only while it is enabled; the sheet never closes by itself (its owner
    // hides and deletes it when the work ends).
    void reject() override;
};

}  // namespace lumo::ui::tools
