/*
 * Gives screen readers an interface for painted and composite widgets that the toolkit's stock
 * interfaces do not describe as needed. Install registers Factory, which the toolkit asks for each
 * object it first needs an interface for; Factory picks a class by the object's type and state,
 * and null leaves the object to the toolkit. The interfaces keep no copy of what they report: they
 * read the live widget or controller at every call. The functions at the end work on finished
 * panels instead, tying labels to lists and fields so that the interfaces have names to give, and
 * sending an event when a painted text changes.
 */
#include "ui/controls/AccessibleControls.h"

#include "platform/MainThread.h"
#include "ui/controls/Listbox.h"
#include "ui/controls/ListboxAccessible.h"
#include "ui/controls/LumoGroupBox.h"
#include "ui/controls/TabPanelController.h"
#include "ui/controls/calendar/Calendar.h"
#include "ui/controls/pickers/DatePicker.h"
#include "ui/controls/pickers/TimePicker.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <functional>

namespace lumo::ui::controls::AccessibleControls {

namespace {

// Recognises a header strip by its parent, since the strip has no type of its own to test for
// here. Comparing with Header() keeps other children of the controller from being taken for the
// strip; a null object gives null.
LumoTabPanelController* ControllerOfHeader(QObject* object)
{
    auto* controller = object ? qobject_cast<LumoTabPanelController*>(object->parent()) : nullptr;
    return controller && controller->Header() == object ? controller : nullptr;
}

// One heading of a tab header: a page tab named by the heading, selected while it is the
// controller's value, unavailable while its heading (or the controller) is disabled; pressing
// it chooses the heading as a click does.
class TabSegmentAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    TabSegmentAccessible(LumoTabPanelController* controller, int index) : mController(controller), mIndex(index) {}

    // The controller may be destroyed, or its headings become fewer, while a screen reader still
    // holds this interface. Every method that reads the controller therefore checks this first.
    // With three headings, index 2 is valid; after one is removed it is not.
    bool isValid() const override
    {
        return mController && mController->Header() && mIndex < mController->TabHeaders().size();
    }
    // A heading is not a QObject, so the toolkit cannot tie this interface's life to one.
    // TabHeaderAccessible registers it and deletes it instead.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return isValid() ? mController->Header()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override
    {
        return isValid() ? QAccessible::queryAccessibleInterface(mController->Header()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::PageTab; }
    QString text(QAccessible::Text kind) const override
    {
        if (!isValid() || kind != QAccessible::Name)
            return {};
        return mController->TabHeaders().at(mIndex);
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        // Segments is checked apart from TabHeaders because the two lists can differ in length; a
        // heading without a segment has an empty rectangle, which contains no point.
        if (!isValid() || mIndex >= mController->Segments().size())
            return {};
        const QWidget* header = mController->Header();
        // A segment holds the left and right edges within the strip. Edges 40 and 100 give a tab
        // 60 wide that starts 40 right of the strip's screen position and has the strip's full
        // height.
        const auto [left, right] = mController->Segments().at(mIndex);
        return QRect(header->mapToGlobal(QPoint(left, 0)), QSize(right - left, header->height()));
    }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid())
            return state;
        const QWidget* header = mController->Header();
        state.selectable = true;
        state.focusable = true;
        state.selected = mController->Value() == mIndex;
        // Keyboard focus belongs to the strip as a whole, so the selected heading reports it.
        // TabHeaderAccessible::focusChild picks the same heading, and the two must agree.
        state.focused = state.selected && header->hasFocus();
        // A heading with no entry in HeadingEnables counts as enabled: with two entries, heading 2
        // takes the default, true.
        state.disabled = !mController->isEnabled() || !mController->HeadingEnables().value(mIndex, true);
        state.invisible = !header->isVisible();
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The result is a void pointer, so the cast to the action base has to happen here: with
        // two base classes that base need not lie at the same address as this object.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override
    {
        if (name == pressAction() && isValid())
            mController->ChooseHeading(mIndex);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<LumoTabPanelController> mController;
    int mIndex;
};

// The header strip of a tab controller: a page tab list of one tab per heading, named by the
// controller's accessible name or, without one, by its headings.
class TabHeaderAccessible final : public QAccessibleWidget {
public:
    TabHeaderAccessible(QWidget* header, LumoTabPanelController* controller)
        : QAccessibleWidget(header, QAccessible::PageTabList), mController(controller)
    {
    }
    QString text(QAccessible::Text kind) const override
    {
        // The order of names is the strip's own accessible name (which the base class returns),
        // then the controller's, then the headings joined, such as "Day, Week".
        if (kind != QAccessible::Name || !widget()->accessibleName().isEmpty() || !mController)
            return QAccessibleWidget::text(kind);
        if (!mController->accessibleName().isEmpty())
            return mController->accessibleName();
        return mController->TabHeaders().join(QStringLiteral(", "));
    }
    ~TabHeaderAccessible() override
    {
        // The interfaces made by child() belong to the toolkit's registry, which has no object to
        // watch for them. Without this loop they would outlive the strip.
        for (const QAccessible::Id id : std::as_const(mChildren))
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return mController ? int(mController->TabHeaders().size()) : 0; }
    // Makes a tab the first time it is asked for and returns the same one afterwards, so that a
    // client sees one stable identity per heading. The range check comes before the lookup, so a
    // tab kept from when there were more headings is not handed out.
    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        if (const auto found = mChildren.constFind(index); found != mChildren.cend())
            return QAccessible::accessibleInterface(*found);
        auto* segment = new TabSegmentAccessible(mController, index);
        mChildren.insert(index, QAccessible::registerAccessibleInterface(segment));
        return segment;
    }
    // Searching the tabs made so far is enough, because a tab of this strip can only have come
    // from child(), which records it.
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        for (auto it = mChildren.cbegin(); it != mChildren.cend(); ++it)
            if (QAccessible::accessibleInterface(it.value()) == child)
                return it.key();
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        // Takes screen coordinates, as rect() gives them. child(i) cannot be null here, since i
        // stays below childCount().
        for (int i = 0; i < childCount(); ++i)
            if (QAccessibleInterface* tab = child(i); tab->rect().contains(x, y))
                return tab;
        return nullptr;
    }
    QAccessibleInterface* focusChild() const override
    {
        if (!mController || !widget()->hasFocus())
            return nullptr;
        // A value that matches no heading, such as a negative one, gives null through the range
        // check in child().
        return child(int(mController->Value()));
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        // Replaces the widget's own answer, so the strip is reported disabled exactly when its
        // controller exists and is disabled.
        state.disabled = mController && !mController->isEnabled();
        return state;
    }

private:
    QPointer<LumoTabPanelController> mController;
    // Heading index to registered id. It is mutable because the const method child() fills it on
    // demand.
    mutable QHash<int, QAccessible::Id> mChildren;
};

