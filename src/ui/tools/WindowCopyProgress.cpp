/*
 * Names a ProgressSheet and gives it the text "Copying...", adding no behaviour.
 */
#include "ui/tools/WindowCopyProgress.h"

namespace lumo::ui::tools {

WindowCopyProgress::WindowCopyProgress(QWidget* parent)
    : controls::ProgressSheet(QStringLiteral("WindowCopyProgress"), QStringLiteral("Copying..."), parent)
{
}

}  // namespace lumo::ui::tools
