/*
 * Moves a cursor over rows already in memory and keeps a list of edits beside them. Positions run
 * from -1, before the first row, to RecordCount(), past the last; fields can be read just between
 * those ends. Edit starts an empty change list, SetField fills it, and EndEdit discards it.
 */
#include "storage/RecordSet.h"

namespace lumo::storage {

RecordSet::RecordSet(QStringList columns, std::vector<std::vector<QVariant>> rows)
    : mColumns(std::move(columns)), mRows(std::move(rows))
{
}

void RecordSet::MoveNext()
{
    // With 3 rows the cursor stops at 3, so one MovePrevious returns to the last row, 2.
    if (mPosition < RecordCount())
        ++mPosition;
}

void RecordSet::MovePrevious()
{
    if (mPosition >= 0)
        --mPosition;
}

int RecordSet::ColumnIndex(const QString& name) const
{
    for (int i = 0; i < mColumns.size(); ++i)
        if (mColumns[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QVariant RecordSet::Field(const QString& name) const
{
    const int index = ColumnIndex(name);
    if (index < 0 || mPosition < 0 || mPosition >= RecordCount())
        return {};
    // Relies on each row holding one value per column.
    return mRows[size_t(mPosition)][size_t(index)];
}

QVariant RecordSet::FieldAt(int oneBasedIndex) const
{
    if (oneBasedIndex < 1 || oneBasedIndex > mColumns.size() || mPosition < 0 || mPosition >= RecordCount())
        return {};
    return mRows[size_t(mPosition)][size_t(oneBasedIndex - 1)];
}

bool RecordSet::BooleanValue(const QString& name) const
{
    const QVariant value = Field(name);
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString().trimmed();
        // " TRUE " and "2" are true; "0" and "yes" are false, since text that is no number
        // converts to 0.
        return text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || text.toLongLong() != 0;
    }
    return value.toLongLong() != 0;
}

void RecordSet::Edit()
{
    mEditing = true;
    mChanges.clear();
}

void RecordSet::SetField(const QString& name, const QVariant& value)
{
    const int index = ColumnIndex(name);
    if (index >= 0 && mPosition >= 0 && mPosition < RecordCount())
        mRows[size_t(mPosition)][size_t(index)] = value;
    // A field set again keeps its first place in the list and takes the new value.
    for (auto& change : mChanges) {
        if (change.first.compare(name, Qt::CaseInsensitive) == 0) {
            change.second = value;
            return;
        }
    }
    mChanges.emplace_back(name, value);
}

void RecordSet::EndEdit()
{
    mEditing = false;
    mChanges.clear();
}

}  // namespace lumo::storage
