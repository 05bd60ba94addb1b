#include "ui/meterinfo/MeterExportProgress.h"

#include <QKeySequence>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>

namespace lumo::ui::meterinfo {

MeterExportProgress::MeterExportProgress(QWidget* parent)
    : QDialog(parent, Qt::Sheet | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      Label1(new QLabel(QStringLiteral("Exporting meter settings and data..."), this)),
      ProgressBar1(new QProgressBar(this)),
      CancelButton(new QPushButton(QStringLiteral("Cancel"), this))
{
    setObjectName(QStringLiteral("MeterExportProgress"));
    setWindowTitle(QStringLiteral("Export Meter Settings and Data"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(450, 118);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(20, 14, 410, 20);
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setGeometry(20, 46, 410, 20);
    ProgressBar1->setRange(0, 0);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setAccessibleName(QStringLiteral("Progress"));
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    CancelButton->setGeometry(350, 78, 80, 20);
    CancelButton->setAutoDefault(false);
    connect(CancelButton, &QPushButton::clicked, this, [this] {
        CancelButton->setEnabled(false);
        emit CancelRequested();
    });
    auto* close = new QShortcut(QKeySequence::Close, this);
    connect(close, &QShortcut::activated, this, &MeterExportProgress::reject);
}

void MeterExportProgress::SetProgress(qint64 written, qint64 total)
{
    if (mFinished || total <= 0)
        return;
    // Per mille: the bar's range is an int, the readings may be more.
    ProgressBar1->setRange(0, 1000);
    ProgressBar1->setValue(int(std::min<qint64>(1000, written * 1000 / total)));
}

void MeterExportProgress::Finish(const QString& failure)
{
    mFinished = true;
    mFailure = failure;
    hide();
}

void MeterExportProgress::reject()
{
    if (CancelButton->isEnabled())
        CancelButton->click();
}

}  // namespace lumo::ui::meterinfo
