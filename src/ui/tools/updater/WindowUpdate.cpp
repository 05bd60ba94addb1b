/*
 * Builds the dialog that announces a new version and routes the user's choice. ShowModal creates
 * or reuses the one instance held in gShared, has Prepare write the texts and button states for
 * the given update, then shows the window without waiting for an answer. A click on a download
 * button ends in startUpdate, which reads the copy of the update that Prepare stored and branches
 * on the process-wide installation flag. Prepare therefore has to run before a download button is
 * used. closeEvent clears gShared so that a later call builds a fresh window.
 */
#include "ui/tools/updater/WindowUpdate.h"

#include "app/help/HelpButton.h"
#include "app/help/InfoButton.h"
#include "app/shell/GlobalConstants.h"
#include "app/shell/MenuBars.h"
#include "core/util/FolderHelpers.h"
#include "platform/DesktopServices.h"
#include "platform/DialogService.h"
#include "platform/gui/WindowPlacement.h"
#include "ui/controls/CrossPlatformControls.h"
#include "ui/controls/RetinaExtensions.h"
#include "ui/controls/TabOrder.h"
#include "ui/tools/updater/WindowUpdateProgress.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>

namespace lumo::ui::tools {

using namespace controls::CrossPlatformControls;

namespace {

// Shared by the whole process and read at the moment of the click, so a change also takes effect
// for a dialog that is already open.
bool gAutomaticInstallation = false;
// A QPointer turns null by itself when the window is destroyed, so a deletion that bypasses
// closeEvent leaves no dangling pointer here.
QPointer<WindowUpdate> gShared;

// Template for the platform line. Prepare looks for the "xx" and overwrites those two characters,
// so any new wording must keep it, and no other "xx" may come before it.
const QString kPlatform = QStringLiteral("You are currently running the xx-bit version of the application.");

QString ApplicationName()
{
    const QString name = QCoreApplication::applicationName();
    // Falls back to the helper's name when Qt has no application name set, so the texts do not end
    // up with a gap where the name belongs.
    return name.isEmpty() ? core::AppHelper::NameWithoutExtension() : name;
}

// The label belongs to the parent widget, which deletes it. `small` does two things: it scales the
// font to 85 % (10 pt becomes 8.5 pt) and turns on word wrap, so the small labels may run over
// several lines while the others stay on one.
QLabel* MakeLabel(const QString& text, QWidget* parent, bool bold, bool small)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(bold);
    if (small)
        font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    label->setWordWrap(small);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

}  // namespace

void WindowUpdate::SetAutomaticInstallation(bool on)
{
    gAutomaticInstallation = on;
}

bool WindowUpdate::AutomaticInstallation()
{
    return gAutomaticInstallation;
}

WindowUpdate* WindowUpdate::Existing()
{
    return gShared;
}

bool WindowUpdate::Is64Offered(const QString& address)
{
    return address.trimmed().startsWith(QStringLiteral("http"));
}

// A call while the dialog is open does not stack a second one: the same window is filled again
// with the new update and brought to the front. The pointer returned is valid only until the
// window closes, because it deletes itself then.
WindowUpdate* WindowUpdate::ShowModal(const app::UpdateInformation& info)
{
    if (!gShared) {
        gShared = new WindowUpdate();
        gShared->setAttribute(Qt::WA_DeleteOnClose);
        gShared->setWindowModality(Qt::ApplicationModal);
    }
    WindowUpdate* window = gShared;
    window->Prepare(info);
    platform::CenterOnMainScreen(*window);
    platform::KeepAboveTheBlockedWindow(*window);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

// Creates the widgets with provisional texts; the real name, versions, notes and button states
// come from Prepare. The widgets are children of `body` and need no deletion of their own.
WindowUpdate::WindowUpdate() : controls::WindowMenuWindow(nullptr, 1, &app::ModalMenuBar::Instance())
{
    setObjectName(QStringLiteral("WindowUpdate"));
    // Movable and modal, with no close, minimise or zoom button: only the buttons leave it.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    HasMinimizeButton = false;
    HasMaximizeButton = false;
    Resizable = false;
    setWindowTitle(QStringLiteral("Software Update"));
    auto* body = new QWidget(this);
    setCentralWidget(body);
    SetFixedContentSize(QSize(650, 356));

    lblTitle = MakeLabel(QStringLiteral("A new version of [NAME] is available!"), body, true, false);
    lblTitle->setGeometry(96, 20, 452, 20);
    lblVersion = MakeLabel({}, body, false, true);
    lblVersion->setGeometry(96, 52, 534, 40);
    Canvas1 = new controls::AppIconCanvas(body);
    Canvas1->setGeometry(20, 14, 64, 64);
    Label3 = MakeLabel(QStringLiteral("Release Notes:"), body, true, false);
    Label3->setGeometry(96, 90, 100, 20);
    txtDescription = new CrossPlatformTextArea(body);
    txtDescription->setObjectName(QStringLiteral("txtDescription"));
    txtDescription->setAccessibleName(QStringLiteral("Release Notes"));
    txtDescription->setReadOnly(true);
    // Tab moves on to the next control instead of being taken by the text area, as the tab chain
    // set below needs.
    txtDescription->setTabChangesFocus(true);
    txtDescription->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtDescription->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    txtDescription->setGeometry(96, 122, 534, 126);
    lblPlatform = MakeLabel(kPlatform, body, false, true);
    lblPlatform->setGeometry(96, 257, 534, 49);
    ButtonRemindMeLater = new CrossPlatformPushButton(QStringLiteral("Remind Me Later"), body);
    ButtonRemindMeLater->setGeometry(96, 316, 141, 20);
    ButtonInstall32bitUpdate = new CrossPlatformPushButton(QStringLiteral("Download 32-bit Update"), body);
    ButtonInstall32bitUpdate->setGeometry(255, 316, 179, 20);
    ButtonInstall64bitUpdate = new CrossPlatformPushButton(QStringLiteral("Download 64-bit Update"), body);
    // The positions are fixed and tied to the content width: 451 + 179 = 630, the same right edge
    // as the release notes (96 + 534), which leaves a margin of 20 in the 650 wide content. A
    // wider button or longer caption means moving its neighbours too.
    ButtonInstall64bitUpdate->setGeometry(451, 316, 179, 20);
    // None of the buttons answers Return.
    for (QPushButton* button : {ButtonRemindMeLater, ButtonInstall32bitUpdate, ButtonInstall64bitUpdate}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    info_sw_update = app::help::HelpButton(body, QStringLiteral("info_sw_update"), {610, 20, 20, 20});
    // Qt passes over disabled widgets when Tab is pressed, so once Prepare has disabled the 32-bit
    // button, Tab leads from the notes to Remind Me Later.
    controls::ChainTabOrder({txtDescription, ButtonInstall32bitUpdate, ButtonRemindMeLater, info_sw_update,
                             ButtonInstall64bitUpdate});

    connect(ButtonInstall64bitUpdate, &QPushButton::clicked, this, &WindowUpdate::ButtonInstall64bitUpdate_Action);
    connect(ButtonInstall32bitUpdate, &QPushButton::clicked, this, &WindowUpdate::ButtonInstall32bitUpdate_Action);
    connect(ButtonRemindMeLater, &QPushButton::clicked, this, &WindowUpdate::ButtonRemindMeLater_Action);
}

WindowUpdate::~WindowUpdate() = default;

void WindowUpdate::closeEvent(QCloseEvent* event)
{
    // The base class goes first because it may refuse the close, and the check below needs its
    // verdict. Deletion on close is deferred to the event loop, so without the reset gShared would
    // still point to the closed window, and ShowModal could reuse a window about to vanish.
    controls::WindowMenuWindow::closeEvent(event);
    // A closed dialog is gone: the next update gets a new one.
    if (event->isAccepted() && gShared == this)
        gShared = nullptr;
}

// Can run any number of times on the same window: each text is built from its template, not from
// what the label shows, so nothing of an earlier update remains.
void WindowUpdate::Prepare(const app::UpdateInformation& info)
{
    // Kept because startUpdate runs later, on a click, when the caller's object may be gone.
    mInfo = info;
    const QString name = ApplicationName();
    setWindowTitle(name + QStringLiteral(" Software Update"));
    lblTitle->setText(QStringLiteral("A new version of [NAME] is available!").replace(QStringLiteral("[NAME]"), name));
    lblVersion->setText(QStringLiteral("[NAME] version [NEW] is now available - you have version [OLD].  Would you "
                                       "like to download it now?")
                            .replace(QStringLiteral("[NAME]"), name)
                            .replace(QStringLiteral("[NEW]"), info.LatestVersion)
                            .replace(QStringLiteral("[OLD]"), core::AppHelper::DisplayVersion()));
    txtDescription->SetText(info.DescriptionText());

    // This system runs the 64-bit build only: it is offered whenever the update names it.
    const bool offered = Is64Offered(info.DownloadUrl(true));
    QStringList notices;
    if (!offered)
        notices << QStringLiteral("The 64-bit version is not currently available for this OS.");
    // This notice is added in either case, so the platform line ends with one notice when the
    // 64-bit download is offered and with two when it is not.
    notices << QStringLiteral("The 32-bit version is not currently available for this OS.");
    // Must come before the focus is given at the end: a disabled widget cannot take it, and a
    // reused window may still have this button disabled from the update before.
    ButtonInstall64bitUpdate->setEnabled(offered);
    ButtonInstall32bitUpdate->setEnabled(false);
    QString sentence = kPlatform;
    // Overwrites exactly the two placeholder characters: "the xx-bit version" becomes "the 64-bit
    // version".
    sentence.replace(sentence.indexOf(QStringLiteral("xx")), 2, QStringLiteral("64"));
    lblPlatform->setText(sentence.trimmed() + QLatin1Char(' ') + notices.join(QLatin1Char(' ')));
    (offered ? static_cast<QWidget*>(ButtonInstall64bitUpdate) : ButtonRemindMeLater)->setFocus();
}

// With automatic installation on, the progress window opens and this dialog stays open behind it.
// With it off, `is64` plays no part: both buttons show the same message, open the same download
// page and close the dialog.
void WindowUpdate::startUpdate(bool is64)
{
    if (AutomaticInstallation()) {
        WindowUpdateProgress::ShowModal(mInfo, is64);
        return;
    }
    platform::MessageRequest request;
    request.message = kDisabledMessage;
    request.parent = this;
    platform::Dialogs().ShowMessage(request);
    platform::DesktopServices::OpenLink(app::GlobalConstants::DownloadPageURL());
    close();
}

}  // namespace lumo::ui::tools
