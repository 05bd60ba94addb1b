#pragma once

#include "core/tasks/WorkCarrier.h"

#include <QString>

namespace lumo::app {

// Starting the application at login, through the user's login items (XDG autostart entries).
// An entry belongs to the application when the program it starts has the executable's file name
// (letter case ignored), wherever it lies. Keeps no state of its own. Main thread.
class RestartOnLogin final {
public:
    // The program the entry starts: the installed program as its desktop entry names it when the
    // program runs installed, else the running executable's path.
    static QString ExecutableFile();
    static bool IsEnabled();
    // Adds an entry "Launch Vantrel Lumo" for ExecutableFile, with the program's themed icon.
    static void Enable();
    // Removes the first entry that belongs to the application.
    static void Disable();
    // What choosing "Restart On Login" does, Disable when IsEnabled, else Enable, run beside the
    // window: writing an entry waits for the disk. The work's result is IsEnabled once it is done.
    static core::Work<bool> Toggle();
};

}  // namespace lumo::app
