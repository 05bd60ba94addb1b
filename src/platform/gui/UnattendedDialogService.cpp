/*
 * Answers every dialog request at once with a fixed result, opening no window and running no event
 * loop, so callers never wait for a user.
 */
#include "platform/gui/UnattendedDialogService.h"

#include <cstdio>

namespace lumo::platform {

DialogResult UnattendedDialogService::ShowMessage(const MessageRequest& request)
{
    std::fprintf(stderr, "DIALOG: %s | %s\n", request.message.toUtf8().constData(),
                 request.explanation.toUtf8().constData());
    std::fflush(stderr);
    // Holds even when the request sets cancelIsDefault: the action goes ahead.
    return DialogResult::Action;
}

QString UnattendedDialogService::ChooseOpenFile(const FileRequest&)
{
    // Empty is also what WidgetDialogService returns for a dismissed file dialog.
    return {};
}

QString UnattendedDialogService::ChooseSaveFile(const FileRequest&)
{
    return {};
}

QString UnattendedDialogService::ChooseFolder(const FileRequest&)
{
    return {};
}

bool UnattendedDialogService::AskText(const TextRequest&, QString&)
{
    // The caller's answer string stays untouched, as when the widget dialog is cancelled.
    return false;
}

}  // namespace lumo::platform