// The painted group box: a grouping named by its caption.
class GroupBoxAccessible final : public QAccessibleWidget {
public:
    explicit GroupBoxAccessible(LumoGroupBox* box) : QAccessibleWidget(box, QAccessible::Grouping) {}

    QString text(QAccessible::Text kind) const override
    {
        // The cast holds because the constructor accepts nothing but a LumoGroupBox. An accessible
        // name set on the box takes precedence over its caption.
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty())
            return static_cast<const LumoGroupBox*>(widget())->Caption;
        return QAccessibleWidget::text(kind);
    }
};

// A tool button that pops up its menu: a menu button whose open menu is its child, so that the
// menu's items are on the accessibility bus while the menu is open (the toolkit lists popup
// windows under no parent).
class MenuButtonAccessible final : public QAccessibleWidget {
public:
    explicit MenuButtonAccessible(QToolButton* button) : QAccessibleWidget(button, QAccessible::ButtonMenu) {}

    QToolButton* Button() const { return static_cast<QToolButton*>(widget()); }
    // The menu while it is on screen, else null. The expanded state, the child count and the child
    // lookups all rest on this, so they change together as the menu opens and closes.
    QMenu* OpenMenu() const
    {
        QMenu* menu = Button()->menu();
        return menu && menu->isVisible() ? menu : nullptr;
    }
    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty())
            return Button()->text();
        return QAccessibleWidget::text(kind);
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.hasPopup = true;
        state.expanded = OpenMenu() != nullptr;
        state.collapsed = !state.expanded;
        return state;
    }
    int childCount() const override { return OpenMenu() ? 1 : 0; }
    QAccessibleInterface* child(int index) const override
    {
        QMenu* menu = OpenMenu();
        return menu && index == 0 ? QAccessible::queryAccessibleInterface(menu) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        QMenu* menu = OpenMenu();
        return menu && child && child->object() == menu ? 0 : -1;
    }
    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        // Put first so that showing the menu is the leading action; the toolkit's own actions for
        // the widget stay available behind it.
        names.prepend(showMenuAction());
        return names;
    }
    void doAction(const QString& name) override
    {
        // Press means the same as show menu here, because Factory chooses this class only for
        // buttons whose click opens the menu at once.
        if (name == showMenuAction() || name == pressAction()) {
            // Opened after this call returns: the menu runs its own event loop.
            QPointer<QToolButton> button = Button();
            platform::MainThread::Post([button] { button->showMenu(); }, button);
            return;
        }
        QAccessibleWidget::doAction(name);
    }
};

