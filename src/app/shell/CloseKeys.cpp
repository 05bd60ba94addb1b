#include "app/shell/CloseKeys.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QWidget>

namespace lumo::app {

namespace {

// Sees the key presses that reach the window itself: those its controls left unused.
class UnusedEscapeCloses final : public QObject {
public:
    explicit UnusedEscapeCloses(QWidget& window) : QObject(&window), mWindow(window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != &mWindow || event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier)
            return false;
        mWindow.close();
        return true;
    }

private:
    QWidget& mWindow;
};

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
    if (!MenuBarCloses(window)) {
        auto* shortcut = new QShortcut(QKeySequence::Close, &window);
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, &window, [&window] { window.close(); });
    }
    if (escapeCloses)
        window.installEventFilter(new UnusedEscapeCloses(window));
}

}  // namespace lumo::app
