/*
 * Backs the everyday window controls and tells a change made by code apart from one made by the
 * user. A setter returns early when nothing differs, writes with the control's signals blocked,
 * then emits ChangedByCode followed by the general event; Qt's change signals that do get through
 * are reported as ChangedByUser. The first show runs OnFirstShow, which raises the owner's opening
 * signal before any resizing, so directly connected handlers can still alter the control. The
 * popup menu also remembers the last reported row, and the radio group manages its checks itself.
 */
#include "ui/controls/CrossPlatformControls.h"

#include <QSignalBlocker>

#include <algorithm>

namespace lumo::ui::controls::CrossPlatformControls {

namespace {

// Base is the palette role that text entry widgets fill their background with. The palette is
// copied, changed and set again because palette() returns a const reference.
void WhiteBackground(QWidget& control)
{
    QPalette palette = control.palette();
    palette.setColor(QPalette::Base, QColor(0xFFFFFF));
    control.setPalette(palette);
}

}  // namespace

void SizeControlForPlatform(QWidget& control)
{
    // Clamped at 0 so a taller control never shrinks.
    const int difference = std::max(20 - control.height(), 0);
    if (difference == 0)
        return;
    control.setMinimumHeight(std::min(control.minimumHeight(), control.height() + difference));
    // A 15 pixel control has a difference of 5: it moves up 2 by integer division and gains 5 in
    // height, so 3 pixels appear below.
    control.setGeometry(control.x(), control.y() - difference / 2, control.width(), control.height() + difference);
}

void CrossPlatformLabel::OnFirstShow()
{
    emit Open();
    SizeControlForPlatform(*this);
    // This runs after Open, so a caption or buddy set there counts. A buddy already present is
    // kept.
    if (!buddy() && !text().contains(QLatin1Char('&')))
        if (QWidget* control = ControlBeside())
            setBuddy(control);
}

// Compares the geometry of direct siblings, so it depends on the positions at the time of the
// call. The smallest gap wins, and on a tie the sibling found first stays.
QWidget* CrossPlatformLabel::ControlBeside() const
{
    QWidget* parent = parentWidget();
    if (!parent)
        return nullptr;
    const QRect own = geometry();
    const int middle = own.center().y();
    QWidget* nearest = nullptr;
    // Starting at 41 lets a gap of exactly 40 pass the strict comparison below.
    int nearestGap = MostLabelGap + 1;
    for (QWidget* sibling : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // Labels and push buttons carry their own caption; what takes no focus is no control.
        if (sibling == this || sibling->isWindow() || qobject_cast<QLabel*>(sibling) ||
            qobject_cast<QPushButton*>(sibling) || sibling->focusPolicy() == Qt::NoFocus)
            continue;
        const QRect place = sibling->geometry();
        // A caption at x 10 with width 50 ends at 60, so a control starting at 65 has a gap of 5.
        // A control overlapping the caption's end gives a negative gap and is skipped.
        const int gap = place.left() - (own.x() + own.width());
        if (middle < place.top() || middle > place.bottom() || gap < 0 || gap >= nearestGap)
            continue;
        nearest = sibling;
        nearestGap = gap;
    }
    return nearest;
}

CrossPlatformTextField::CrossPlatformTextField(QWidget* parent) : OpensOnce(parent)
{
    // Writes by code are made with signals blocked, so what reaches this is the user's change.
    connect(this, &QLineEdit::textChanged, this, [this] {
        emit ChangedByUser();
        emit TextChange();
    });
}

void CrossPlatformTextField::SetText(const QString& text)
{
    if (text == this->text())
        return;
    {
        // Blocking stops textChanged from reaching the lambda that reports a user change. The
        // block must end before the emits below, since it would silence this object's own signals
        // too.
        const QSignalBlocker blocker(this);
        setText(text);
    }
    emit ChangedByCode();
    emit TextChange();
}

void CrossPlatformTextField::OnFirstShow()
{
    WhiteBackground(*this);
    emit Open();
    SizeControlForPlatform(*this);
}

CrossPlatformTextArea::CrossPlatformTextArea(QWidget* parent) : OpensOnce(parent)
{
    // Only changes outside SetText's blocked section arrive here, which is why they count as the
    // user's.
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        emit ChangedByUser();
        emit TextChange();
    });
}

void CrossPlatformTextArea::SetText(const QString& text)
{
    if (text == toPlainText())
        return;
    {
        const QSignalBlocker blocker(this);
        setPlainText(text);
    }
    emit ChangedByCode();
    emit TextChange();
}

// Unlike the single-line field, a text area keeps its height.
void CrossPlatformTextArea::OnFirstShow()
{
    WhiteBackground(*this);
    emit Open();
}

CrossPlatformCheckBox::CrossPlatformCheckBox(const QString& caption, QWidget* parent) : OpensOnce(caption, parent)
{
    connect(this, &QCheckBox::toggled, this, [this] {
        emit ChangedByUser();
        emit Action();
    });
}

void CrossPlatformCheckBox::SetValue(bool checked)
{
    // Setting the present state is no change, so handlers that write the value back do not loop.
    if (checked == isChecked())
        return;
    {
        const QSignalBlocker blocker(this);
        setChecked(checked);
    }
    emit ChangedByCode();
    emit Action();
}

void CrossPlatformCheckBox::OnFirstShow()
{
    emit Open();
    SizeControlForPlatform(*this);
}

