#include "ui/controls/PopupMenuBase.h"

#include "core/trace/LogTracers.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalBlocker>

namespace lumo::ui::controls {

namespace {

// The first row whose tag, as text, equals the text (letter case ignored); -1 for none.
int RowWithTagText(const QComboBox& menu, const QString& text)
{
    for (int row = 0; row < menu.count(); ++row)
        if (menu.itemData(row).toString().compare(text, Qt::CaseInsensitive) == 0)
            return row;
    return -1;
}

// The first row whose tag equals the value (PopupMenuBase::ValuesEqual); -1 for none.
int RowWithTag(const QComboBox& menu, const QVariant& value)
{
    for (int row = 0; row < menu.count(); ++row)
        if (PopupMenuBase::ValuesEqual(menu.itemData(row), value))
            return row;
    return -1;
}

}  // namespace

bool PopupMenuBase::ValuesEqual(const QVariant& a, const QVariant& b)
{
    if (!a.isValid() || !b.isValid())
        return a.isValid() == b.isValid();
    const bool aText = a.typeId() == QMetaType::QString;
    const bool bText = b.typeId() == QMetaType::QString;
    if (aText && bText)
        return a.toString().compare(b.toString(), Qt::CaseInsensitive) == 0;
    bool aNumber = false, bNumber = false;
    const double x = a.toDouble(&aNumber);
    const double y = b.toDouble(&bNumber);
    if (aNumber && bNumber)
        return x == y;
    return a == b;
}

PopupMenuBase::PopupMenuBase(QWidget* parent) : CrossPlatformPopupMenu(parent) {}

void PopupMenuBase::AddValueWithRowTag(const QString& text)
{
    AddRow(text, text);
}

void PopupMenuBase::AddValueWithRowTag(const QString& text, const QVariant& tag)
{
    AddRow(text, tag);
}

bool PopupMenuBase::HasRowTag(const QString& text) const
{
    return RowWithTagText(*this, text) >= 0;
}

void PopupMenuBase::Reload(bool fill)
{
    if (fill)
        emit LoadData();
    else
        RemoveAllRows();
}

QVariant PopupMenuBase::ReturnSelectedRowTagValue() const
{
    return ListIndex() < 0 ? QVariant() : RowTag(ListIndex());
}

QVariant PopupMenuBase::ReturnSelectedValue() const
{
    return ListIndex() < 0 ? QVariant() : QVariant(List(ListIndex()));
}

void PopupMenuBase::SelectValue(const QString& text)
{
    for (int row = 0; row < RowCount(); ++row) {
        if (List(row).compare(text, Qt::CaseInsensitive) == 0) {
            SetListIndex(row);
            return;
        }
    }
    SetListIndex(-1);
}

void PopupMenuBase::SelectValueBasedOnRowTag(const QVariant& value)
{
    SetListIndex(RowWithTag(*this, value));
}

void PopupMenuBase::OnOpen()
{
    emit LoadData();
    emit Open();
}

PopupMenuBase2::PopupMenuBase2(QWidget* parent) : CrossPlatformPopupMenu2(parent)
{
    connect(this, &CrossPlatformPopupMenu2::SelectionChanged, this, [this](const QString& item) {
        core::LogTracers::PopupMenuBaseGrpTrc().Debug(QStringLiteral("PopupMenuBase2.SelectionChanged"),
                                                      QStringLiteral("item {0}, {1}"), item, objectName());
    });
}

void PopupMenuBase2::AddValueWithRowTag(const QString& text)
{
    AddRow(text, text);
}

void PopupMenuBase2::AddValueWithRowTag(const QString& text, const QVariant& tag)
{
    AddRow(text, tag);
}

bool PopupMenuBase2::HasRowTag(const QString& text) const
{
    return RowWithTagText(*this, text) >= 0;
}

void PopupMenuBase2::Reload(bool fill)
{
    auto& trace = core::LogTracers::PopupMenuBaseGrpTrc();
    if (fill) {
        trace.Debug(QStringLiteral("PopupMenuBase2.Reload"), QStringLiteral("LoadData"));
        emit LoadData();
    } else {
        trace.Debug(QStringLiteral("PopupMenuBase2.Reload"), QStringLiteral("RemoveAllRows"));
        RemoveAllRows();
    }
}

QVariant PopupMenuBase2::ReturnSelectedRowTagValue() const
{
    return ListIndex() < 0 ? QVariant() : RowTag(ListIndex());
}

QVariant PopupMenuBase2::ReturnSelectedValue() const
{
    return QVariant(currentText());
}

void PopupMenuBase2::SelectValue(const QString& text)
{
    const int row = findText(text, Qt::MatchFixedString);
    if (row >= 0)
        SetListIndex(row);
}

// Unlike the classic family's, a value that no row carries leaves the selection as it is.
void PopupMenuBase2::SelectValueBasedOnRowTag(const QVariant& value)
{
    const int row = RowWithTag(*this, value);
    if (row >= 0)
        SetListIndex(row);
}

void PopupMenuBase2::OnOpen()
{
    emit LoadData();
    emit Opening();
}

ComboBoxBase2::ComboBoxBase2(QWidget* parent) : QComboBox(parent)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    connect(this, &QComboBox::editTextChanged, this, [this] {
        emit ChangedByUser();
        emit TextChanged();
    });
    if (lineEdit())
        lineEdit()->installEventFilter(this);
}

void ComboBoxBase2::AddRow(const QString& text, const QVariant& tag)
{
    const QSignalBlocker blocker(this);
    const QString kept = currentText();
    addItem(text, tag);
    setCurrentIndex(-1);
    setEditText(kept);
}

bool ComboBoxBase2::DoesRowTagExist(const QString& text) const
{
    return RowWithTagText(*this, text) >= 0;
}

void ComboBoxBase2::Reload(bool fill)
{
    if (fill) {
        emit LoadData();
    } else {
        const QSignalBlocker blocker(this);
        const QString kept = currentText();
        clear();
        setEditText(kept);
    }
}

void ComboBoxBase2::SelectValue(const QString& text)
{
    const int row = findText(text, Qt::MatchFixedString);
    if (row < 0)
        return;
    const QString before = currentText();
    {
        const QSignalBlocker blocker(this);
        setCurrentIndex(row);
    }
    if (currentText() != before) {
        emit ChangedByCode();
        emit TextChanged();
    }
}

void ComboBoxBase2::SetText(const QString& text)
{
    if (text == currentText())
        return;
    {
        const QSignalBlocker blocker(this);
        setEditText(text);
    }
    emit ChangedByCode();
    emit TextChanged();
}

bool ComboBoxBase2::eventFilter(QObject* watched, QEvent* event)
{
    // Typed keys reach the text field inside the combo box.
    if (watched == lineEdit() && event->type() == QEvent::KeyPress) {
        if (TextInputDisabled)
            return true;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (!key->text().isEmpty())
            KeyDown(key->text());
    }
    return QComboBox::eventFilter(watched, event);
}

}  // namespace lumo::ui::controls
