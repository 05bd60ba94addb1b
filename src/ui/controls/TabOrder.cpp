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
        // Qt links no pair with a control that takes no focus (a help button): the control
        // before it is linked to the one after it.
        if (control->focusPolicy() == Qt::NoFocus)
            continue;
        if (previous)
            QWidget::setTabOrder(previous, control);
        previous = control;
    }
}

} // namespace lumo::ui::controls
