#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

namespace lumo::ui::controls {

// A sheet shown over a window while long work runs: a bold label, a bar (maximum 0: busy with no
// amount) and "Cancel" (the Escape key and the close box press it while it is enabled). It never
// closes by itself: its owner sets the texts, wires the button, and hides it when the work ends.
// Main thread.
class ProgressSheet : public QDialog {
    Q_OBJECT
public:
    ProgressSheet(const QString& objectName, const QString& text, QWidget* parent);

    QLabel* Label1;
    QProgressBar* ProgressBar1;
    QPushButton* CancelButton;

protected:
    void reject() override;
};

}  // namespace lumo::ui::controls
