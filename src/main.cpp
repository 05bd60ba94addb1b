// The program's start routine.
#include "platform/DialogService.h"
#include "platform/SecretStore.h"
#include "platform/gui/WidgetDialogService.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantrel Lumo"));
    QApplication::setApplicationDisplayName(QStringLiteral("Vantrel Lumo"));
    QApplication::setOrganizationName(QStringLiteral("Vantrel"));

    lumo::platform::WidgetDialogService dialogs;
    lumo::platform::InstallDialogService(&dialogs);
    lumo::platform::InstallSecretStore(std::make_shared<lumo::platform::KeychainSecretStore>());

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Vantrel Lumo"));
    auto* label = new QLabel(QStringLiteral("Vantrel Lumo"), &window);
    label->setAlignment(Qt::AlignCenter);
    window.setCentralWidget(label);
    window.resize(900, 600);
    window.show();
    return QApplication::exec();
}
