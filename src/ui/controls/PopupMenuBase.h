#pragma once

#include "ui/controls/CrossPlatformControls.h"
#include "ui/controls/Handler.h"

namespace lumo::ui::controls {

// Popup menus with tagged rows, refilled by their owner on LoadData (at opening, before Open,
// and on Reload(true)). PopupMenuBase is the classic family's; PopupMenuBase2 the newer one's,
// whose events are Opening and SelectionChanged and whose ReturnSelectedValue is always a text.
// Row searches visit rows from 0 and stop at the first match. Main thread.
class PopupMenuBase : public CrossPlatformControls::CrossPlatformPopupMenu {
    Q_OBJECT
public:
    explicit PopupMenuBase(QWidget* parent = nullptr);

    void AddValueWithRowTag(const QString& text);
    void AddValueWithRowTag(const QString& text, const QVariant& tag);
    // Some row's tag as text equals the text, letter case ignored.
    bool HasRowTag(const QString& text) const;
    // true raises LoadData (the owner replaces the rows); false removes every row, silently.
    void Reload(bool fill);
    QVariant ReturnSelectedRowTagValue() const;
    QVariant ReturnSelectedValue() const;
    // Selects the first row showing the text (letter case ignored); none: no row is selected.
    virtual void SelectValue(const QString& text);
    // Selects the first row whose tag equals the value (numbers by value, texts ignoring case).
    virtual void SelectValueBasedOnRowTag(const QVariant& value);

    // Framework value equality: numbers by value, texts ignoring letter case.
    static bool ValuesEqual(const QVariant& a, const QVariant& b);

signals:
    void LoadData();
    void Close();

protected:
    void OnOpen() override;
};

class PopupMenuBase2 : public CrossPlatformControls::CrossPlatformPopupMenu2 {
    Q_OBJECT
public:
    explicit PopupMenuBase2(QWidget* parent = nullptr);

    void AddValueWithRowTag(const QString& text);
    void AddValueWithRowTag(const QString& text, const QVariant& tag);
    bool HasRowTag(const QString& text) const;
    void Reload(bool fill);
    QVariant ReturnSelectedRowTagValue() const;
    // The selected row's text; the empty text when none is selected.
    QVariant ReturnSelectedValue() const;
    void SelectValue(const QString& text);
    void SelectValueBasedOnRowTag(const QVariant& value);

signals:
    void LoadData();

protected:
    void OnOpen() override;
};

// A combo box (a text field with a list of rows) with tagged rows, refill on demand and a switch
// that stops typing. KeyDown is told of every typed key while typing is allowed; its answer does
// not stop the key.
class ComboBoxBase2 : public QComboBox {
    Q_OBJECT
public:
    explicit ComboBoxBase2(QWidget* parent = nullptr);

    bool TextInputDisabled = false;
    Handler<bool(const QString& key)> KeyDown;

    void AddRow(const QString& text, const QVariant& tag = {});
    bool DoesRowTagExist(const QString& text) const;
    void Reload(bool fill);
    void SelectValue(const QString& text);
    // A write by code: raises ChangedByCode and TextChanged when the text differs.
    void SetText(const QString& text);

signals:
    void LoadData();
    void TextChanged();
    void ChangedByCode();
    void ChangedByUser();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// A combo box whose owner keeps an input check's state in three fields.
class ComboBoxCheckInputBase : public ComboBoxBase2 {
    Q_OBJECT
public:
    using ComboBoxBase2::ComboBoxBase2;
    bool DisableCheckInput = false;
    qint64 MinCharLenToCheck = 1;
    QString PriorText;
};

}  // namespace lumo::ui::controls
