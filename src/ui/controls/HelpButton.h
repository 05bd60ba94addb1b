#pragma once

#include "app/help/InfoButton.h"

#include <QRect>
#include <QString>

namespace lumo::ui::controls {

// The help button of a form: an InfoButton on `parent` named `name`, which is also the ID of the
// help item it shows ("info_relay_1"), with its top left corner at `place`'s. An empty place
// leaves the button where its parent's layout or the caller puts it. Main thread.
app::help::InfoButton* HelpButton(QWidget* parent, const QString& name, const QRect& place = QRect());

} // namespace lumo::ui::controls
