#!/usr/bin/env python3
"""Installs the built program into a temporary DESTDIR as its install rules lay it out, checks the
tree (program, desktop entry, icons, AppStream metadata, reference databases), validates the entry
and the metadata with the desktop's own tools, and starts the installed program under a virtual X
server of its own until its main window shows, then ends it as a logout does.

    installed_program.py BUILD_DIR CMAKE_COMMAND
"""
import configparser
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

PREFIX = "/usr"
DESKTOP_ID = "com.vantrel.lumo"
MAIN_WINDOW_TITLE = re.compile(r"^Vantrel Metering v\S+ \[64-bit\]$")

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED: " + what, file=sys.stderr)
    return condition


def png_size(path):
    header = file_start(path, 24)
    if header[:8] != b"\x89PNG\r\n\x1a\n" or header[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", header[16:24])


def file_start(path, size):
    if not os.path.isfile(path):
        return b""
    with open(path, "rb") as file:
        return file.read(size)


def run_tool(arguments):
    result = subprocess.run(arguments, capture_output=True, text=True, timeout=60)
    check(result.returncode == 0,
          "%s: exit %d\n%s%s" % (" ".join(arguments), result.returncode, result.stdout, result.stderr))
    return result


def wait_until(condition, seconds):
    # A bound on waiting, not a measurement: the step fails only when the state never comes.
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    return condition()


class VirtualDisplay:
    def __init__(self):
        read_end, write_end = os.pipe()
        # -noreset: an X server resets as its last client leaves, and drops the connections that come
        # during the reset; each look at the windows here is a client that comes and goes.
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-noreset", "-screen", "0", "1280x800x24",
             "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as display:
            number = display.readline().strip()
        self.name = ":" + number if number else ""

    def close(self):
        self.server.terminate()
        self.server.wait(timeout=10)

    def x(self, tool, *arguments):
        result = subprocess.run([tool, "-display", self.name] + list(arguments), capture_output=True, text=True,
                                timeout=20)
        return result.stdout if result.returncode == 0 else ""

    def shown_windows(self):
        """(id, title) of the top-level windows that are mapped and viewable."""
        shown = []
        for line in self.x("xwininfo", "-root", "-children").splitlines():
            match = re.match(r'^\s*(0x[0-9a-f]+) "(.*)":', line)
            if match and "Map State: IsViewable" in self.x("xwininfo", "-id", match.group(1)):
                shown.append((match.group(1), match.group(2)))
        return shown


def check_tree(stage):
    root = stage + PREFIX
    program = root + "/bin/vantrel-lumo"
    check(os.path.isfile(program) and os.access(program, os.X_OK), "the program is in bin/")
    for size in (64, 128, 256):
        icon = "%s/share/icons/hicolor/%dx%d/apps/%s.png" % (root, size, size, DESKTOP_ID)
        check(os.path.isfile(icon) and png_size(icon) == (size, size), "a %dx%d icon at %s" % (size, size, icon))
    for name in ("timezones.sqlite", "carriers.sqlite"):
        path = root + "/share/vantrel-lumo/" + name
        check(file_start(path, 16) == b"SQLite format 3\x00", "the reference database " + path)

    entry_file = "%s/share/applications/%s.desktop" % (root, DESKTOP_ID)
    metainfo = "%s/share/metainfo/%s.metainfo.xml" % (root, DESKTOP_ID)
    if not check(os.path.isfile(entry_file), "the desktop entry " + entry_file):
        return None
    check(os.path.isfile(metainfo), "the AppStream metadata " + metainfo)
    run_tool(["desktop-file-validate", entry_file])
    run_tool(["appstreamcli", "validate", "--no-net", "--pedantic", metainfo])
    parser = configparser.RawConfigParser(delimiters=("=",))
    parser.optionxform = str
    parser.read(entry_file, encoding="utf-8")
    entry = parser["Desktop Entry"]
    check(entry.get("Name") == "Vantrel Lumo", "Name: %r" % entry.get("Name"))
    check(entry.get("Exec") == PREFIX + "/bin/vantrel-lumo", "Exec names the installed program: %r" % entry.get("Exec"))
    check(entry.get("Icon") == DESKTOP_ID, "Icon: %r" % entry.get("Icon"))
    with open(metainfo, encoding="utf-8") as xml:
        check("<launchable type=\"desktop-id\">%s.desktop</launchable>" % DESKTOP_ID in xml.read(),
              "the metadata launches the desktop entry")
    return entry


def check_running(stage, home, entry):
    display = VirtualDisplay()
    if not check(display.name, "Xvfb started"):
        return
    env = dict(os.environ)
    for name in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY"):
        env.pop(name, None)
    # The session bus out of reach: without the variable, D-Bus would start a bus for the program on
    # the X display, with accessibility services that outlive it and write into its runtime folder.
    env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=/dev/null/no-session-bus"
    runtime = home + "/runtime"
    os.makedirs(runtime, mode=0o700)
    env.update(HOME=home, XDG_DATA_HOME=home + "/.local/share", XDG_CONFIG_HOME=home + "/.config",
               XDG_CACHE_HOME=home + "/.cache", XDG_RUNTIME_DIR=runtime, DISPLAY=display.name,
               QT_QPA_PLATFORM="xcb", VANTREL_LUMO_UNATTENDED="1")
    log = open(home + "/program.log", "w+")
    program = subprocess.Popen([stage + PREFIX + "/bin/vantrel-lumo"], env=env, stdout=log, stderr=log,
                               cwd=home)
    try:
        main = wait_until(lambda: [w for w in display.shown_windows() if MAIN_WINDOW_TITLE.match(w[1])]
                          or program.poll() is not None, 60)
        if check(isinstance(main, list), "the installed program's main window shows"):
            window = main[0][0]
            print("main window %s %r" % main[0])
            wm_class = display.x("xprop", "-id", window, "WM_CLASS")
            print(wm_class.strip())
            classes = re.findall(r'"([^"]*)"', wm_class)
            check(entry.get("StartupWMClass") in classes[1:],
                  "StartupWMClass %r is the window's class (%s)" % (entry.get("StartupWMClass"), wm_class.strip()))
            icon = display.x("xprop", "-id", window, "-notype", "_NET_WM_ICON")
            print("window icons: " + ", ".join(re.findall(r"Icon \(\d+ x \d+\)", icon)))
            check("Icon (64 x 64)" in icon or "Icon (128 x 128)" in icon, "the window carries the program's icon")
            # The shipped reference databases were found beside bin/ and put in the data folder.
            data = home + "/.local/share/vantrel-lumo"
            check(os.path.isfile(data + "/timezones.sqlite") and os.path.isfile(data + "/carriers.sqlite"),
                  "the reference databases were installed into the data folder")
        if program.poll() is None:
            program.send_signal(signal.SIGTERM)
        try:
            code = program.wait(timeout=60)
            check(code == 0, "the program ended by SIGTERM with exit code 0, not %d" % code)
        except subprocess.TimeoutExpired:
            check(False, "the program ended after SIGTERM")
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()
        display.close()
        log.seek(0)
        output = log.read()
        log.close()
        if failures:
            print("program output:\n" + output, file=sys.stderr)


def main():
    build, cmake = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp(prefix="lumo-install-")
    try:
        stage = work + "/stage"
        env = dict(os.environ, DESTDIR=stage)
        result = subprocess.run([cmake, "--install", build, "--prefix", PREFIX], env=env, capture_output=True,
                                text=True, timeout=120)
        if not check(result.returncode == 0, "cmake --install: %s%s" % (result.stdout, result.stderr)):
            return 1
        entry = check_tree(stage)
        if entry is not None:
            home = work + "/home"
            os.makedirs(home)
            check_running(stage, home, entry)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
