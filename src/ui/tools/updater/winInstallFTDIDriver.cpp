/*
 * Shows the USB driver question as a single, non-modal window and remembers a wish not to be asked
 * again. Reveal creates the window or brings the open one forward, with gShared holding the
 * instance. The OK and Cancel signals of the button control both lead to RememberAndClose, which
 * writes the preference if the box is ticked and then closes; closeEvent finally lets go of the
 * instance. Whether the question should be asked at all is not checked here, so that is up to the
 * caller of Reveal.
 */
#include "ui/tools/updater/winInstallFTDIDriver.h"

#include "app/help/HelpButton.h"
#include "app/help/InfoButton.h"
#include "preferences/AppPreferences.h"
#include "preferences/Settings.h"
#include "ui/controls/OKCancelControl.h"
#include "ui/controls/RetinaExtensions.h"
#include "ui/controls/TabOrder.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPointer>

namespace lumo::ui::tools {

using namespace controls::CrossPlatformControls;

namespace {

// Empty while no prompt is open; as a QPointer it also clears itself if the window is destroyed
// without a close event.
QPointer<winInstallFTDIDriver> gShared;

}  // namespace

winInstallFTDIDriver* winInstallFTDIDriver::Existing()
{
    return gShared;
}

// An open prompt keeps its state, including a check box already ticked. Deletion on close is set
// once, at creation, so callers must not delete the window or keep the pointer after it closes.
winInstallFTDIDriver* winInstallFTDIDriver::Reveal()
{
    if (!gShared) {
        gShared = new winInstallFTDIDriver();
        gShared->setAttribute(Qt::WA_DeleteOnClose);
    }
    gShared->show();
    gShared->raise();
    gShared->activateWindow();
    return gShared;
}

winInstallFTDIDriver::winInstallFTDIDriver() : controls::WindowMenuWindow(nullptr, 0)
{
    setObjectName(QStringLiteral("winInstallFTDIDriver"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowMinimizeButtonHint);
    HasMaximizeButton = false;
    Resizable = false;
    setWindowTitle(QString());
    auto* body = new QWidget(this);
    setCentralWidget(body);
    SetFixedContentSize(QSize(600, 144));

    OKCancelControl1 = new controls::OKCancelControl(body);
    OKCancelControl1->SetActionButtonText(QStringLiteral("OK"));
    OKCancelControl1->SetCancelButtonText(QStringLiteral("Cancel"));
    // Fits the control into the bottom right corner of the content: 388 + 212 = 600 and 90 + 54 =
    // 144, the size set above. Changing that size means moving this control as well.
    OKCancelControl1->setGeometry(388, 90, 212, 54);
    Canvas1 = new controls::AppIconCanvas(body);
    Canvas1->setGeometry(20, 14, 64, 64);
    Label2 = new QLabel(QStringLiteral("Driver Installation"), body);
    QFont bold = Label2->font();
    bold.setBold(true);
    Label2->setFont(bold);
    Label2->setGeometry(96, 14, 435, 20);
    Label3 = new QLabel(QStringLiteral("To use Vantrel Lumo with USB meters, you need to install a USB driver.  Would you "
                                       "like to install the USB driver now?"),
                        body);
    Label3->setWordWrap(true);
    Label3->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label3->setGeometry(96, 42, 484, 48);
    DoNotPromptCheckbox = new CrossPlatformCheckBox(QStringLiteral("Do Not Ask Again"), body);
    DoNotPromptCheckbox->setObjectName(QStringLiteral("DoNotPromptCheckbox"));
    DoNotPromptCheckbox->setGeometry(20, 102, 356, 20);
    // Starts unticked whatever the stored preference says, so only a deliberate tick leads to a
    // write.
    DoNotPromptCheckbox->SetValue(false);
    info_driver_install = app::help::HelpButton(body, QStringLiteral("info_driver_install"), {560, 14, 20, 20});
    // Cancel comes before OK in the tab order.
    controls::ChainTabOrder({OKCancelControl1->CancelButton, OKCancelControl1->ActionButton,
                             DoNotPromptCheckbox, info_driver_install});

    connect(OKCancelControl1, &controls::OKCancelControl::OKAction, this,
            &winInstallFTDIDriver::OKCancelControl1_OKAction);
    connect(OKCancelControl1, &controls::OKCancelControl::CancelAction, this,
            &winInstallFTDIDriver::OKCancelControl1_CancelAction);
}

winInstallFTDIDriver::~winInstallFTDIDriver() = default;

// Clears gShared only for an accepted close. The object lives on until the event loop deletes it,
// so without this a Reveal in between would bring back the dying window instead of making a new
// one.
void winInstallFTDIDriver::closeEvent(QCloseEvent* event)
{
    controls::WindowMenuWindow::closeEvent(event);
    if (event->isAccepted() && gShared == this)
        gShared = nullptr;
}

void winInstallFTDIDriver::OKCancelControl1_OKAction()
{
    // The installer would start here; none ships for this platform.
    RememberAndClose();
}

void winInstallFTDIDriver::OKCancelControl1_CancelAction()
{
    RememberAndClose();
}

// Only ever writes false. An unticked box leaves the stored preference untouched rather than
// setting it to true, so this window cannot turn the question back on.
void winInstallFTDIDriver::RememberAndClose()
{
    if (DoNotPromptCheckbox->Value())
        preferences::Settings(preferences::NativeStore()).SetShowDriversPrompt(false);
    close();
}

}  // namespace lumo::ui::tools
