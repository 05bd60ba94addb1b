#include "ui/eventmanager/EditorTabOrder.h"

#include <QWidget>

namespace lumo::ui::eventmanager {

void ChainTabOrder(std::initializer_list<QWidget*> controls)
{
    QWidget* previous = nullptr;
    for (QWidget* control : controls) {
        if (previous)
            QWidget::setTabOrder(previous, control);
        previous = control;
    }
}

} // namespace lumo::ui::eventmanager
