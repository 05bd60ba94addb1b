#!/usr/bin/python3
# Times the program's answers to the accessibility bus, as a screen reader would ask: the
# extents of its first window, every 10 ms, for a given number of seconds. Each answer comes
# from the program's window thread, so the longest round trip is the longest the window kept a
# user (or the window manager, or a screen reader) waiting meanwhile.
#   window_waits.py SECONDS     (or 0: until SIGTERM, as window-flows.py runs it beside each flow)
import signal
import sys
import time

import pyatspi


def program():
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and 'lumo' in (app.name or '').lower():
            return app
    return None


seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 60
stopped = []
signal.signal(signal.SIGTERM, lambda *_: stopped.append(True))
deadline = time.monotonic() + 60
app = program()
while (app is None or app.childCount == 0) and time.monotonic() < deadline:
    time.sleep(0.5)
    app = program()
if app is None or app.childCount == 0:
    sys.exit('the program has no window on the accessibility bus')
component = app[0].queryComponent()
samples = []
began = time.monotonic()
end = began + seconds if seconds > 0 else float('inf')
long_ones = []
while time.monotonic() < end and not stopped:
    start = time.monotonic()
    component.getExtents(pyatspi.DESKTOP_COORDS)
    took = (time.monotonic() - start) * 1000
    samples.append(took)
    if took > 50:
        long_ones.append('%.1f s: %.1f ms' % (start - began, took))
    time.sleep(0.01)
if long_ones:
    print('answers over 50 ms: ' + ', '.join(long_ones))
samples.sort()
seconds = time.monotonic() - began
print('answers %d over %.0f s: median %.2f ms, 99th %.2f ms, longest %.2f ms; over 100 ms: %d' % (
    len(samples), seconds, samples[len(samples) // 2], samples[int(len(samples) * 0.99)], samples[-1],
    sum(1 for s in samples if s > 100)))