// A painted control that shows a value: its value, and read-only text, are what it shows. The
// date and time fields are spin boxes (the arrows beside them step the selected digits); the
// calendar keeps the widget's role and shows its selected day.
class ShownValueAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    // `shown` must be callable, as it is called without a check. `described` may be left empty,
    // and the description then comes from the widget. Factory's functions capture the same control
    // that the interface is made for, so they refer to nothing with a shorter life.
    ShownValueAccessible(QWidget* control, QAccessible::Role role, std::function<QString()> shown,
                         std::function<QString()> described = {})
        : QAccessibleWidget(control, role), mShown(std::move(shown)), mDescribed(std::move(described))
    {
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Value)
            return mShown();
        if (kind == QAccessible::Description && mDescribed)
            return mDescribed();
        return QAccessibleWidget::text(kind);
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // The control offers its text for reading only: no selection is reported, the cursor stands at
    // 0, and calls that would change either are ignored.
    void selection(int, int* startOffset, int* endOffset) const override { *startOffset = *endOffset = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int startOffset, int endOffset) const override
    {
        // The end offset is exclusive, while mid() wants a length: for "14:30", offsets 3 and 5
        // ask for two characters and give "30".
        return mShown().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(mShown().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    // Reports an empty run at the offset with no attributes, which tells the client that there is
    // no formatting to read.
    QString attributes(int offset, int* startOffset, int* endOffset) const override
    {
        *startOffset = *endOffset = offset;
        return {};
    }

private:
    std::function<QString()> mShown;
    std::function<QString()> mDescribed;
};

// A list the user can also type into (a combo box with its own text field). The toolkit's own
// interface reads it on Linux by the text typed, as a screen reader would read a list's shown row;
// this one keeps its name (the form's, else the label that names it) and gives the typed text as
// its value. Its children are the popup's rows and its text field, as the toolkit's are.
class EditableListAccessible final : public QAccessibleWidget {
public:
    explicit EditableListAccessible(QComboBox* list) : QAccessibleWidget(list, QAccessible::ComboBox) {}

    QComboBox* List() const { return static_cast<QComboBox*>(widget()); }
    QString text(QAccessible::Text kind) const override
    {
        // Only the value is the typed text. The name is left to the base class, which finds it
        // through the accessible name or the label that LabelListsByTheirCaptions made the list's
        // buddy.
        if (kind == QAccessible::Value)
            return List()->currentText();
        return QAccessibleWidget::text(kind);
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.expandable = true;
        state.expanded = List()->view() && List()->view()->isVisible();
        state.editable = List()->isEditable();
        return state;
    }
    // The popup's view is child 0 and the text field child 1. child() and indexOfChild() use the
    // same numbers and must change with this. A list that stops being editable loses its text
    // field, and the count falls to 1.
    int childCount() const override { return List()->lineEdit() ? 2 : 1; }
    QAccessibleInterface* child(int index) const override
    {
        if (index == 0)
            return QAccessible::queryAccessibleInterface(List()->view());
        if (index == 1 && List()->lineEdit())
            return QAccessible::queryAccessibleInterface(List()->lineEdit());
        return nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (!child)
            return -1;
        // Compared by object rather than by interface pointer, so any interface that stands for
        // the view or the field is matched.
        if (child->object() == List()->view())
            return 0;
        if (List()->lineEdit() && child->object() == List()->lineEdit())
            return 1;
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        QLineEdit* field = List()->lineEdit();
        // The field's rectangle is moved to screen coordinates to match x and y. Any other point
        // gives null, which leaves the hit with the list itself.
        if (field && QRect(field->mapToGlobal(QPoint(0, 0)), field->size()).contains(x, y))
            return QAccessible::queryAccessibleInterface(field);
        return nullptr;
    }
    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
    void doAction(const QString& name) override
    {
        if (name == showMenuAction() || name == pressAction())
            List()->showPopup();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

// A read-only page viewer: its text read as plain lines. The document's own text holds frame
// markers (U+FDD0, U+FDD1) around tables and U+2029 between paragraphs; each becomes a line break,
// one character for one, so that offsets stay those of the document.
class PageViewerAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit PageViewerAccessible(QTextBrowser* viewer) : QAccessibleWidget(viewer, QAccessible::EditableText) {}

    QTextBrowser* Viewer() const { return static_cast<QTextBrowser*>(widget()); }
    QString text(QAccessible::Text kind) const override
    {
        return kind == QAccessible::Value ? Viewer()->toPlainText() : QAccessibleWidget::text(kind);
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.readOnly = Viewer()->isReadOnly();
        state.editable = !state.readOnly;
        state.multiLine = true;
        state.selectableText = true;
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    void selection(int selectionIndex, int* startOffset, int* endOffset) const override
    {
        const QTextCursor cursor = Viewer()->textCursor();
        // A text cursor has at most one selection, so an index other than 0 gets the empty range 0
        // to 0, as does a cursor with nothing selected.
        const bool any = selectionIndex == 0 && cursor.hasSelection();
        *startOffset = any ? cursor.selectionStart() : 0;
        *endOffset = any ? cursor.selectionEnd() : 0;
    }
    int selectionCount() const override { return Viewer()->textCursor().hasSelection() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int) override
    {
        // textCursor() returns a copy, so clearing the selection has no effect on the viewer until
        // the copy is set back. The cursor's position is kept.
        QTextCursor cursor = Viewer()->textCursor();
        cursor.clearSelection();
        Viewer()->setTextCursor(cursor);
    }
    void setSelection(int, int startOffset, int endOffset) override
    {
        Viewer()->setTextCursor(Span(startOffset, endOffset));
    }
    int cursorPosition() const override { return Viewer()->textCursor().position(); }
    // A span with equal ends selects nothing, so moving the cursor also drops the current
    // selection.
    void setCursorPosition(int position) override { Viewer()->setTextCursor(Span(position, position)); }
    QString text(int startOffset, int endOffset) const override
    {
        QString text = Span(startOffset, endOffset).selectedText();
        // Replaces characters in place and never adds or removes one. A paragraph "a", a separator
        // and "b" comes out as "a", a line break and "b": still three characters, so offset 2 is
        // "b" in both the text and the document.
        for (QChar& c : text) {
            const char16_t code = c.unicode();
            if (code == 0xFDD0 || code == 0xFDD1 || code == QChar::ParagraphSeparator || code == QChar::LineSeparator)
                c = QLatin1Char('\n');
            else if (code == QChar::Nbsp)
                c = QLatin1Char(' ');
        }
        return text;
    }
    // The document counts its closing paragraph separator as a character. "abc" counts as 4 and
    // gives 3; an empty document counts as 1 and gives 0. The result is also the last position a
    // cursor can take, which Span relies on.
    int characterCount() const override { return std::max(0, Viewer()->document()->characterCount() - 1); }
    QRect characterRect(int offset) const override
    {
        const QTextCursor cursor = Span(offset, offset);
        QRect place = Viewer()->cursorRect(cursor);
        // cursorRect() describes the thin caret, so the width is replaced by that of the character
        // at the offset. At the end of the document there is no such character and the width is 0.
        place.setWidth(QFontMetrics(cursor.charFormat().font()).horizontalAdvance(text(offset, offset + 1)));
        return QRect(Viewer()->viewport()->mapToGlobal(place.topLeft()), place.size());
    }
    int offsetAtPoint(const QPoint& point) const override
    {
        // The point is in screen coordinates and the viewer expects those of its viewport, which
        // differ by the frame and any margins.
        return Viewer()->cursorForPosition(Viewer()->viewport()->mapFromGlobal(point)).position();
    }
    void scrollToSubstring(int startIndex, int endIndex) override
    {
        // ensureCursorVisible() scrolls to the viewer's own cursor, so the cursor has to be placed
        // first. This leaves the substring selected in place of the earlier selection.
        Viewer()->setTextCursor(Span(startIndex, endIndex));
        Viewer()->ensureCursorVisible();
    }
    QString attributes(int offset, int* startOffset, int* endOffset) const override
    {
        *startOffset = *endOffset = offset;
        return {};
    }

private:
    // A cursor over [from, to), both kept inside the document.
    QTextCursor Span(int from, int to) const
    {
        QTextCursor cursor(Viewer()->document());
        const int last = characterCount();
        // Offsets come from outside and may lie beyond the text, where setPosition() would refuse
        // to move, so both ends are clamped. In a text of 10 characters, 8 to 50 becomes 8 to 10.
        // Ends in reverse order still cover the same text, with the cursor at the lower end.
        cursor.setPosition(std::clamp(from, 0, last));
        cursor.setPosition(std::clamp(to, 0, last), QTextCursor::KeepAnchor);
        return cursor;
    }
};

// The toolkit keeps the interface it gets for an object, so the choice is made once, from the
// state at that moment. A button's menu and popup mode, or a list's being editable, should be set
// before the first request. Tests go by type rather than by the class name passed in, so
// subclasses are covered too.
QAccessibleInterface* Factory(const QString&, QObject* object)
{
    if (auto* viewer = qobject_cast<QTextBrowser*>(object))
        return new PageViewerAccessible(viewer);
    if (auto* date = qobject_cast<DatePicker*>(object))
        return new ShownValueAccessible(date, QAccessible::SpinBox, [date] { return date->ShownText(); });
    if (auto* time = qobject_cast<TimePicker*>(object))
        return new ShownValueAccessible(time, QAccessible::SpinBox, [time] { return time->ShownText(); });
    if (auto* calendar = qobject_cast<Calendar*>(object))
        return new ShownValueAccessible(
            calendar, QAccessible::Client, [calendar] { return calendar->SelectedDayText(); },
            [calendar] { return calendar->ShownMonthText(); });
    // A list without a text field falls through to the end and keeps the toolkit's interface.
    if (auto* list = qobject_cast<QComboBox*>(object); list && list->isEditable())
        return new EditableListAccessible(list);
    if (auto* button = qobject_cast<QToolButton*>(object); button && button->menu() &&
                                                           button->popupMode() == QToolButton::InstantPopup)
        return new MenuButtonAccessible(button);
    if (LumoTabPanelController* controller = ControllerOfHeader(object))
        return new TabHeaderAccessible(static_cast<QWidget*>(object), controller);
    if (auto* box = qobject_cast<LumoGroupBox*>(object))
        return new GroupBoxAccessible(box);
    if (auto* list = qobject_cast<Listbox*>(object))
        return new ListboxAccessible(list);
    return nullptr;
}

// The caption of a list that no text on its row names: the name the form gave it, else the title
// of the group it sits in. A screen reader on Linux ignores a list's own name, so the caption goes
// out as a label that is never shown (the group's title or the column heading is what the eye reads).
QLabel* UnshownCaption(QComboBox& list)
{
    QString text = list.accessibleName();
    // Only the direct parent is tried as the group; a list nested deeper inside a group box does
    // not get its title.
    if (auto* group = qobject_cast<const LumoGroupBox*>(list.parentWidget()); group && text.isEmpty())
        text = group->Caption;
    if (text.trimmed().isEmpty() || !list.parentWidget())
        return nullptr;
    // Owned by the list's parent and deleted with it. The caller makes the list its buddy, without
    // which the label would name nothing.
    auto* caption = new QLabel(text, list.parentWidget());
    caption->setObjectName(list.objectName() + QStringLiteral("Caption"));
    // Hidden explicitly, so that showing the parent later does not bring the label up with it.
    caption->hide();
    return caption;
}

}  // namespace

// Can be called repeatedly: the static is initialised once, so the factory is registered once.
// Call it before interfaces are requested, because objects that already have one keep it.
void Install()
{
    static const bool installed = [] {
        QAccessible::installFactory(&Factory);
        return true;
    }();
    Q_UNUSED(installed);
}

namespace {

QLabel* LabelOf(const QList<QLabel*>& labels, const QWidget& control)
{
    const auto found = std::find_if(labels.cbegin(), labels.cend(),
                                    [&control](const QLabel* label) { return label->buddy() == &control; });
    return found == labels.cend() ? nullptr : *found;
}

bool NamedByALabel(const QList<QLabel*>& labels, const QWidget& control)
{
    return LabelOf(labels, control) != nullptr;
}

// The caption left of `control` on its row that names nothing yet: the nearest label beside it
// whose height overlaps the control's middle; null when there is none.
QLabel* CaptionOnTheRow(const QList<QLabel*>& labels, const QWidget& control)
{
    const QRect place = control.geometry();
    QLabel* caption = nullptr;
    for (QLabel* label : labels) {
        // Geometry is relative to the parent, so positions compare only between widgets with the
        // same parent; they also need their final layout by now. The label may reach 2 pixels past
        // the control's left edge: for a control at 100, a right edge of 102 is accepted and 103
        // is not. A label with a buddy already names something and is passed over.
        const QRect text = label->geometry();
        if (label->parentWidget() != control.parentWidget() || label->buddy() ||
            label->text().trimmed().isEmpty() || text.right() > place.left() + 2 ||
            text.top() > place.center().y() || text.bottom() < place.center().y())
            continue;
        // The largest right edge is the nearest label: of two ending at 60 and 95, the second
        // wins. On a tie the earlier one in the list stays.
        if (!caption || text.right() > caption->geometry().right())
            caption = label;
    }
    return caption;
}

} // namespace

void LabelListsByTheirCaptions(QWidget& panel)
{
    // Collected once, before the loop adds unshown captions. A buddy set in one round still counts
    // in the next, so one caption is not given to two lists. On a second call the labels made here
    // are found by LabelOf, so no duplicates appear.
    const QList<QLabel*> labels = panel.findChildren<QLabel*>();
    for (QComboBox* list : panel.findChildren<QComboBox*>()) {
        QLabel* caption = LabelOf(labels, *list);
        if (!caption) {
            caption = CaptionOnTheRow(labels, *list);
            if (!caption)
                caption = UnshownCaption(*list);
            if (caption)
                caption->setBuddy(list);
        }
        // The text field of a list the user types into is read on its own: it carries the list's
        // name, else its caption.
        QLineEdit* field = list->lineEdit();
        if (!field || !field->accessibleName().isEmpty())
            continue;
        QString name = list->accessibleName();
        // The ampersand marks a shortcut key and is not part of the name: "&Unit" becomes "Unit".
        if (name.isEmpty() && caption)
            name = caption->text().remove(QLatin1Char('&')).trimmed();
        if (!name.isEmpty())
            field->setAccessibleName(name);
    }
}

void LabelFieldsByTheirCaptions(QWidget& panel)
{
    const QList<QLabel*> labels = panel.findChildren<QLabel*>();
    for (QLineEdit* field : panel.findChildren<QLineEdit*>()) {
        // The text field inside a list is left to LabelListsByTheirCaptions. Names that were set
        // and labels that are already tied stay as they are. Unlike a list, a field without a
        // caption on its row gets no hidden one and stays unnamed.
        if (!field->accessibleName().isEmpty() || qobject_cast<QComboBox*>(field->parentWidget()) ||
            NamedByALabel(labels, *field))
            continue;
        if (QLabel* caption = CaptionOnTheRow(labels, *field))
            caption->setBuddy(field);
    }
}

// `announced` is the caller's record of the text last told for this field; keep one per field and
// pass the same one each time. An unchanged text sends nothing, so this can be called on every
// repaint.
void TellShownText(QWidget* field, QString& announced, const QString& shown)
{
    if (announced == shown)
        return;
    // Reports the whole text as replaced from offset 0, even if one digit changed. The event must
    // be built before `announced` is overwritten, as it needs the old text; the record is updated
    // before sending, so a call made while the event is handled compares with the new text.
    QAccessibleTextUpdateEvent event(field, 0, announced, shown);
    announced = shown;
    QAccessible::updateAccessibility(&event);
}

void NameToolbarOverflowButton(QToolBar& toolbar)
{
    // The toolkit creates this button itself and it can be reached only by its internal object
    // name; if none matches, nothing happens. Looking at direct children alone leaves toolbars
    // nested inside this one untouched.
    for (QToolButton* button : toolbar.findChildren<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"),
                                                                   Qt::FindDirectChildrenOnly))
        button->setAccessibleName(QStringLiteral("More Toolbar Items"));
}

}  // namespace lumo::ui::controls::AccessibleControls
