#pragma once

#include <QString>

namespace lumo::platform {

// Where the program sits on the computer. Its install rules and its Debian package put it in
// "<prefix>/bin" with its desktop entry "com.vantrel.lumo.desktop" in
// "<prefix>/share/applications", its themed icons and its shipped files below "<prefix>/share";
// anywhere else (the build folder, a copy) it runs as it is. The desktop entry, the icon and the
// AppStream metadata share one name, "com.vantrel.lumo". Any thread.
class InstalledLayout final {
public:
    // "com.vantrel.lumo": the desktop entry's file name without ".desktop" (the name the
    // program gives the desktop as its desktop file name) and the name of its themed icon.
    static QString DesktopId();
    static QString IconName();

    // The layout of the program file `executable`.
    explicit InstalledLayout(const QString& executable);
    // The layout of the running program.
    static InstalledLayout Running();

    // "../share/applications/com.vantrel.lumo.desktop" beside the executable's folder.
    QString DesktopEntryFile() const { return mDesktopEntryFile; }
    // Installed: that desktop entry exists and the program its Exec line starts is this
    // executable (the same file, links followed).
    bool IsInstalled() const { return !mInstalledProgram.isEmpty(); }
    // The program as the installed desktop entry's Exec line names it; empty when not installed.
    QString InstalledProgram() const { return mInstalledProgram; }
    // What a launcher of the program should start: the installed program when installed, else
    // the executable's own path.
    QString ProgramToStart() const { return IsInstalled() ? mInstalledProgram : mExecutable; }

private:
    QString mExecutable;
    QString mDesktopEntryFile;
    QString mInstalledProgram;
};

} // namespace lumo::platform
