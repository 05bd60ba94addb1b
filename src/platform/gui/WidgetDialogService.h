#pragma once

#include "platform/DialogService.h"

class QDialog;
class QMenu;
class QAction;
class QPoint;
class QWidget;

namespace lumo::platform {

// The dialog service of the running program: Qt message boxes and file dialogs.
// A sheet becomes a window-modal dialog on its parent window.
class WidgetDialogService final : public DialogService {
public:
    DialogResult ShowMessage(const MessageRequest& request) override;
    QString ChooseOpenFile(const FileRequest& request) override;
    QString ChooseSaveFile(const FileRequest& request) override;
    QString ChooseFolder(const FileRequest& request) override;
    bool AskText(const TextRequest& request, QString& answer) override;
    bool RunSheet(QObject* dialog) override;
};

// Runs `dialog`'s modal loop (its exec) as one of the open dialogs over `window` (see
// OpenDialogs): a window closed meanwhile goes once it has returned, and its closing ends the
// dialog as Escape would. A dialog ended before it began is not shown: Rejected. Every modal
// loop of the program's own dialogs runs through here or the dialog service.
int RunModalLoop(QDialog& dialog, QWidget* window);
// The same for a popup menu's loop (QMenu::exec at `at`): the action chosen, or null.
QAction* RunPopupMenu(QMenu& menu, const QPoint& at, QWidget* window);
// Ends the file dialog that the choices of files share (it saves its state, Qt's own settings, to
// the disk): as the program's event loop ends, and never while a choice runs.
void EndKeptFileDialog();

}  // namespace lumo::platform
