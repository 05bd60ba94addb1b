#pragma once

#include <QPointer>
#include <QWidget>

class QTextBrowser;

namespace lumo::ui::controls {

// A plain document window that shows one HTML text. At most one is open: Show puts a new text
// and title into it, creating it (600 x 400) when none is open. Main thread.
class HTMLWindow final : public QWidget {
    Q_OBJECT
public:
    static void Show(const QString& html, const QString& title);
    // The open window, or null.
    static HTMLWindow* Instance() { return instance; }
    QString Html() const;

private:
    HTMLWindow();
    static inline QPointer<HTMLWindow> instance;
    QTextBrowser* html;
};

}  // namespace lumo::ui::controls
