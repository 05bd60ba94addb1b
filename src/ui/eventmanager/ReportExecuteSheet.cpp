#include "ui/eventmanager/ReportExecuteSheet.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace lumo::ui::eventmanager {

ReportExecuteSheet::ReportExecuteSheet(QWidget* parent)
    : controls::ProgressSheet(QStringLiteral("ReportExecuteSheet"), QStringLiteral("Running Report..."), parent)
{
    setWindowTitle(QStringLiteral("Running Report"));
    setWindowFlags(Qt::Sheet | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(400, 86);
    Label1->setGeometry(20, 14, 360, 20);
    ProgressBar1->setGeometry(20, 46, 360, 20);
    ProgressBar1->setRange(0, 0); // busy: the run's length is not known
    ProgressBar1->setAccessibleName(QStringLiteral("Running Report"));
    // Nothing stops a run once it began.
    CancelButton->setEnabled(false);
    CancelButton->hide();
}

} // namespace lumo::ui::eventmanager
