#pragma once

#include "ui/controls/ProgressSheet.h"

namespace lumo::ui::meterinfo {

// The sheet over the meter settings window while a single-meter export is written, or a meter's
// file is imported, beside it, following that work of the carrier: a bold label, a bar (busy
// until readings come in) and "Cancel"; every way out does what Cancel does, and the sheet stays
// until the work has ended (ProgressSheet). Main thread.
class MeterExportProgress final : public controls::ProgressSheet {
    Q_OBJECT
public:
    explicit MeterExportProgress(QWidget* parent = nullptr);
    // The import's sheet: its own title and text.
    MeterExportProgress(const QString& title, const QString& text, QWidget* parent);
};

}  // namespace lumo::ui::meterinfo