CrossPlatformRadioGroup::CrossPlatformRadioGroup(QObject* parent, Repeat repeat)
    : QButtonGroup(parent), mRepeat(repeat)
{
    // A repeated choice unchecks the chosen button first, which only a group that is not
    // exclusive allows; this one keeps a single button checked itself.
    setExclusive(repeat == Repeat::Ignored);
    // Writes by code are made with signals blocked, so what reaches this is the user's change.
    connect(this, &QButtonGroup::idToggled, this, &CrossPlatformRadioGroup::Toggled);
}

void CrossPlatformRadioGroup::Toggled(int id, bool checked)
{
    // An exclusive group reports two toggles per choice, the old button going off and the new one
    // going on. Only the second counts, so a choice is announced once.
    if (mRepeat == Repeat::Ignored && !checked)
        return;
    // The group is not exclusive here, so clicking the chosen button has just unchecked it.
    // ShowOnly checks it again and clears the others, while the blocker keeps those toggles from
    // re-entering this method.
    if (mRepeat == Repeat::Counts) {
        const QSignalBlocker blocker(this);
        ShowOnly(id);
    }
    emit ChangedByUser();
    emit Change();
}

void CrossPlatformRadioGroup::SetValue(int id)
{
    // An unknown id becomes -1 first, so that asking for one while nothing is checked is seen as
    // no change.
    if (!button(id))
        id = -1;
    if (id == Value())
        return;
    {
        const QSignalBlocker blocker(this);
        ShowOnly(id);
    }
    emit ChangedByCode();
    emit Change();
}

void CrossPlatformRadioGroup::ShowOnly(int id)
{
    // Lifted for the moment: an exclusive group refuses to uncheck its checked button.
    const bool exclusive = this->exclusive();
    setExclusive(false);
    // With an id of -1 no button matches and all are cleared, provided none was added under -1.
    // Callers block the group's signals around this loop.
    for (QAbstractButton* each : buttons())
        each->setChecked(this->id(each) == id);
    setExclusive(exclusive);
}

CrossPlatformPopupMenu::CrossPlatformPopupMenu(QWidget* parent) : OpensOnce(parent)
{
    connect(this, &QComboBox::currentIndexChanged, this, &CrossPlatformPopupMenu::UserChanged);
}

void CrossPlatformPopupMenu::UserChanged(int index)
{
    // mLastIndex is the row last settled on, by code or by the user; a signal that repeats it is
    // dropped.
    if (index == mLastIndex)
        return;
    // Stored before the emits so that a handler calling SetListIndex compares against the new row.
    mLastIndex = index;
    emit ChangedByUser();
    emit Change();
    if (auto* twin = qobject_cast<CrossPlatformPopupMenu2*>(this))
        emit twin->SelectionChanged(itemText(index));
}

void CrossPlatformPopupMenu::AddRow(const QString& text, const QVariant& tag)
{
    const QSignalBlocker blocker(this);
    addItem(text, tag);
    // Undoes Qt's selection of row 0 on the first insert: mLastIndex is then still -1, so the menu
    // stays unselected.
    setCurrentIndex(mLastIndex);
}

void CrossPlatformPopupMenu::RemoveRow(int row)
{
    const int before = mLastIndex;
    {
        const QSignalBlocker blocker(this);
        removeItem(row);
        // Keeps the selection on the same item. With row 3 selected, removing row 1 gives 2,
        // removing row 5 leaves 3, and removing row 3 itself gives -1, the one case reported
        // below.
        mLastIndex = before == row ? -1 : (before > row ? before - 1 : before);
        setCurrentIndex(mLastIndex);
    }
    if (before == row) {
        emit ChangedByCode();
        emit Change();
    }
}

void CrossPlatformPopupMenu::RemoveAllRows()
{
    const QSignalBlocker blocker(this);
    clear();
    mLastIndex = -1;
}

void CrossPlatformPopupMenu::SetListIndex(int row)
{
    if (row < -1 || row >= count())
        row = -1;
    if (row == mLastIndex)
        return;
    {
        const QSignalBlocker blocker(this);
        setCurrentIndex(row);
        mLastIndex = row;
    }
    emit ChangedByCode();
    emit Change();
    // The base class raises the derived class's signal, so both popup kinds share one path. A
    // cleared selection sends an empty text.
    if (auto* twin = qobject_cast<CrossPlatformPopupMenu2*>(this))
        emit twin->SelectionChanged(itemText(row));
}

void CrossPlatformPopupMenu::OnFirstShow()
{
    // Virtual, so the derived popup raises Opening here in place of Open.
    OnOpen();
    SizeControlForPlatform(*this);
}

CrossPlatformPopupMenu2::CrossPlatformPopupMenu2(QWidget* parent) : CrossPlatformPopupMenu(parent) {}

CrossPlatformPushButton::CrossPlatformPushButton(const QString& caption, QWidget* parent) : OpensOnce(caption, parent)
{
    // Inside a QDialog, push buttons are auto-default, and Enter could press one that merely has
    // the focus.
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, [this] { emit Action(); });
}

void CrossPlatformPushButton::OnFirstShow()
{
    emit Open();
    SizeControlForPlatform(*this);
}

CrossPlatformPushButton2::CrossPlatformPushButton2(const QString& caption, QWidget* parent)
    : OpensOnce(caption, parent)
{
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, [this] { emit Pressed(); });
}

void CrossPlatformPushButton2::OnFirstShow()
{
    emit Opening();
    SizeControlForPlatform(*this);
}

}  // namespace lumo::ui::controls::CrossPlatformControls
