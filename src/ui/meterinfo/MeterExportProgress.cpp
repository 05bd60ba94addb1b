#include "ui/meterinfo/MeterExportProgress.h"

#include <QKeySequence>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>

namespace lumo::ui::meterinfo {

MeterExportProgress::MeterExportProgress(QWidget* parent)
    : MeterExportProgress(QStringLiteral("Export Meter Settings and Data"),
                          QStringLiteral("Exporting meter settings and data..."), parent)
{
}

MeterExportProgress::MeterExportProgress(const QString& title, const QString& text, QWidget* parent)
    : controls::ProgressSheet(QStringLiteral("MeterExportProgress"), text, parent)
{
    setWindowTitle(title);
    setWindowFlag(Qt::WindowCloseButtonHint);
    ProgressBar1->setRange(0, 0);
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

}  // namespace lumo::ui::meterinfo
