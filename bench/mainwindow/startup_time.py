#!/usr/bin/env python3
"""Times the program's warm start: from the exec of the program to the moment its main window is
mapped (viewable: the X server has no window manager), on the display of $DISPLAY.

    startup_time.py HOME RUNS PROGRAM [PROGRAM ...]

HOME is the program's home (its data folder under HOME/.local/share/<program's name> holds the
database). The first start only warms the page cache and is not counted; then each round starts
every PROGRAM once, in turn, the order reversed every other round, so that builds compared in one
run share the same minutes. Each start is ended with SIGTERM once its window shows, and the next
one waits for its end. Prints each start and, per program, the minimum, median and maximum."""
import ctypes
import os
import select
import signal
import statistics
import subprocess
import sys
import time

MAP_NOTIFY = 19
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
TITLE = b"Vantrel Metering"

x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
x11.XPending.argtypes = [ctypes.c_void_p]
x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
x11.XConnectionNumber.argtypes = [ctypes.c_void_p]
x11.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
x11.XFree.argtypes = [ctypes.c_void_p]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]


class MapEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("event", ctypes.c_ulong), ("window", ctypes.c_ulong),
                ("override_redirect", ctypes.c_int)]


class Event(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("map", MapEvent), ("pad", ctypes.c_long * 24)]


def name_of(display, window):
    name = ctypes.c_char_p()
    if not x11.XFetchName(display, window, ctypes.byref(name)) or not name.value:
        return b""
    value = name.value
    x11.XFree(name)
    return value


def start_once(display, program, env):
    """Seconds from the exec to the map of the main window."""
    mapped = []  # windows mapped since the start, checked again until they carry a title
    began = time.monotonic()
    process = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    fd = x11.XConnectionNumber(display)
    event = Event()
    shown = None
    while shown is None:
        while x11.XPending(display):
            x11.XNextEvent(display, ctypes.byref(event))
            if event.type == MAP_NOTIFY and not event.map.override_redirect:
                mapped.append((event.map.window, time.monotonic()))
        for window, at in mapped:
            if name_of(display, window).startswith(TITLE):
                shown = at
                break
        if shown is None:
            if process.poll() is not None:
                sys.exit(f"{program} ended (exit {process.returncode}) before its window showed")
            if time.monotonic() - began > 120:
                process.kill()
                sys.exit(f"{program}: no window within 120 s")
            select.select([fd], [], [], 0.002 if mapped else 0.05)
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(60)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
    return shown - began


def main():
    home, runs, programs = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
    env = dict(os.environ)
    env.update(HOME=home, XDG_DATA_HOME=f"{home}/.local/share", XDG_CONFIG_HOME=f"{home}/.config",
               XDG_CACHE_HOME=f"{home}/.cache", VANTREL_LUMO_UNATTENDED="1")
    env.pop("QT_QPA_PLATFORM", None)
    env.pop("WAYLAND_DISPLAY", None)
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("no X display")
    x11.XSelectInput(display, x11.XDefaultRootWindow(display), SUBSTRUCTURE_NOTIFY_MASK)
    x11.XSync(display, 0)
    start_once(display, programs[0], env)  # the page cache warmed, the history's key made
    times = {program: [] for program in programs}
    for round_ in range(runs):
        order = programs if round_ % 2 == 0 else list(reversed(programs))
        for program in order:
            seconds = start_once(display, program, env)
            times[program].append(seconds * 1000)
            print(f"round {round_ + 1}: {program}: {seconds * 1000:.1f} ms", flush=True)
    with open("/proc/loadavg") as f:
        load = f.read().split()[0]
    print(f"\nwarm start to the main window, {runs} runs each (load {load} at the end):")
    for program, values in times.items():
        print(f"  {program}: min {min(values):.1f}  median {statistics.median(values):.1f}  "
              f"max {max(values):.1f} ms")


if __name__ == "__main__":
    main()
