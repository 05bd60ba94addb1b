#include "ui/controls/AccessibleControls.h"

#include "ui/controls/LumoGroupBox.h"
#include "ui/controls/TabPanelController.h"

#include <QAccessibleWidget>
#include <QHash>
#include <QMenu>
#include <QPointer>
#include <QToolButton>

namespace lumo::ui::controls::AccessibleControls {

namespace {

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

    bool isValid() const override { return mController && mIndex < mController->TabHeaders().size(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return mController ? mController->Header()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override
    {
        return mController ? QAccessible::queryAccessibleInterface(mController->Header()) : nullptr;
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
        if (!isValid() || mIndex >= mController->Segments().size())
            return {};
        const QWidget* header = mController->Header();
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
        state.focused = state.selected && header->hasFocus();
        state.disabled = !mController->isEnabled() || !mController->HeadingEnables().value(mIndex, true);
        state.invisible = !header->isVisible();
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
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

// The header strip of a tab controller: a page tab list of one tab per heading.
class TabHeaderAccessible final : public QAccessibleWidget {
public:
    TabHeaderAccessible(QWidget* header, LumoTabPanelController* controller)
        : QAccessibleWidget(header, QAccessible::PageTabList), mController(controller)
    {
    }
    ~TabHeaderAccessible() override
    {
        for (const QAccessible::Id id : std::as_const(mChildren))
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return mController ? int(mController->TabHeaders().size()) : 0; }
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
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        for (auto it = mChildren.cbegin(); it != mChildren.cend(); ++it)
            if (QAccessible::accessibleInterface(it.value()) == child)
                return it.key();
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        for (int i = 0; i < childCount(); ++i)
            if (QAccessibleInterface* tab = child(i); tab->rect().contains(x, y))
                return tab;
        return nullptr;
    }
    QAccessibleInterface* focusChild() const override
    {
        if (!mController || !widget()->hasFocus())
            return nullptr;
        return child(int(mController->Value()));
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.disabled = mController && !mController->isEnabled();
        return state;
    }

private:
    QPointer<LumoTabPanelController> mController;
    mutable QHash<int, QAccessible::Id> mChildren;
};

// The painted group box: a grouping named by its caption.
class GroupBoxAccessible final : public QAccessibleWidget {
public:
    explicit GroupBoxAccessible(LumoGroupBox* box) : QAccessibleWidget(box, QAccessible::Grouping) {}

    QString text(QAccessible::Text kind) const override
    {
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
        names.prepend(showMenuAction());
        return names;
    }
    void doAction(const QString& name) override
    {
        if (name == showMenuAction() || name == pressAction()) {
            // Opened after this call returns: the menu runs its own event loop.
            QPointer<QToolButton> button = Button();
            QMetaObject::invokeMethod(button, [button] { if (button) button->showMenu(); }, Qt::QueuedConnection);
            return;
        }
        QAccessibleWidget::doAction(name);
    }
};

QAccessibleInterface* Factory(const QString&, QObject* object)
{
    if (auto* button = qobject_cast<QToolButton*>(object); button && button->menu() &&
                                                           button->popupMode() == QToolButton::InstantPopup)
        return new MenuButtonAccessible(button);
    if (LumoTabPanelController* controller = ControllerOfHeader(object))
        return new TabHeaderAccessible(static_cast<QWidget*>(object), controller);
    if (auto* box = qobject_cast<LumoGroupBox*>(object))
        return new GroupBoxAccessible(box);
    return nullptr;
}

}  // namespace

void Install()
{
    static const bool installed = [] {
        QAccessible::installFactory(&Factory);
        return true;
    }();
    Q_UNUSED(installed);
}

}  // namespace lumo::ui::controls::AccessibleControls
