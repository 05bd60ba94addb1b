#pragma once

#include "app/help/InfoButton.h"
#include <QRect>
#include <QString>

class QToolButton;
class QWidget;

namespace lumo::ui::eventmanager {

// The "?" button of an editor sheet, named after its help entry (for instance
// "info_report_schedule_info") and reached with the keyboard. It opens nothing yet: the help
// window is not part of the program so far.
app::help::InfoButton* EditorHelpButton(QWidget* parent, const QString& name, const QString& topic, const QRect& place);

} // namespace lumo::ui::eventmanager
