#include "ui/meterinfo/MeterExportProgress.h"

#include <QProgressBar>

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
}

}  // namespace lumo::ui::meterinfo
