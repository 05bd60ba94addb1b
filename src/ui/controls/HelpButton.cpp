/*
 * Creates an info button for the given parent, moving it only when the rectangle has a positive
 * size.
 */
#include "ui/controls/HelpButton.h"

#include "app/help/InfoButton.h"

namespace lumo::ui::controls {

app::help::InfoButton* HelpButton(QWidget* parent, const QString& name, const QRect& place)
{
    auto* button = new app::help::InfoButton(name, parent);
    if (place.isValid())
        button->move(place.topLeft());
    return button;
}

} // namespace lumo::ui::controls
