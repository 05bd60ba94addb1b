#include "ui/eventmanager/EditorHelpButton.h"

#include "app/help/InfoButton.h"

#include <QToolButton>

namespace lumo::ui::eventmanager {

app::help::InfoButton* EditorHelpButton(QWidget* parent, const QString& name, const QString&, const QRect& place)
{
    auto* button = new app::help::InfoButton(name, parent);
    if (place.isValid())
        button->move(place.topLeft());
    return button;
}

} // namespace lumo::ui::eventmanager
