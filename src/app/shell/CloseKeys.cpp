/*
 * Gives a window its closing keys by adding a shortcut, a DialogKeys filter, both or neither,
 * depending on its menus and the flag.
 */
#include "app/shell/CloseKeys.h"

#include "app/shell/DialogKeys.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QWidget>

namespace lumo::app {

namespace {

bool MenuBarCloses(const QWidget& window)
{
    for (const QMenuBar* bar : window.findChildren<QMenuBar*>())
        for (const QAction* entry : bar->actions())
            if (entry->menu() && entry->menu()->findChild<QAction*>(QStringLiteral("FileClose")))
                return true;
    return false;
}

}  // namespace

void InstallCloseKeys(QWidget& window, bool escapeCloses)
{
    // Build the menu bar before this call: a Close action added later would share the key with
    // this shortcut, and Qt does not emit activated for an ambiguous shortcut.
    if (!MenuBarCloses(window)) {
        auto* shortcut = new QShortcut(QKeySequence::Close, &window);
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, &window, [&window] { window.close(); });
    }
    if (escapeCloses)
        (new DialogKeys(window, nullptr, nullptr))->EscapeCloses = true;
}

}  // namespace lumo::app
