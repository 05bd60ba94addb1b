#pragma once

#include <QColor>
#include <QWidget>

namespace lumo::ui::controls {

// A captioned group frame: the caption on the first text line (black, #AFAFAF when disabled)
// and a light grey rounded panel with a darker outline below it. Panels place their controls
// inside it as its children. Main thread.
class LumoGroupBox : public QWidget {
    Q_OBJECT
public:
    explicit LumoGroupBox(QWidget* parent = nullptr);
    // A plain stored field: setting it does not repaint by itself.
    QString Caption;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Picks a colour with the colour dialog, as a modal dialog (through the dialog service). True
// when the user chose a colour, which is then written into `colour`; setting the starting colour
// never counts as a choice, and a cancelled dialog leaves `colour` as it was.
namespace ColourPanel {
bool SelectColour(QColor& colour, const QString& title);
}

}  // namespace lumo::ui::controls
