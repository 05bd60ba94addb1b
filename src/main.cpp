// The program's start routine: the application object of the desktop framework, then the
// program's parts put together by ProgramWiring (which also gives the program its name and
// icon), then the event loop.
#include "app/shell/ShellApplication.h"
#include "platform/MemoryTuning.h"
#include "program/ProgramWiring.h"

using namespace lumo;

int main(int argc, char** argv)
{
    platform::KeepFreedMemoryForReuse();
    app::ShellApplication application(argc, argv);
    program::ProgramWiring wiring(program::ProgramWiring::Options::FromEnvironment());
    return wiring.Run();
}
