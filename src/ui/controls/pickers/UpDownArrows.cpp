/*
 * Builds a stacked pair of arrow buttons and supplies the font, cursor and frame helpers for digit
 * fields. Button clicks are passed on as UpPressed and DownPressed, so whoever connects to them
 * decides what a step means. The helpers keep no state.
 */
#include "ui/controls/pickers/UpDownArrows.h"

#include <QPainter>
#include <QToolButton>

namespace lumo::ui::controls {

UpDownArrows::UpDownArrows(QWidget* parent) : QWidget(parent), mUp(new QToolButton(this)), mDown(new QToolButton(this))
{
    setFocusPolicy(Qt::NoFocus);
    mUp->setArrowType(Qt::UpArrow);
    mDown->setArrowType(Qt::DownArrow);
    // The buttons show an arrow without text, so a screen reader depends on these names.
    mUp->setAccessibleName(QStringLiteral("Step up"));
    mDown->setAccessibleName(QStringLiteral("Step down"));
    for (QToolButton* button : {mUp, mDown}) {
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoRaise(true);
        button->setIconSize(QSize(7, 5));
    }
    connect(mUp, &QToolButton::clicked, this, &UpDownArrows::UpPressed);
    connect(mDown, &QToolButton::clicked, this, &UpDownArrows::DownPressed);
}

void UpDownArrows::resizeEvent(QResizeEvent*)
{
    // An odd height gives its spare pixel to the lower button: 25 splits into 12 and 13.
    const int half = height() / 2;
    mUp->setGeometry(0, 0, width(), half);
    mDown->setGeometry(0, half, width(), height() - half);
}

QFont DigitFieldFont()
{
    QFont font(QStringLiteral("Monaco"));
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPixelSize(13);
    return font;
}

void PointAtDigitField(QWidget& field, const QPointF& at)
{
    if (at.x() >= 0 && at.x() <= field.width() && at.y() >= 0 && at.y() <= field.height())
        field.setCursor(Qt::PointingHandCursor);
}

void FrameDigitField(QPainter& g, const QWidget& field)
{
    g.setRenderHint(QPainter::Antialiasing, false);
    g.setPen(QColor(0xB0B0B0));
    g.setBrush(Qt::NoBrush);
    // A one-pixel outline extends one pixel past the given size, so the subtraction keeps the
    // right and bottom edges inside the field.
    g.drawRect(0, 0, field.width() - 1, field.height() - 1);
}

}  // namespace lumo::ui::controls
