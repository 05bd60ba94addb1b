#include "ui/controls/KeyboardMenus.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace lumo::ui::controls {
namespace {

// Opened from the keyboard a menu starts on its first item that can be chosen, so that one Return
// chooses it: items that are disabled, hidden or separators are passed over; with none, nothing
// is highlighted and Return chooses nothing.
TEST(KeyboardMenus, AMenuOpenedByKeysStartsOnItsFirstItemThatCanBeChosen)
{
    struct Item {
        const char* text;  // "-" a separator
        bool enabled = true;
        bool visible = true;
    };
    const struct {
        const char* what;
        std::vector<Item> items;
        const char* highlighted;  // "" none
    } cases[] = {
        {"the first item disabled", {{"Copy", false}, {"Select All"}}, "Select All"},
        {"a separator, a hidden and a disabled item first", {{"-"}, {"Paste", true, false}, {"Cut", false}, {"Copy"}}, "Copy"},
        {"every item disabled", {{"Copy", false}, {"Select All", false}}, ""},
        {"the first item can be chosen", {{"Copy"}, {"Select All", false}}, "Copy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QMenu menu;
        for (const Item& item : c.items) {
            if (QLatin1String(item.text) == QLatin1String("-")) {
                menu.addSeparator();
                continue;
            }
            QAction* action = menu.addAction(QString::fromLatin1(item.text));
            action->setEnabled(item.enabled);
            action->setVisible(item.visible);
        }
        QString highlighted = QStringLiteral("(not opened)");
        QTimer::singleShot(0, &menu, [&] {
            highlighted = menu.activeAction() ? menu.activeAction()->text() : QString();
            QTest::keyClick(&menu, Qt::Key_Return);
            if (menu.isVisible())
                menu.close();
        });
        QAction* chosen = KeyboardMenus::Run(menu, QPoint(40, 40), true);
        EXPECT_EQ(highlighted, QString::fromLatin1(c.highlighted));
        EXPECT_EQ(chosen ? chosen->text() : QString(), QString::fromLatin1(c.highlighted)) << "one Return";
    }
}

}  // namespace
}  // namespace lumo::ui::controls
