#include "ui/eventmanager/ReportExecuteSheet.h"

#include <QLabel>
#include <QProgressBar>

namespace lumo::ui::eventmanager {

ReportExecuteSheet::ReportExecuteSheet(QWidget* parent)
    : QDialog(parent, Qt::Sheet | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      Label1(new QLabel(QStringLiteral("Running Report..."), this)), ProgressBar1(new QProgressBar(this))
{
    setWindowTitle(QStringLiteral("Running Report"));
    setFixedSize(400, 86);
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);
    Label1->setGeometry(20, 14, 360, 20);
    ProgressBar1->setGeometry(20, 46, 360, 20);
    ProgressBar1->setRange(0, 0); // busy: the run's length is not known
    ProgressBar1->setAccessibleName(QStringLiteral("Running Report"));
}

} // namespace lumo::ui::eventmanager
