#pragma once

#include "platform/DialogService.h"

namespace lumo::platform {

// The dialog service of an unattended run (VANTREL_LUMO_UNATTENDED=1: automated checks, a
// demonstration without a user): every message is written to standard error as
// "DIALOG: message | explanation" and answered with its action button; file and text
// questions are answered as cancelled.
class UnattendedDialogService final : public DialogService {
public:
    DialogResult ShowMessage(const MessageRequest& request) override;
    QString ChooseOpenFile(const FileRequest& request) override;
    QString ChooseSaveFile(const FileRequest& request) override;
    QString ChooseFolder(const FileRequest& request) override;
    bool AskText(const TextRequest& request, QString& answer) override;
};

}  // namespace lumo::platform
