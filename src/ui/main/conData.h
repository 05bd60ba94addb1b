#pragma once

#include "ui/controls/InfiniteListbox.h"

#include "readings/ReadingListBox.h"
#include "storage/RecordSet.h"

#include <QWidget>

#include <memory>
#include <vector>

namespace lumo::readings {
class MeterData;
}
namespace lumo::storage {
class LumoDatabase;
}
namespace lumo::ui::controls {
class ReadingListbox;
class Splitter;
}  // namespace lumo::ui::controls

namespace lumo::ui::main {

// The values of one reading: key and value per row, section titles bold blue, rows shaded
// alternately from the top. A heading click never sorts it. Main thread.
class MeterValuesListbox final : public controls::MeterDataListbox, public readings::ReadingListBox {
    Q_OBJECT
public:
    explicit MeterValuesListbox(QWidget* parent = nullptr);

    // ---- readings::ReadingListBox
    int RowCount() const override { return Listbox::RowCount(); }
    void RemoveRow(int row) override { Listbox::RemoveRow(row); }
    void AddRow(const QStringList& cells) override;
    void SetColumnCount(int count) override { Listbox::SetColumnCount(count); }
    void SetHeading(int column, const QString& heading) override;
    void SetCell(int row, int column, const QString& text) override { Listbox::SetCell(row, column, text); }
    void SetCellTag(int row, int column, bool tag) override { Listbox::SetCellTag(row, column, tag); }

    // The colour a row's background is painted in (unselected rows).
    static QColor RowColour(int row);
    // Sizes the two columns to the rows' texts (`WindowMainRules::ReadingValuesColumns`); a value
    // wider than its column is drawn on over the free part of its row's name cell, so a text is
    // cut only when the list is too narrow for its row's name and value together.
    void FitColumns();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool CellBackgroundPaint(QPainter& painter, const QSize& size, int row, int column) override;
    bool CellTextPaint(QPainter& painter, const QSize& size, int row, int column, int x, int y) override;

private:
    // The width the row's name needs whole, margins included.
    int NameWidth(int row) const;
};

// The data page: the selected meter's stored readings on the left (newest first, more loaded
// while scrolling), the values of the selected reading on the right, a divider between them
// whose place is kept as "SplitterData". Main thread.
class conData final : public QWidget {
    Q_OBJECT
public:
    explicit conData(QWidget* parent = nullptr);
    ~conData() override;

    void ClearReadings();
    void ClearReadingDetail();
    // Replaces the readings list with `readings` in their order, scrolls to the top and selects
    // the newest, which fills the values list.
    void PopulateReadings(const std::vector<std::shared_ptr<readings::MeterData>>& readings);
    // Fills the values list with the selected reading's values once they come from the database
    // (read beside the window); the values shown meanwhile stay. Empties it when none is selected.
    void PopulateListboxMeterData(qint64 readingId);
    // The readings' values asked for whose answer has not come yet.
    int ValuesPending() const { return mValuesPending; }
    // Clamped to at least 220 and then to at most the page's width − 250; applied and stored.
    void SetSplitterPosition(qint64& position);
    // The database the values are read from (the application database when none is set).
    void SetDatabase(storage::LumoDatabase* database) { mDatabase = database; }

    MeterValuesListbox* ListboxMeterData;
    controls::ReadingListbox* ListboxReadings;
    controls::Splitter* SplitterData;
    QString ListboxReadingDefaultHeading;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void ListboxReadings_Change();
    void ShowReadingValues(const storage::RecordSetPtr& records);

    storage::LumoDatabase* mDatabase = nullptr;
    bool mLaidOut = false;
    qint64 mValuesRequest = 0;
    int mValuesPending = 0;
};

}  // namespace lumo::ui::main
