/*
 * Creates an InfoButton and moves it only when given a valid rectangle, one with positive width
 * and height.
 */
#include "app/help/HelpButton.h"

#include "app/help/InfoButton.h"

namespace lumo::app::help {

InfoButton* HelpButton(QWidget* parent, const QString& name, const QRect& place, bool isModal)
{
    auto* button = new InfoButton(name, parent, isModal);
    if (place.isValid())
        button->move(place.topLeft());
    return button;
}

} // namespace lumo::app::help
