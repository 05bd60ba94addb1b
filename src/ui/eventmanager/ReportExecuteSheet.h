#pragma once

#include "ui/controls/ProgressSheet.h"

namespace lumo::ui::eventmanager {

// The sheet over the event manager window while a report runs on demand: "Running Report..."
// and a busy bar. It follows the run's work (Follow) and closes itself when the run ends. A run
// goes to its end, so the sheet shows no Cancel, and no way out (Escape, Ctrl+W, the close box)
// ends it; a quit ends the sheet with the run. Main thread.
class ReportExecuteSheet final : public controls::ProgressSheet {
    Q_OBJECT
public:
    explicit ReportExecuteSheet(QWidget* parent);
};

} // namespace lumo::ui::eventmanager
