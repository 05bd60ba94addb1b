#pragma once

#include "ui/controls/Handler.h"
#include "ui/controls/Listbox.h"

namespace lumo::ui::controls {

// The list of the settings and tool windows: white and light blue-grey rows with a grey line at
// the bottom of each, optional line slots per cell (kept in the cell's tag, four per cell), and a
// column-width fitter. Main thread.
class AlternatingListBox : public Listbox {
    Q_OBJECT
public:
    explicit AlternatingListBox(QWidget* parent = nullptr);

    bool AlternateHighlight = true;
    bool CustomMultilines = false;
    qint64 LinesPerRow = 1;

    Handler<bool(QPainter&, int row, int column)> CellBackgroundPaintEvent;
    Handler<bool(QPainter&, int row, int column, int x, int y)> CellTextPaintEvent;
    Handler<void(QPainter&, int row, int column, int x, int y)> CustomMultilinesEvent;

    // Adds a row with the text in column 0 and a fresh four-slot line array in every cell's tag.
    using Listbox::SetCell;
    void AddRow(const QString& text);
    // With LinesPerRow above 1, stores the text in slot `line` of the cell's line array (0 to 3,
    // else core::OutOfBoundsException); otherwise sets the cell's text.
    void SetCell(int row, int column, int line, const QString& text);
    // Sets the column-widths text from the contents: a negative column fits every column.
    void AdjustColumnsToFit(int column, int maximumWidth);
    // The width one column's contents need (heading + 10, widest first line, check boxes + 20).
    int ColumnFitWidth(int column, int maximumWidth) const;

protected:
    bool CellBackgroundPaint(QPainter& painter, const QSize& size, int row, int column) override;
    bool CellTextPaint(QPainter& painter, const QSize& size, int row, int column, int x, int y) override;
};

}  // namespace lumo::ui::controls
