/*
 * The main swatch holds the row's colour, and the two shade swatches are worked out from it. A new
 * colour reaches the main swatch through SetColour, its change signal runs MainColorChanged, and
 * the shades follow, so no caller sets them. Only SelectColor and Reset go on to raise the row's
 * own ColorChanged, after the swatch has changed, so a slot that reads Colour() gets the new
 * value.
 */
#include "ui/main/dashboard/ChartColorSelector.h"

#include "core/util/ControlHelpers.h"
#include "ui/controls/DashboardLineGraph.h"
#include "ui/controls/LumoGroupBox.h"

#include <QPainter>

namespace lumo::ui::main {

using controls::CrossPlatformControls::CrossPlatformPushButton;

namespace {
// Colours compare over the whole value, alpha included.
bool SameColour(const QColor& a, const QColor& b)
{
    return a.rgba() == b.rgba();
}
}  // namespace

ColorSwatch::ColorSwatch(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

void ColorSwatch::SetColour(const QColor& colour)
{
    // Without this check a repeated colour would repaint and run the shade computation again.
    if (SameColour(colour, mColour))
        return;
    mColour = colour;
    update();
    emit ColorChanged();
}

void ColorSwatch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), mColour);
}

ChartColorSelector::ChartColorSelector(QWidget* parent)
    : OpensOnce(parent),
      mMain(new ColorSwatch(this)),
      mLight(new ColorSwatch(this)),
      mDark(new ColorSwatch(this)),
      mSelect(new CrossPlatformPushButton(QStringLiteral("Select..."), this)),
      mReset(new CrossPlatformPushButton(QStringLiteral("Reset"), this))
{
    resize(265, 22);
    setFocusPolicy(Qt::NoFocus);
    mMain->setGeometry(0, 1, 40, 20);
    mLight->setGeometry(42, 1, 40, 20);
    mDark->setGeometry(84, 1, 40, 20);
    mSelect->setGeometry(136, 1, 65, 20);
    mReset->setGeometry(212, 1, 53, 20);
    mMain->setAccessibleName(QStringLiteral("Color"));
    mLight->setAccessibleName(QStringLiteral("Lighter"));
    mDark->setAccessibleName(QStringLiteral("Darker"));
    // Return in a surrounding dialog must not press either button, as Qt does with auto-default
    // buttons.
    for (auto* button : {mSelect, mReset}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    mReset->setVisible(false);
    setTabOrder(mSelect, mReset);
    connect(mMain, &ColorSwatch::ColorChanged, this, &ChartColorSelector::MainColorChanged);
    connect(mSelect, &QPushButton::clicked, this, &ChartColorSelector::SelectColor);
    connect(mReset, &QPushButton::clicked, this, &ChartColorSelector::Reset);
}

QColor ChartColorSelector::Colour() const
{
    return mMain->Colour();
}

void ChartColorSelector::SetColour(const QColor& colour)
{
    mMain->SetColour(colour);
}

void ChartColorSelector::SetRowName(const QString& name)
{
    setAccessibleName(name);
    mSelect->setAccessibleName(QStringLiteral("Select ") + name);
    mReset->setAccessibleName(QStringLiteral("Reset ") + name);
}

void ChartColorSelector::SetHasResetButton(bool shown)
{
    mHasResetButton = shown;
    mReset->setVisible(shown);
}

// A reset button switched on before the first show is hidden again here; a slot on Open runs after
// that and can switch it on.
void ChartColorSelector::OnFirstShow()
{
    SetHasResetButton(false);
    emit Open();
}

void ChartColorSelector::MainColorChanged()
{
    // Lighter by 20 per cent, darker by 5: not the same amount.
    mLight->SetColour(core::Colors::LighterColor(Colour(), 20, 0));
    mDark->SetColour(core::Colors::DarkerColor(Colour(), 5, 0));
}

void ChartColorSelector::SelectColor()
{
    // The panel changes chosen in place, so the previous colour is kept apart for the comparison
    // and the signal.
    QColor chosen = Colour();
    const QColor previous = Colour();
    if (!controls::ColourPanel::SelectColour(chosen, QStringLiteral("Select Color")) || SameColour(chosen, previous))
        return;
    SetColour(chosen);
    emit ColorChanged(chosen, previous);
}

void ChartColorSelector::Reset()
{
    // Read once, so the colour compared, set and reported is the same one.
    const QColor fallback = DefaultColor.IsHandled() ? DefaultColor() : QColor(0, 0, 0);
    const QColor previous = Colour();
    if (!SameColour(fallback, previous)) {
        SetColour(fallback);
        emit ColorChanged(fallback, previous);
    }
    emit WasReset();
}

void ChartColorSelector::AddHeadings(QWidget* parent, const QPoint& topLeft)
{
    struct Heading {
        const char* text;
        int offset;
        int width;
    };
    const QFont small = controls::DashboardLineGraph::ChartFont();  // the small system font
    // The headings are centred over their swatches to within a pixel: Lighter spans 40 to 84 with
    // its centre at 62, as has the swatch at 42 that is 40 wide. The offset also picks the style
    // below, 81 for bold and 40 for grey, so moving a heading means changing those tests too.
    for (const Heading& heading : {Heading{"Color", 0, 40}, Heading{"Lighter", 40, 44}, Heading{"Darker", 81, 44}}) {
        auto* label = new controls::CrossPlatformControls::CrossPlatformLabel(QString::fromLatin1(heading.text), parent);
        label->setGeometry(topLeft.x() + heading.offset, topLeft.y(), heading.width, 20);
        label->setAlignment(Qt::AlignCenter);
        QFont font = small;
        font.setBold(heading.offset == 81);
        label->setFont(font);
        if (heading.offset == 40)
            label->setStyleSheet(QStringLiteral("color: #626262"));
    }
}

}  // namespace lumo::ui::main
