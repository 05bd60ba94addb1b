#pragma once

#include <QWidget>

#include <array>

class QToolButton;

namespace lumo::ui::eventmanager {

// The "+", "-" and "⎘" buttons under an editor page's list: three momentary segments, 27 pixels
// wide each, each enabled on its own; Action tells which one was pressed. `names` are the
// segments' accessible names and tooltips (new, delete, copy), in that order. Main thread.
class AddDeleteSegments final : public QWidget {
    Q_OBJECT
public:
    AddDeleteSegments(const std::array<QString, 3>& names, QWidget* parent);
    void SetSegmentEnabled(int index, bool enabled);
    bool SegmentEnabled(int index) const;
    // Clicks the segment when it is enabled.
    void Press(int index);
    std::array<QToolButton*, 3> Segments{};

signals:
    void Action(int index);
};

} // namespace lumo::ui::eventmanager
