#pragma once

#include "ui/controls/OpensOnce.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVariant>

// The everyday controls the windows place instead of Qt's plain ones. Each opens once (its first
// show), applies its adjustment (a white background for the text controls, then the owner's
// Open, then a minimum height of 20 pixels), and hands its events to its owner.
//
// The change-event contract of the system lives here. Every control that reports changes does so
// through three signals, and nothing else emits them:
//   ChangedByCode  a call changed the value (SetText, SetChecked, SetListIndex, ... with a value
//                  that differs from the present one);
//   ChangedByUser  the user changed the value (typing, pasting, clicking, choosing a row, keys);
//   and the framework's own event name (TextChange, Action, Change), raised after either one.
// Adding rows never selects one and removing all rows raises nothing, unlike Qt's combo box,
// which selects row 0 on the first insert and signals on clear(). Main thread only.
namespace lumo::ui::controls::CrossPlatformControls {

// A control lower than 20 pixels grows to 20 and keeps its vertical centre (the odd pixel goes
// below); a higher one is left alone.
void SizeControlForPlatform(QWidget& control);

// A caption that stands just before a control on its line (to its left, at most 40 pixels
// away, the control reaching the caption's middle height) labels that control from its opening:
// the control takes its accessible name and "labelled by" relation from the caption, as from a
// buddy label. A caption with an "&" labels nothing, since a buddy would turn it into a mnemonic.
class CrossPlatformLabel : public OpensOnce<QLabel> {
    Q_OBJECT
public:
    using OpensOnce::OpensOnce;
    static constexpr int MostLabelGap = 40;
    // The control this caption labels among its siblings; null when none stands beside it.
    QWidget* ControlBeside() const;
signals:
    void Open();

protected:
    void OnFirstShow() override;
};

class CrossPlatformTextField : public OpensOnce<QLineEdit> {
    Q_OBJECT
public:
    explicit CrossPlatformTextField(QWidget* parent = nullptr);
    // A write by code: raises ChangedByCode and TextChange when the text differs.
    void SetText(const QString& text);
    QString Text() const { return text(); }
signals:
    void Open();
    void TextChange();
    void ChangedByCode();
    void ChangedByUser();

protected:
    void OnFirstShow() override;
};

class CrossPlatformTextArea : public OpensOnce<QPlainTextEdit> {
    Q_OBJECT
public:
    explicit CrossPlatformTextArea(QWidget* parent = nullptr);
    void SetText(const QString& text);
    QString Text() const { return toPlainText(); }
signals:
    void Open();
    void TextChange();
    void ChangedByCode();
    void ChangedByUser();

protected:
    void OnFirstShow() override;
};

class CrossPlatformCheckBox : public OpensOnce<QCheckBox> {
    Q_OBJECT
public:
    explicit CrossPlatformCheckBox(const QString& caption = {}, QWidget* parent = nullptr);
    void SetValue(bool checked);
    bool Value() const { return isChecked(); }
signals:
    void Open();
    // The check box changed, by code or by the user.
    void Action();
    void ChangedByCode();
    void ChangedByUser();

protected:
    void OnFirstShow() override;
};

// A choice among radio buttons (or checkable segments), each under the id it was added with.
// The user's choice counts whichever way it is made: a click, Space, an arrow key, or an
// assistive tool's "Toggle", which changes the button's state without clicking it. Each choice
// raises ChangedByUser and Change once, when the buttons already show it; the button that loses
// its check raises nothing of its own. By default choosing the chosen button again is no choice
// (Qt's exclusive group); with Repeat::Counts it is one (the button stays chosen and the events
// are raised again), for a choice that sends a command. Main thread.
class CrossPlatformRadioGroup : public QButtonGroup {
    Q_OBJECT
public:
    enum class Repeat { Ignored, Counts };
    explicit CrossPlatformRadioGroup(QObject* parent, Repeat repeat = Repeat::Ignored);
    // A write by code: checks the button of `id` alone (an id of no button clears them all);
    // raises ChangedByCode and Change when the choice differs.
    void SetValue(int id);
    // The id of the chosen button; -1 while none is.
    int Value() const { return checkedId(); }
signals:
    void Change();
    void ChangedByCode();
    void ChangedByUser();

private:
    void Toggled(int id, bool checked);
    // Checks the button of `id` alone, raising nothing.
    void ShowOnly(int id);
    const Repeat mRepeat;
};

// A popup menu whose rows show a text and carry a tag. ListIndex is -1 while no row is selected.
class CrossPlatformPopupMenu : public OpensOnce<QComboBox> {
    Q_OBJECT
public:
    explicit CrossPlatformPopupMenu(QWidget* parent = nullptr);
    void AddRow(const QString& text, const QVariant& tag = {});
    void RemoveRow(int row);
    void RemoveAllRows();
    int RowCount() const { return count(); }
    int LastIndex() const { return count() - 1; }
    QString List(int row) const { return itemText(row); }
    QVariant RowTag(int row) const { return itemData(row); }
    void SetRowTag(int row, const QVariant& tag) { setItemData(row, tag); }
    int ListIndex() const { return currentIndex(); }
    // A write by code: raises ChangedByCode and Change when the index differs.
    void SetListIndex(int row);
signals:
    void Open();
    void Change();
    void ChangedByCode();
    void ChangedByUser();

protected:
    void OnFirstShow() override;
    // Raised at opening, before the size rule; subclasses hook their own opening steps here.
    virtual void OnOpen() { emit Open(); }

private:
    void UserChanged(int index);
    int mLastIndex = -1;
};

// The newer family's popup menu: the same rows and contract, its events named Opening and
// SelectionChanged (with the chosen row's text).
class CrossPlatformPopupMenu2 : public CrossPlatformPopupMenu {
    Q_OBJECT
public:
    explicit CrossPlatformPopupMenu2(QWidget* parent = nullptr);
signals:
    void Opening();
    void SelectionChanged(const QString& item);

protected:
    void OnOpen() override { emit Opening(); }
};

class CrossPlatformPushButton : public OpensOnce<QPushButton> {
    Q_OBJECT
public:
    explicit CrossPlatformPushButton(const QString& caption = {}, QWidget* parent = nullptr);
signals:
    void Open();
    void Action();

protected:
    void OnFirstShow() override;
};

class CrossPlatformPushButton2 : public OpensOnce<QPushButton> {
    Q_OBJECT
public:
    explicit CrossPlatformPushButton2(const QString& caption = {}, QWidget* parent = nullptr);
signals:
    void Opening();
    void Pressed();

protected:
    void OnFirstShow() override;
};

}  // namespace lumo::ui::controls::CrossPlatformControls
