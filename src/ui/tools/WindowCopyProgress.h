#pragma once

#include "ui/controls/ProgressSheet.h"

namespace lumo::ui::tools {

// The sheet shown over the database manager while it copies, verifies or rebuilds: a bold
// label, a bar (maximum 0: busy with no amount) and "Cancel". It follows the manager's running
// work (ProgressSheet::Follow): every way out does what Cancel does, and it closes itself when
// the work ends. Main thread.
class WindowCopyProgress final : public controls::ProgressSheet {
    Q_OBJECT
public:
    explicit WindowCopyProgress(QWidget* parent = nullptr);
};

}  // namespace lumo::ui::tools
