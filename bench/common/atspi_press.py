# The presses and typing of the benches that drive the program over the accessibility bus
# (bench/readpath/window_flows.py, bench/meterrows/move_roads.py), imported once pyatspi may be.
import pyatspi
from gi.repository import GLib


def press(node, opens_box=False):
    # A press that opens a modal box answers the bus only once the box is closed: its press is
    # not waited for.
    if opens_box:
        pyatspi.setTimeout(500, -1)
    try:
        node.queryAction().doAction(0)
    except GLib.GError:
        if not opens_box:
            raise
    finally:
        pyatspi.setTimeout(25000, -1)


def type_into(node, text):
    node.queryEditableText().setTextContents(text)
