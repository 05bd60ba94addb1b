/*
 * Walks the widget tree below a root and returns one line of text per control that lacks a usable
 * accessible name or label, so an empty list means nothing was found. The probes ask Qt's
 * accessibility interface of each widget, and PanelOf supplies the prefix that tells where a
 * control sits.
 */
#include "support/AccessibilityProbes.h"

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QWidget>

namespace lumo::test {

namespace {
// The nearest named ancestor of `widget` below `root`.
QString PanelOf(const QWidget& root, const QWidget& widget)
{
    const QWidget* panel = widget.parentWidget();
    // The climb also ends at `root`, so a control with no named ancestor in between gets the name
    // of `root` itself, which may be empty.
    while (panel && panel != &root && panel->objectName().isEmpty())
        panel = panel->parentWidget();
    return panel ? panel->objectName() : QString();
}
} // namespace

QStringList ListsWithoutACaption(QWidget& root)
{
    QStringList unlabelled;
    for (QComboBox* list : root.findChildren<QComboBox*>()) {
        QStringList labels;
        if (QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(list))
            for (const auto& [other, relation] : accessible->relations(QAccessible::Label))
                labels << other->text(QAccessible::Name);
        // Two labels fail just as none do: labels A and B give "panel/list=A|B", no label gives
        // "panel/list=".
        if (labels.size() == 1 && !labels.first().trimmed().isEmpty())
            continue;
        unlabelled << PanelOf(root, *list) + QLatin1Char('/') + list->objectName() + QLatin1Char('=') +
                          labels.join(QLatin1Char('|'));
    }
    return unlabelled;
}

QStringList FieldsWithoutAName(QWidget& root)
{
    QStringList unnamed;
    for (QLineEdit* field : root.findChildren<QLineEdit*>()) {
        // An editable combo box's field has the combo box as its parent, so it stays in.
        if (qobject_cast<QAbstractSpinBox*>(field->parentWidget()))
            continue;
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(field);
        if (!accessible || accessible->text(QAccessible::Name).trimmed().isEmpty())
            unnamed << PanelOf(root, *field) + QLatin1Char('/') + field->objectName();
    }
    return unnamed;
}

QStringList UnnamedTabStops(QWidget& root)
{
    QStringList unnamed;
    for (QWidget* widget : root.findChildren<QWidget*>()) {
        // A widget with a focus proxy hands its focus on. Visibility and enabledness are taken
        // relative to `root`, so `root` itself need not be shown.
        if (!(widget->focusPolicy() & Qt::TabFocus) || widget->focusProxy() || !widget->isVisibleTo(&root) ||
            !widget->isEnabledTo(&root))
            continue;
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        // Either a name or a label relation is enough; a widget without an interface is passed
        // over here, while FieldsWithoutAName reports it.
        if (!accessible || !accessible->text(QAccessible::Name).trimmed().isEmpty() ||
            !accessible->relations(QAccessible::Label).isEmpty())
            continue;
        unnamed << PanelOf(root, *widget) + QLatin1Char('/') +
                       QLatin1String(widget->metaObject()->className()) + QLatin1Char(':') +
                       widget->objectName();
    }
    return unnamed;
}

} // namespace lumo::test
