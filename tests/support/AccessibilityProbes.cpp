#include "support/AccessibilityProbes.h"

#include <QAccessible>
#include <QComboBox>
#include <QWidget>

namespace lumo::test {

QStringList ListsWithoutACaption(QWidget& root)
{
    QStringList unlabelled;
    for (QComboBox* list : root.findChildren<QComboBox*>()) {
        QStringList labels;
        if (QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(list))
            for (const auto& [other, relation] : accessible->relations(QAccessible::Label))
                labels << other->text(QAccessible::Name);
        if (labels.size() == 1 && !labels.first().trimmed().isEmpty())
            continue;
        const QWidget* panel = list->parentWidget();
        while (panel && panel != &root && panel->objectName().isEmpty())
            panel = panel->parentWidget();
        unlabelled << (panel ? panel->objectName() : QString()) + QLatin1Char('/') + list->objectName() +
                          QLatin1Char('=') + labels.join(QLatin1Char('|'));
    }
    return unlabelled;
}

} // namespace lumo::test
