#pragma once

#include <QIcon>

class QPalette;

namespace lumo::ui::eventmanager {

// The copy sign "⎘" of the lists' "+ - ⎘" segments, drawn as two sheets in the palette's button
// colours, for interface fonts that lack the sign.
QIcon CopySignIcon(const QPalette& palette);

}  // namespace lumo::ui::eventmanager
