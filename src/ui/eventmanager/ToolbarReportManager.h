#pragma once

#include <QToolBar>

class QAction;

namespace lumo::ui::eventmanager {

// The event manager's toolbar: a flexible space, the Reports, Triggers, E-Mail and History
// toggle buttons, and a second flexible space, so the buttons sit centred. No button is pushed
// when it is built. Main thread.
class ToolbarReportManager final : public QToolBar {
    Q_OBJECT
public:
    explicit ToolbarReportManager(QWidget* parent = nullptr);

    QAction* ToolItem1 = nullptr;
    QAction* ReportsButton = nullptr;
    QAction* TriggersButton = nullptr;
    QAction* EmailButton = nullptr;
    QAction* HistoryButton = nullptr;
    QAction* ToolItem4 = nullptr;

    // The six items in order.
    QList<QAction*> Items() const;
    // True for the four page buttons, false for the spaces.
    static bool IsButton(const QAction* item);
    // The picture resource pair ("PictureEventsReport") a button's name selects, else empty.
    static QString PictureName(const QString& buttonName);
    // A picture of the event manager by file name, read once and kept.
    static QPixmap Picture(const QString& fileName);

private:
    QAction* AddSpace(const QString& name);
    QAction* AddButton(const QString& name, const QString& caption);
};

}  // namespace lumo::ui::eventmanager
