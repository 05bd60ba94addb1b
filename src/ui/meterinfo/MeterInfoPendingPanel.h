#pragma once

#include "ui/meterinfo/MeterInfoContainer.h"

namespace lumo::ui::meterinfo {

// A panel of the meter settings window whose page is not part of this program yet (General,
// Advanced, Pulse, Control, Rates and Data): it takes its place in the
// window's panel list with its size, says that its settings are not offered yet, and keeps
// the meter's settings of its kind as they are when the window saves.
class MeterInfoPendingPanel final : public MeterInfoContainer {
    Q_OBJECT
public:
    MeterInfoPendingPanel(const QString& caption, const QSize& size, QWidget* parent = nullptr);
};

}  // namespace lumo::ui::meterinfo
