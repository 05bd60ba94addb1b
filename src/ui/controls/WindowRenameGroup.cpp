#include "ui/controls/WindowRenameGroup.h"

#include "ui/controls/CrossPlatformControls.h"
#include "ui/controls/TabOrder.h"

#include "platform/DialogService.h"

namespace lumo::ui::controls {

using namespace CrossPlatformControls;

WindowRenameGroup::WindowRenameGroup(QWidget* parentWindow)
    : QDialog(parentWindow, Qt::Sheet | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      Label1(new CrossPlatformLabel(QStringLiteral("Group Name"), this)),
      NameField(new CrossPlatformTextField(this)),
      ActionButton(new CrossPlatformPushButton(QStringLiteral("OK"), this)),
      CancelButton(new CrossPlatformPushButton(QStringLiteral("Cancel"), this))
{
    setWindowTitle(QStringLiteral("Group"));
    setFixedSize(400, 120);
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);
    Label1->setGeometry(20, 14, 360, 20);
    NameField->setGeometry(20, 46, 360, 22);
    NameField->setAccessibleName(QStringLiteral("Group Name"));
    ActionButton->setGeometry(300, 80, 80, 20);
    ActionButton->setDefault(true);
    ActionButton->setAutoDefault(true);
    CancelButton->setGeometry(208, 80, 80, 20);
    ChainTabOrder({NameField, CancelButton, ActionButton});
    connect(ActionButton, &CrossPlatformPushButton::Action, this, [this] {
        mCancelled = false;
        accept();
    });
    connect(CancelButton, &CrossPlatformPushButton::Action, this, [this] {
        mCancelled = true;
        reject();
    });
}

void WindowRenameGroup::Present(QWidget* parentWindow, QString& name)
{
    auto* window = new WindowRenameGroup(parentWindow);
    window->NameField->SetText(name);
    // Escape and the window system's close count as Cancel.
    window->mCancelled = true;
    platform::Dialogs().RunSheet(window);
    if (!window->mCancelled)
        name = window->NameField->Text();
    window->close();
    window->deleteLater();
}

}  // namespace lumo::ui::controls
