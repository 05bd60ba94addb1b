#pragma once

#include <QString>
#include <QStringList>

namespace lumo::readings {

// The list operations MeterData::ToListbox needs of a two-column list box. The values list of the
// main window implements it over its widget; rows and columns count from 0. Main thread.
class ReadingListBox {
public:
    virtual ~ReadingListBox();
    virtual int RowCount() const = 0;
    virtual void RemoveRow(int row) = 0;
    // Appends a row with these cell texts (an empty list: an empty row).
    virtual void AddRow(const QStringList& cells) = 0;
    virtual void SetColumnCount(int count) = 0;
    virtual void SetHeading(int column, const QString& heading) = 0;
    virtual void SetCell(int row, int column, const QString& text) = 0;
    // The tag of a cell; ToListbox tags column 0 true on heading rows and false on value rows.
    virtual void SetCellTag(int row, int column, bool tag) = 0;
};

} // namespace lumo::readings
