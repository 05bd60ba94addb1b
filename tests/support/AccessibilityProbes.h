#pragma once

#include <QStringList>

class QWidget;

namespace lumo::test {

// The lists (combo boxes) under `root` that a screen reader on Linux meets without a caption: no
// label, or not exactly one, names them. Each is given as "panel/list=labels" with the list's
// nearest named ancestor below `root` as its panel.
QStringList ListsWithoutACaption(QWidget& root);
// The text fields under `root` (a list's or a spin box's own field left out) that a screen reader
// meets without a name, each as "panel/field".
QStringList FieldsWithoutAName(QWidget& root);

} // namespace lumo::test
