#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;

namespace lumo::ui::eventmanager {

// The sheet over the event manager window while a report runs on demand: "Running Report..."
// and a busy bar. The page closes it when the run ends. Main thread.
class ReportExecuteSheet final : public QDialog {
    Q_OBJECT
public:
    explicit ReportExecuteSheet(QWidget* parent);

    QLabel* Label1;
    QProgressBar* ProgressBar1;

protected:
    // The sheet has no button: only the end of the run closes it.
    void reject() override {}
};

} // namespace lumo::ui::eventmanager
