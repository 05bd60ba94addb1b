#pragma once

#include "platform/DialogService.h"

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

}  // namespace lumo::platform
