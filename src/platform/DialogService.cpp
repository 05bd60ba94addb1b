#include "platform/DialogService.h"

#include <QtGlobal>

namespace lumo::platform {

namespace {
DialogService* gInstalled = nullptr;
}

DialogService::~DialogService() = default;

void DialogService::Inform(const QString& message, const QString& explanation)
{
    MessageRequest request;
    request.message = message;
    request.explanation = explanation;
    ShowMessage(request);
}

bool DialogService::RunSheet(QObject*)
{
    return false;
}

DialogService& Dialogs()
{
    Q_ASSERT_X(gInstalled, "Dialogs", "no dialog service installed");
    return *gInstalled;
}

void InstallDialogService(DialogService* service)
{
    gInstalled = service;
}

}  // namespace lumo::platform
