#pragma once

#include "ui/controls/DataMappedListbox.h"

#include <memory>

namespace lumo::meters {
class MeterGroup;
class MeterManager;
}  // namespace lumo::meters

namespace lumo::ui::controls {

// The list of meter groups (folder rows) and meters of the main window. Column 0's check box
// switches a meter's scheduled reading on or off (or every meter of a group), switched-off
// meters are drawn grey, column 2 shows the communication state as a symbol, and the hidden
// column 3 holds the meter's row id. A heading click sorts by name or number within each level,
// keeping groups with their meters, and then raises SaveOrdering. Main thread only.
class MeterListbox : public DataMappedListbox {
    Q_OBJECT
public:
    explicit MeterListbox(QWidget* parent = nullptr);
    ~MeterListbox() override;

    // The manager whose meters a group's check box switches (the application's meter manager).
    void SetMeterManager(std::weak_ptr<meters::MeterManager> manager) { mMeterManager = std::move(manager); }

    // The main window's design: hierarchical, 4 columns "55%, 35%, 10%, 0", headings "Name",
    // "Number", " ", " ", the property names, check-box column 0, right-aligned column 1, rows 22
    // high, and the meter list's colours.
    void ApplyMainWindowDesign();

    void EnableAllMetersInGroup(const std::shared_ptr<meters::MeterGroup>& group, bool enabled);
    bool IsGroupSelected() const;
    bool IsMeterSelected() const;
    // -1 without a selection, 0 for a group row, else the meter's row id.
    qint64 ReturnSelectedMeterId() const;
    void SelectMeter(qint64 number);
    void UpdateFromData() override;

    // The text of a meter status (0 idle, 1 command sent, 2 data arriving, 3 saving reads).
    static QString StatusSymbol(qint64 status);
    // What the symbol of a status means, as a screen reader reads it.
    static QString StatusName(qint64 status);

signals:
    // The rows were sorted by a heading click: the owner stores the new order.
    void SaveOrdering();

protected:
    void CellAction(int row, int column) override;
    bool OnCellTextPaint(QPainter& g, qint64 row, qint64 column, int x, int y) override;
    QString FormatValue(const QVariant& value, qint64 column) override;
    QString CellAccessibleText(int row, int column) const override;
    bool SortTheColumn(qint64 column) override;

private:
    QVector<int> SortedOrder(qint64 parentRow, qint64 column, int direction) const;

    std::weak_ptr<meters::MeterManager> mMeterManager;
    bool updating = false;
};

}  // namespace lumo::ui::controls
