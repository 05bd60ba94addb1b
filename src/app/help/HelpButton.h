#pragma once

#include "app/help/InfoButton.h"

#include <QRect>
#include <QString>

namespace lumo::app::help {

// The help button of a form: an InfoButton on `parent` named `name`, which is also the ID of the
// help item it shows ("info_relay_1"), with its top left corner at `place`'s. An empty place
// leaves the button where its parent's layout or the caller puts it. A modal form's button
// (`isModal`) shows its help in a sheet over the form. Every help button of the program is made
// here. Main thread.
InfoButton* HelpButton(QWidget* parent, const QString& name, const QRect& place = QRect(), bool isModal = false);

} // namespace lumo::app::help
