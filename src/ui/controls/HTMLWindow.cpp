/*
 * Keeps at most one document window: Show creates it on demand, then replaces its title and page
 * and brings it forward.
 */
#include "ui/controls/HTMLWindow.h"

#include <QTextBrowser>
#include <QVBoxLayout>

namespace lumo::ui::controls {

HTMLWindow::HTMLWindow() : QWidget(nullptr, Qt::Window), html(new QTextBrowser(this))
{
    // Closing deletes the window, which clears the QPointer `instance`, so the next Show builds a
    // new one.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Untitled"));
    setMinimumSize(64, 64);
    setMaximumSize(32000, 32000);
    resize(600, 400);
    // The page is shown, never fetched from: no links are followed and nothing is loaded.
    html->setOpenLinks(false);
    html->setOpenExternalLinks(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(html);
}

void HTMLWindow::Show(const QString& page, const QString& title)
{
    if (!instance)
        instance = new HTMLWindow();
    instance->setWindowTitle(title);
    instance->html->setHtml(page);
    instance->show();
    instance->raise();
}

QString HTMLWindow::Html() const
{
    return html->toHtml();
}

}  // namespace lumo::ui::controls
