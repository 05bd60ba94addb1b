#include "ui/controls/TabOrder.h"

#include <QWidget>

namespace lumo::ui::controls {

void ChainTabOrder(std::initializer_list<QWidget*> controls)
{
    ChainTabOrder(std::span<QWidget* const>(controls.begin(), controls.size()));
}

void ChainTabOrder(std::span<QWidget* const> controls)
{
    QWidget* previous = nullptr;
    for (QWidget* control : controls) {
        if (previous)
            QWidget::setTabOrder(previous, control);
        previous = control;
    }
}

} // namespace lumo::ui::controls
