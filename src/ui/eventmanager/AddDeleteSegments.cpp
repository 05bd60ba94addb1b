/*
 * Builds three fixed-size tool buttons side by side and reports a click as the segment's index: 0
 * for new, 1 for delete, 2 for copy. The host enables segments by the same index, and Press goes
 * through the button's own click, so it ends in the same Action signal as the mouse.
 */
#include "ui/eventmanager/AddDeleteSegments.h"

#include "ui/eventmanager/CopySignIcon.h"

#include <QToolButton>

namespace lumo::ui::eventmanager {

namespace {
constexpr int kSegmentWidth = 27;
constexpr int kSegmentHeight = 24;
} // namespace

AddDeleteSegments::AddDeleteSegments(const std::array<QString, 3>& names, QWidget* parent) : QWidget(parent)
{
    static const QStringList captions = {QStringLiteral("+"), QStringLiteral("-"), QStringLiteral("⎘")};
    for (int index = 0; index < 3; ++index) {
        auto* segment = new QToolButton(this);
        segment->setText(captions[index]);
        segment->setAccessibleName(names[size_t(index)]);
        segment->setToolTip(names[size_t(index)]);
        segment->setFocusPolicy(Qt::StrongFocus);
        segment->setGeometry(index * kSegmentWidth, 0, kSegmentWidth, kSegmentHeight);
        // 0x2398 is the code point of "⎘"; the other two captions are plain ASCII and need no
        // check.
        if (index == 2 && !segment->fontMetrics().inFontUcs4(0x2398)) {
            // Not every interface font has the copy sign: then it is drawn (two sheets).
            segment->setIcon(CopySignIcon(segment->palette()));
            segment->setText(QString());
        }
        connect(segment, &QToolButton::clicked, this, [this, index] { emit Action(index); });
        Segments[size_t(index)] = segment;
    }
    resize(3 * kSegmentWidth, kSegmentHeight);
}

// The index must be 0 to 2: at() throws for others, and a negative one turns into a huge size_t.
void AddDeleteSegments::SetSegmentEnabled(int index, bool enabled)
{
    Segments.at(size_t(index))->setEnabled(enabled);
}

bool AddDeleteSegments::SegmentEnabled(int index) const
{
    return Segments.at(size_t(index))->isEnabled();
}

void AddDeleteSegments::Press(int index)
{
    if (SegmentEnabled(index))
        Segments.at(size_t(index))->click();
}

} // namespace lumo::ui::eventmanager
