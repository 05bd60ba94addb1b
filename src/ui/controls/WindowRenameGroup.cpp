/*
 * Runs the name sheet in two modes. Without a store, OK closes it at once; with one, Confirm hands
 * the text over and the sheet stays up until StoreEnded gets the result. Both Present overloads
 * set mCancelled before the sheet runs, and only a plain confirm or a successful store clears it,
 * so any other way out leaves the caller's string untouched. mStoring covers the wait, during
 * which Confirm, reject and closeEvent do nothing.
 */
#include "ui/controls/WindowRenameGroup.h"

#include "ui/controls/CrossPlatformControls.h"
#include "ui/controls/TabOrder.h"

#include "platform/DialogService.h"

#include <QCloseEvent>
#include <QPointer>

#include <initializer_list>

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
    connect(ActionButton, &CrossPlatformPushButton::Action, this, [this] { Confirm(); });
    connect(CancelButton, &CrossPlatformPushButton::Action, this, [this] {
        mCancelled = true;
        reject();
    });
}

void WindowRenameGroup::Confirm()
{
    if (mStoring)
        return;
    if (!mStore) {
        mCancelled = false;
        accept();
        return;
    }
    // Set before mStore runs, because the store may call back before it returns: StoreEnded must
    // then find the sheet locked and unlock it, not be overwritten afterwards.
    mStoring = true;
    for (QWidget* control : std::initializer_list<QWidget*>{NameField, ActionButton, CancelButton})
        control->setEnabled(false);
    // The result can arrive after the sheet is deleted; the pointer is null by then and the result
    // is dropped.
    const QPointer<WindowRenameGroup> self(this);
    mStore(NameField->Text(), this, [self](const QString& failure) {
        if (self)
            self->StoreEnded(failure);
    });
}

void WindowRenameGroup::StoreEnded(const QString& failure)
{
    // Unlocked before the outcome is looked at, since after a failure the user must be able to
    // edit, confirm again or cancel.
    mStoring = false;
    for (QWidget* control : std::initializer_list<QWidget*>{NameField, ActionButton, CancelButton})
        control->setEnabled(true);
    if (failure.isEmpty()) {
        mCancelled = false;
        accept();
        return;
    }
    QString reason = failure;
    // A reason "disk full" becomes "disk full.", while one that already ends in a full stop is
    // left alone.
    if (!reason.endsWith(QLatin1Char('.')))
        reason += QLatin1Char('.');
    platform::MessageRequest request;
    request.icon = platform::DialogIcon::Caution;
    request.message = QStringLiteral("The group could not be saved.");
    request.explanation =
        QStringLiteral("The database refused it: ") + reason +
        QStringLiteral("\n\nThe group stays as it was. The name you typed is kept: choose OK to "
                       "try again, or Cancel.");
    request.parent = this;
    platform::Dialogs().ShowMessage(request);
    // A disabled widget can't keep the focus, so the field is given it back for the next try.
    NameField->setFocus();
}

void WindowRenameGroup::reject()
{
    // The name being stored ends first: the sheet then closes, or stays with what was typed.
    if (mStoring)
        return;
    QDialog::reject();
}

void WindowRenameGroup::closeEvent(QCloseEvent* event)
{
    if (mStoring) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void WindowRenameGroup::Present(QWidget* parentWindow, QString& name, Store store)
{
    auto* window = new WindowRenameGroup(parentWindow);
    window->mStore = std::move(store);
    window->NameField->SetText(name);
    window->mCancelled = true;
    platform::Dialogs().RunSheet(window);
    if (!window->mCancelled)
        name = window->NameField->Text();
    // closeEvent ignores a close while this is set, so it is cleared in case the sheet ended
    // during a store.
    window->mStoring = false;
    window->close();
    window->deleteLater();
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
