#include "ui/eventmanager/EditorHelpButton.h"

#include <QToolButton>

namespace lumo::ui::eventmanager {

QToolButton* EditorHelpButton(QWidget* parent, const QString& name, const QString& topic, const QRect& place)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(QStringLiteral("?"));
    button->setAccessibleName(QStringLiteral("Help: ") + topic);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setGeometry(place);
    return button;
}

} // namespace lumo::ui::eventmanager
