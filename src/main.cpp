// The program's start routine: the application object of the desktop framework, then the
// program's parts put together by ProgramWiring, then the event loop.
#include "app/shell/App.h"
#include "app/shell/ShellApplication.h"
#include "platform/MemoryTuning.h"
#include "program/ProgramWiring.h"
#include "ui/controls/RetinaExtensions.h"

using namespace lumo;

int main(int argc, char** argv)
{
    platform::KeepFreedMemoryForReuse();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    app::ShellApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantrel Lumo"));
    // No display name: the platform would append it to every window title.
    QApplication::setOrganizationName(QStringLiteral("Vantrel"));
    QApplication::setApplicationVersion(app::App::kShortVersion);
    Q_INIT_RESOURCE(ShellResources);
    QApplication::setWindowIcon(ui::controls::RetinaExtensions::AppIcon());

    program::ProgramWiring wiring(program::ProgramWiring::Options::FromEnvironment());
    return wiring.Run();
}
