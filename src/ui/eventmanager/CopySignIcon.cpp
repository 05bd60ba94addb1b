/*
 * Paints two overlapping outlined squares on a transparent 14 by 14 pixmap and returns it as an
 * icon.
 */
#include "ui/eventmanager/CopySignIcon.h"

#include <QPainter>
#include <QPalette>
#include <QPixmap>

namespace lumo::ui::eventmanager {

QIcon CopySignIcon(const QPalette& palette)
{
    QPixmap sign(14, 14);
    sign.fill(Qt::transparent);
    QPainter painter(&sign);
    painter.setPen(palette.color(QPalette::ButtonText));
    painter.drawRect(1, 1, 8, 8);
    // Covers the back sheet's corner, so the front one looks opaque.
    painter.fillRect(5, 5, 8, 8, palette.color(QPalette::Button));
    painter.drawRect(5, 5, 8, 8);
    painter.end();
    return QIcon(sign);
}

}  // namespace lumo::ui::eventmanager
