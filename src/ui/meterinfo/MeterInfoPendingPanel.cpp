#include "ui/meterinfo/MeterInfoPendingPanel.h"

#include <QLabel>

namespace lumo::ui::meterinfo {

MeterInfoPendingPanel::MeterInfoPendingPanel(const QString& caption, const QSize& size, QWidget* parent)
    : MeterInfoContainer(parent)
{
    resize(size);
    auto* label = new QLabel(caption + QStringLiteral(" settings are not available in this version."), this);
    label->setObjectName(QStringLiteral("LabelNotAvailable"));
    label->setAlignment(Qt::AlignCenter);
    label->setGeometry(20, 20, size.width() - 40, 40);
}

}  // namespace lumo::ui::meterinfo
