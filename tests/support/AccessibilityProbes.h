#pragma once

#include <QStringList>

class QWidget;

namespace lumo::test {

// The lists (combo boxes) under `root` that a screen reader on Linux meets without a caption: no
// label, or not exactly one, names them. Each is given as "panel/list=labels" with the list's
// nearest named ancestor below `root` as its panel.
QStringList ListsWithoutACaption(QWidget& root);
// The text fields under `root` (a spin box's own field left out; a list's own field, which a
// screen reader reads on its own, included) that a screen reader meets without a name, each as
// "panel/field".
QStringList FieldsWithoutAName(QWidget& root);
// The Tab stops under `root` (shown with it, enabled) that a screen reader meets with no name and
// no label naming them, each as "panel/class:name".
QStringList UnnamedTabStops(QWidget& root);

} // namespace lumo::test
