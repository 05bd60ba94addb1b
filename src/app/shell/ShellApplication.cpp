/*
 * Sends exceptions to the application's failure handling from two places: notify catches those
 * thrown while an event is delivered, and the terminate handler takes the ones that nothing
 * caught.
 */
#include "app/shell/ShellApplication.h"

#include "core/util/Application.h"

#include <cstdlib>
#include <exception>

namespace lumo::app {

namespace {

[[noreturn]] void Terminate()
{
    // A second entry, such as a terminate raised while the failure is being reported, skips the
    // report and goes straight to abort.
    static bool reporting = false;
    if (!reporting) {
        reporting = true;
        if (auto failure = std::current_exception()) {
            try {
                core::HandleFailure(failure);
            } catch (...) {
            }
        }
    }
    std::abort();
}

}  // namespace

ShellApplication::ShellApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    std::set_terminate(Terminate);
}

bool ShellApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        core::HandleFailure(std::current_exception());
        return true;
    }
}

}  // namespace lumo::app
