/*
 * Extends the list box with rows of alternating colour, cells of several lines, and columns sized
 * to their content. The lines of a cell are kept as a list in its tag: AddRow creates that list
 * and SetCell fills it, so with more than one line per row a cell needs its list before SetCell is
 * called.
 */
#include "ui/controls/AlternatingListBox.h"

#include "core/util/RuntimeException.h"

#include <QPainter>

namespace lumo::ui::controls {

AlternatingListBox::AlternatingListBox(QWidget* parent) : Listbox(parent) {}

void AlternatingListBox::AddRow(const QString& text)
{
    Listbox::AddRow(QStringList{text});
    // Gives each present column room for four lines, all empty.
    for (int column = 0; column < ColumnCount(); ++column)
        SetCellTag(LastIndex(), column, QVariantList{QVariant(), QVariant(), QVariant(), QVariant()});
}

void AlternatingListBox::SetCell(int row, int column, int line, const QString& text)
{
    if (LinesPerRow <= 1) {
        Listbox::SetCell(row, column, text);
        return;
    }
    const QVariant tag = CellTag(row, column);
    // A tag that holds something else, such as a colour, cannot take a line, so this throws
    // instead of overwriting it.
    if (tag.typeId() != QMetaType::QVariantList)
        throw core::TypeMismatchException(QStringLiteral("The cell holds no line array"));
    QVariantList lines = tag.toList();
    if (line < 0 || line >= lines.size())
        throw core::OutOfBoundsException(QStringLiteral("Line %1 is outside the cell's lines").arg(line));
    lines[line] = text;
    // toList() returned a copy, so the changed list has to be stored again.
    SetCellTag(row, column, lines);
}

bool AlternatingListBox::CellBackgroundPaint(QPainter& painter, const QSize& size, int row, int column)
{
    if (row >= RowCount())
        return false;
    if (!AlternateHighlight)
        return CellBackgroundPaintEvent(painter, row, column);
    if (!Selected(row)) {
        // The last pixel row is left for the separator: in a cell 20 high the fill covers 0 to 18
        // and the line lies at 19.
        painter.fillRect(QRect(0, 0, size.width(), size.height() - 1), row % 2 == 0 ? QColor(0xFFFFFF) : QColor(0xF7F9FC));
        painter.fillRect(QRect(0, size.height() - 1, size.width(), 1), QColor(0xD1D1D1));
    } else {
        painter.fillRect(QRect(QPoint(), size), palette().highlight());
    }
    // The event paints over the fill, so its answer does not matter here; the background counts as
    // painted.
    CellBackgroundPaintEvent(painter, row, column);
    return true;
}

bool AlternatingListBox::CellTextPaint(QPainter& painter, const QSize&, int row, int column, int x, int y)
{
    if (CustomMultilines) {
        CustomMultilinesEvent(painter, row, column, x, y);
        CellTextPaintEvent(painter, row, column, x, y);
        return true;
    }
    if (LinesPerRow <= 1)
        return CellTextPaintEvent(painter, row, column, x, y);
    return false;
}

int AlternatingListBox::ColumnFitWidth(int column, int maximumWidth) const
{
    const QFontMetrics metrics(font());
    int width = metrics.horizontalAdvance(HasHeading() ? Heading(column) : QString()) + 10;
    const bool checkColumn = Model().ColumnCheckBox(column);
    for (int row = 0; row < RowCount(); ++row) {
        QString text = Cell(row, column);
        text.replace(QLatin1Char('\t'), QLatin1Char('\n'));
        // A cell is measured by its first line alone, with a tab counting as a line break.
        const QString first = text.split(QLatin1Char('\n')).first();
        int cell = metrics.horizontalAdvance(first);
        if (checkColumn || Model().Cell(row, column).hasCheckBox)
            cell += 20;
        width = std::max(width, cell);
    }
    // A heading 40 wide starts at 50. A cell of 60 with a check box needs 80, which makes the
    // column 90, or less if the maximum is lower.
    width += 10;  // alignment offset 0
    return std::min(width, maximumWidth);
}

void AlternatingListBox::AdjustColumnsToFit(int column, int maximumWidth)
{
    if (ColumnCount() < 2)
        return;
    // A negative column stands for all of them.
    if (column < 0) {
        QStringList entries;
        for (int c = 0; c < ColumnCount(); ++c)
            entries.append(QString::number(ColumnFitWidth(c, maximumWidth)));
        SetColumnWidths(entries.join(QLatin1Char(',')));
        return;
    }
    QStringList entries = ColumnWidths().split(QLatin1Char(','));
    if (column >= entries.size())
        throw core::OutOfBoundsException(QStringLiteral("Column %1 has no width entry").arg(column));
    // Only this entry changes; the others keep their text, percentages included, so "35%,65%" can
    // become "35%,120".
    entries[column] = QString::number(ColumnFitWidth(column, maximumWidth));
    SetColumnWidths(entries.join(QLatin1Char(',')));
}

}  // namespace lumo::ui::controls
