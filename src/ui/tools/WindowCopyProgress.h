#pragma once

#include "ui/controls/ProgressSheet.h"

namespace lumo::ui::tools {

// The sheet shown over the database manager while it copies, verifies or rebuilds: a bold
// label, a bar (maximum 0: busy with no amount) and "Cancel" (the Escape key presses it). Its
// owner sets the texts and wires the button; the sheet never closes by itself (its owner hides
// and deletes it when the work ends). Main thread.
class WindowCopyProgress final : public controls::ProgressSheet {
    Q_OBJECT
public:
    explicit WindowCopyProgress(QWidget* parent = nullptr);
};

}  // namespace lumo::ui::tools
