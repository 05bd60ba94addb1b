#pragma once

#include "app/help/InfoButton.h"
#include <QRect>
#include <QString>

class QToolButton;
class QWidget;

namespace lumo::ui::eventmanager {

// The info button of an editor page or sheet, named after its help entry (for instance
// "info_report_schedule_info") and reached with the keyboard; a click shows that help item.
app::help::InfoButton* EditorHelpButton(QWidget* parent, const QString& name, const QString& topic, const QRect& place);

} // namespace lumo::ui::eventmanager
