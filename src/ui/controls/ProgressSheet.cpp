#include "ui/controls/ProgressSheet.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace lumo::ui::controls {

ProgressSheet::ProgressSheet(const QString& objectName, const QString& text, QWidget* parent)
    : QDialog(parent, Qt::Sheet | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      Label1(new QLabel(text, this)),
      ProgressBar1(new QProgressBar(this)),
      CancelButton(new QPushButton(QStringLiteral("Cancel"), this))
{
    setObjectName(objectName);
    setWindowModality(Qt::WindowModal);
    setFixedSize(450, 118);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(20, 14, 410, 20);
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setGeometry(20, 46, 410, 20);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setAccessibleName(QStringLiteral("Progress"));
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    CancelButton->setGeometry(350, 78, 80, 20);
    CancelButton->setAutoDefault(false);
}

void ProgressSheet::reject()
{
    if (CancelButton->isEnabled())
        CancelButton->click();
}

}  // namespace lumo::ui::controls
