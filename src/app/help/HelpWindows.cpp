/*
 * Shows help pages in two kinds of window, a floating one and a modal one with an OK button, each
 * held in a static pointer and made on demand. Callers fetch a window with Instance and pass the
 * item to SetParameters, which sets title and size, builds the page and shows the window. The
 * static pointers empty themselves when their window is destroyed, but a closed window can live on
 * for a moment, so they are also cleared by hand.
 */
#include "app/help/HelpWindows.h"

#include "app/help/HelpItem.h"
#include "app/help/HelpPage.h"
#include "app/shell/CloseKeys.h"
#include "platform/DesktopServices.h"
#include "platform/DialogService.h"
#include "platform/gui/WindowPlacement.h"

#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumo::app::help {

namespace {

// The floating help window is a plain widget, which the toolkit reads as a filler: on the
// accessibility bus it is a window of its own, named by its title.
QAccessibleInterface* HelpWindowAccessible(const QString&, QObject* object)
{
    // Null for other objects lets the toolkit go on to its other factories.
    if (auto* window = qobject_cast<InfoButtonHTMLDataWindow*>(object))
        return new QAccessibleWidget(window, QAccessible::Window);
    return nullptr;
}

} // namespace

QPointer<InfoButtonHTMLDataWindow> InfoButtonHTMLDataWindow::sInstance;
QPointer<InfoButtonHTMLDataWindowModal> InfoButtonHTMLDataWindowModal::sInstance;

QSize HelpWindowSize(qint64 windowSize, bool modal)
{
    // The modal window is 35 pixels taller to fit its button row: size 1 gives 500 by 240 floating
    // and 500 by 275 modal. An unknown value gives an invalid size, on which both windows keep the
    // size they have.
    const int band = modal ? 35 : 0;
    switch (windowSize) {
    case 0: return {330, 130 + band};
    case 1: return {500, 240 + band};
    case 2: return {600, 500 + band};
    default: return {};
    }
}

HelpViewer::HelpViewer(QWidget* parent) : QTextBrowser(parent)
{
    setObjectName(QStringLiteral("html"));
    setAccessibleName(QStringLiteral("Help text"));
    // Left on, the browser would try to open a clicked link in this viewer; switched off, it only
    // reports the click through anchorClicked.
    setOpenLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this,
            [](const QUrl& url) { platform::DesktopServices::OpenLink(url.toString()); });
}

QVariant HelpViewer::loadResource(int, const QUrl&)
{
    return {};  // the page is all there is: no images, style sheets or files from anywhere
}

InfoButtonHTMLDataWindow::InfoButtonHTMLDataWindow() : QWidget(nullptr, Qt::Tool)
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(&HelpWindowAccessible);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("InfoButtonHTMLDataWindow"));
    setWindowTitle(QStringLiteral("Untitled"));
    setMinimumSize(64, 64);
    resize(330, 130);
    mViewer = new HelpViewer(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(mViewer);
    InstallCloseKeys(*this, true);
}

InfoButtonHTMLDataWindow* InfoButtonHTMLDataWindow::Instance()
{
    if (!sInstance)
        sInstance = new InfoButtonHTMLDataWindow();
    return sInstance;
}

void InfoButtonHTMLDataWindow::closeEvent(QCloseEvent* event)
{
    // The base class runs first because it settles whether the close is accepted; after a refused
    // close the window stays the shared one. The comparison keeps an older window from clearing
    // the pointer to a newer one.
    QWidget::closeEvent(event);
    // A closed window is deleted later: the next help click makes a new one rather than showing
    // this one again just before it goes.
    if (event->isAccepted() && sInstance == this)
        sInstance = nullptr;
}

void InfoButtonHTMLDataWindow::Release()
{
    // An accepted close has already cleared the pointer in closeEvent; the assignment below also
    // drops a window that refused to close.
    if (sInstance)
        sInstance->close();
    sInstance = nullptr;
}

void InfoButtonHTMLDataWindow::SetParameters(const InfoButtonParameters& item)
{
    setWindowTitle(item.Subject());
    const QSize size = HelpWindowSize(item.WindowSize(), false);
    if (size.isValid())
        resize(size);
    mViewer->setHtml(HelpPage::Build(item));
    // Comes after the resize, so that the placement can work with the new size.
    if (!isVisible())
        platform::PlaceBeside(*this, mAnchor);
    show();
    raise();
    activateWindow();
}

InfoButtonHTMLDataWindowModal::InfoButtonHTMLDataWindowModal(QWidget* parent) : QDialog(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("InfoButtonHTMLDataWindowModal"));
    setWindowTitle(QStringLiteral("Untitled"));
    setMinimumSize(64, 64);
    resize(330, 165);
    mViewer = new HelpViewer(this);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("OKBtn"));
    ok->setDefault(true);
    ok->setFixedSize(80, 20);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 9, 9);
    layout->addWidget(mViewer, 1);
    layout->addWidget(ok, 0, Qt::AlignRight);
}

InfoButtonHTMLDataWindowModal* InfoButtonHTMLDataWindowModal::Instance(QWidget* parent)
{
    // The parent counts only when a window is made; a live one keeps the parent it has.
    if (!sInstance)
        sInstance = new InfoButtonHTMLDataWindowModal(parent);
    return sInstance;
}

void InfoButtonHTMLDataWindowModal::Release()
{
    if (sInstance)
        sInstance->close();
    sInstance = nullptr;
}

void InfoButtonHTMLDataWindowModal::SetParameters(const InfoButtonParameters& item)
{
    setWindowTitle(item.Subject());
    const QSize size = HelpWindowSize(item.WindowSize(), true);
    if (size.isValid())
        resize(size);
    mViewer->setHtml(HelpPage::Build(item));
    // The dialog has delete-on-close set and may be gone when RunSheet returns, so its members may
    // be touched only while self still points to it.
    QPointer<InfoButtonHTMLDataWindowModal> self(this);
    platform::Dialogs().RunSheet(this);
    if (self) {
        hide();
        // deleteLater waits for the event loop, so the shared pointer is cleared now; otherwise
        // the next Instance call could hand out the window that is about to go.
        if (sInstance == self)
            sInstance = nullptr;
        deleteLater();
    }
}

}  // namespace lumo::app::help
