/*
 * Paints a captioned frame from the widget's font and size, and separately runs a colour dialog
 * that writes its result back to the caller's colour.
 */
#include "ui/controls/LumoGroupBox.h"

#include "ui/controls/AccessibleControls.h"

#include "platform/DialogService.h"

#include <QColorDialog>
#include <QPainter>

namespace lumo::ui::controls {

LumoGroupBox::LumoGroupBox(QWidget* parent) : QWidget(parent)
{
    AccessibleControls::Install();
    setFocusPolicy(Qt::NoFocus);
}

void LumoGroupBox::paintEvent(QPaintEvent*)
{
    QPainter g(this);
    const QFontMetrics metrics(font());
    g.setPen(isEnabled() ? QColor(Qt::black) : QColor(0xAFAFAF));
    g.drawText(10, metrics.ascent(), Caption);
    const int line = metrics.height();
    // A widget 100 high with a 16 pixel caption line gets a panel from y = 16, 83 high; the pixel
    // taken off width and height keeps the outline inside the widget.
    const QRectF panel(0, line, width() - 1, height() - 1 - line);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(Qt::NoPen);
    g.setBrush(QColor(0xDDDDDD));
    g.drawRoundedRect(panel, 5, 5);
    g.setPen(QColor(0xCCCCCC));
    g.setBrush(Qt::NoBrush);
    g.drawRoundedRect(panel, 5, 5);
}

bool ColourPanel::SelectColour(QColor& colour, const QString& title)
{
    QColorDialog panel;
    // setCurrentColor can itself emit currentColorChanged, so the slot ignores what arrives until
    // the starting colour is in place.
    bool loading = true;
    bool colourChanged = false;
    QColor chosen;
    QObject::connect(&panel, &QColorDialog::currentColorChanged, &panel, [&](const QColor& value) {
        if (loading)
            return;
        chosen = value;
        colourChanged = true;
    });
    panel.setCurrentColor(colour);
    if (!title.trimmed().isEmpty())
        panel.setWindowTitle(title);
    loading = false;
    const bool accepted = platform::Dialogs().RunSheet(&panel);
    // Accepting the dialog without touching the colour also returns false.
    if (!accepted || !colourChanged)
        return false;
    colour = chosen;
    return true;
}

}  // namespace lumo::ui::controls
