#pragma once

#include <QList>
#include <QString>
#include <QToolBar>

class QAction;
class QMenu;
class QToolButton;

namespace lumo::ui::main {

// One entry of the Meters menu: its caption and tag ("-" with no tag is the separator).
struct MetersMenuEntry {
    QString caption;
    QString tag;
    QString picture;  // file name of its icon, empty for none
    bool operator==(const MetersMenuEntry&) const = default;
};

// What is selected in the meter list, for the Meters menu.
enum class MeterSelection { Nothing, Meter, Group };

// The main window's toolbar: the Meters drop-down, a flexible space, the start/pause button,
// the data/dashboard switch and the Events button. Each switching button keeps its state in its
// caption, which names what pressing it will do. Main thread.
class WindowMainToolbar final : public QToolBar {
    Q_OBJECT
public:
    explicit WindowMainToolbar(QWidget* parent = nullptr);

    // The Meters menu's entries for a selection; entries that do not apply are left out.
    static QList<MetersMenuEntry> MetersMenuEntries(MeterSelection selection);

    // Items by position: 0 Meters, 1 the space, 2 start/pause, 3 data/dashboard, 4 Events.
    QAction* Item(int position) const;
    QAction* ToolItemPauseMeters;
    QAction* ToolItemToggleDisplay;
    QAction* ReportingButton;
    QToolButton* MetersButton() const { return mMetersButton; }
    QAction* MeterItem() const { return mMeterItem; }
    bool IsOpen() const { return mMeterItem != nullptr; }

    // The toolbar's opening: adds the Meters item in front and sets the icons.
    void Open();
    // Rebuilds the Meters menu for a selection (nothing before the toolbar has opened).
    void RebuildMetersMenu(MeterSelection selection);
    QMenu* MetersMenu() const { return mMetersMenu; }
    // Sets the caption and the density-chosen icon of an item.
    void SetCaption(QAction* item, const QString& caption, const QString& picture);

signals:
    // A toolbar button was pressed.
    void ItemAction(QAction* item);
    // An entry of the Meters menu was chosen, with its tag.
    void DropDownMenuAction(const QString& itemName, const QString& tag);

private:
    QAction* mMeterItem = nullptr;
    QAction* mSpace = nullptr;
    QToolButton* mMetersButton = nullptr;
    QMenu* mMetersMenu = nullptr;
};

}  // namespace lumo::ui::main
