#!/usr/bin/python3
# Drives the long flows of meter 1 as a user does, over the accessibility bus, while
# window_waits.py (a process of its own: pyatspi is not thread-safe) times the window's answers
# during each; after each, the sqlcipher shell checks its outcome in the program's database:
#   1. Export Settings... of the newest IMPORTED readings (the file flow 5 imports);
#   2. Advanced > "Set meter number" (the simulated meter is told, then the readings move);
#   3. the Setup panel's "Meter Number" and OK;
#   4. Meters > Remove Meter, Yes (until neither the row nor a reading of it is left);
#   5. Meters > Add Meter..., Import Settings... of the file, OK, "Also import ... readings?" Yes.
#   window_flows.py DATABASE IMPORTED FOLDER   (as window-waits.sh runs it)
import os
import signal
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'common'))
from atspi_press import press, type_into  # noqa: E402

sys.stderr = sys.stdout  # window-waits.sh leaves out the virtual X server's own lines
database, imported, folder = sys.argv[1], int(sys.argv[2]), sys.argv[3]
here = os.path.dirname(os.path.abspath(__file__))
first, second, third = 1000000077, 1000000078, 1000000079  # the meter's number, then its new ones
exported = os.path.join(folder, 'Meter %d.mtr' % first)


def program():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and 'lumo' in (app.name or '').lower():
            return app
    sys.exit('the program is not on the accessibility bus')


def windows():
    return list(program())


def until(test, what, seconds=900):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        found = test()
        if found:
            return found
        time.sleep(0.2)
    sys.exit('waited %d s for %s; windows: %s' % (seconds, what, [w.name for w in windows()]))


def showing(node):
    return node.getState().contains(pyatspi.STATE_SHOWING)


def find(root, name, role, shown=True):
    return pyatspi.findDescendant(root, lambda n: n.name == name and n.getRoleName() == role and
                                  (not shown or showing(n)))


def press_found(root, name, role):
    # The accessible object of a control may be made again between its finding and its press (a
    # sheet laid out anew as an answer comes): it is found again.
    for _ in range(50):
        node = find(root, name, role)
        if node is not None:
            try:
                node.queryAction().doAction(0)
                return
            except GLib.GError as error:
                if 'No such object' not in str(error):
                    raise
        time.sleep(0.2)
    sys.exit('could not press %s %r' % (role, name))


def window(title):
    return until(lambda: next((w for w in windows() if w.name.startswith(title)), None), 'the window ' + title)


def gone(node, what):
    until(lambda: node not in windows(), what + ' to close')


def answer(button, words=''):
    # The first box or sheet with that button (and those words) is answered; it closes before
    # the next step, as a user waits for it to.
    def box():
        for w in windows():
            if w.getRoleName() in ('alert', 'dialog') and words in ' '.join(
                    n.name for n in pyatspi.findAllDescendants(w, lambda n: n.getRoleName() == 'label')):
                found = find(w, button, 'push button')
                if found:
                    return w, found
    shown, pressed = until(box, 'a box with ' + button)
    press(pressed)
    gone(shown, 'the box with ' + button)
    return shown


def meters_menu(item, opens_box=False):
    main = windows()[0]
    find(main, 'Meters', 'tree').queryTable().addRowSelection(0)
    button = find(main, 'Meters', 'push button')
    press(button)
    press(until(lambda: pyatspi.findDescendant(button, lambda n: n.getRoleName() == 'menu item' and
                                               n.name.startswith(item)), 'the menu item ' + item), opens_box)


def choose_file(path):
    dialog = until(lambda: next((w for w in windows() if w.getRoleName() == 'dialog' and w.name.startswith(
        ('Export Meter Settings and Data', 'Import Meter Settings')) and find(w, 'File name:', 'label')), None),
        'the file dialog')
    field = pyatspi.findDescendant(dialog, lambda n: n.getRoleName() == 'text' and showing(n) and
                                   n.name.startswith('File name'))
    type_into(field, path)

    def accepted():  # Return, once the dialog has the keyboard (its buttons are made anew as it is typed)
        field.queryComponent().grabFocus()
        if dialog.getState().contains(pyatspi.STATE_ACTIVE) and field.getState().contains(pyatspi.STATE_FOCUSED):
            pyatspi.Registry.generateKeyboardEvent(0xff0d, None, pyatspi.KEY_SYM)
            time.sleep(1)
        return dialog not in windows()
    until(accepted, 'the file dialog to take the name')


def sql(statement):
    return subprocess.run(['sqlcipher', database, statement], capture_output=True, text=True,
                          check=True).stdout.strip()


def flow(name, steps, outcome):
    poller = subprocess.Popen(['/usr/bin/python3', os.path.join(here, 'window_waits.py'), '0'],
                              stdout=subprocess.PIPE, text=True)
    time.sleep(1)  # the poller finds the window first
    began = time.monotonic()
    steps()
    took = time.monotonic() - began
    poller.send_signal(signal.SIGTERM)
    print('%s: %.1f s; %s' % (name, took, poller.communicate()[0].strip().replace('\n', '; ')))
    print('  outcome: ' + outcome(), flush=True)


def export():
    edit = (meters_menu('Edit Meter'), window('Edit Meter'))[1]
    press_found(edit, 'Export Settings...', 'push button')
    sheet = window('Export Meter Settings and Data')
    pyatspi.findDescendant(sheet, lambda n: n.getRoleName() == 'combo box').queryComponent().grabFocus()
    pyatspi.Registry.generateKeyboardEvent(0xff57, None, pyatspi.KEY_SYM)  # End: "Meter settings and meter data..."
    type_into(until(lambda: find(sheet, 'Most recent meter readings', 'text'), 'the readings field'),
              str(imported))
    press_found(sheet, 'Export...', 'push button')
    choose_file(exported)
    until(lambda: os.path.exists(exported) and not any(w.name.startswith('Export Meter') for w in windows()),
          'the export')
    press_found(edit, 'Cancel', 'push button')
    gone(edit, 'the settings window')


def by_advanced():
    edit = (meters_menu('Edit Meter'), window('Edit Meter'))[1]
    press_found(edit, 'Advanced', 'check box')
    type_into(until(lambda: find(edit, 'Meter Number', 'text'), 'the Advanced panel'), str(second))
    press_found(edit, 'Set meter number', 'push button')
    password = window('Enter Password')
    type_into(pyatspi.findDescendant(password, lambda n: n.getRoleName() == 'password text'), '00000000')
    press_found(password, 'OK', 'push button')
    gone(password, 'the password sheet')
    answer('OK', 'Meter Number Changed Successfully')
    press_found(edit, 'Cancel', 'push button')
    gone(edit, 'the settings window')


def by_setup():
    edit = (meters_menu('Edit Meter'), window('Edit Meter'))[1]
    type_into(pyatspi.findDescendant(find(edit, 'Meter Number', 'combo box'), lambda n: n.getRoleName() == 'text'),
              str(third))
    press_found(edit, 'OK', 'push button')
    answer('Continue Without Changes', 'not valid for the selected meter model')
    answer('Yes', 'change the meter number')
    gone(edit, 'the settings window')


def remove():
    meters_menu('Remove Meter', True)
    answer('Yes', 'Are you sure you want to delete')
    until(lambda: sql('SELECT (SELECT COUNT(*) FROM Meter WHERE Id = 1) + '
                      '(SELECT COUNT(*) FROM MeterData WHERE MeterId = 1)') == '0', 'the removal')


def add_from_file():
    meters_menu('Add Meter')
    edit = window('Add New Meter')
    press_found(edit, 'Import Settings...', 'push button')
    choose_file(exported)
    # The file is read beside the window: its settings are in the form once its number is.
    number = lambda: pyatspi.findDescendant(find(edit, 'Meter Number', 'combo box'),
                                            lambda n: n.getRoleName() == 'text')
    until(lambda: number() is not None and number().queryText().getText(0, -1) == str(first),
          'the imported settings')
    press_found(edit, 'OK', 'push button')
    answer('Yes', 'Also import')
    gone(edit, 'the settings window')


def numbers():
    return sql('SELECT group_concat(n, \'; \') FROM (SELECT MeterNumber || \': \' || COUNT(*) AS n '
               'FROM MeterData GROUP BY MeterNumber)')


until(lambda: windows(), 'the main window')
readings = int(sql('SELECT COUNT(*) FROM MeterData WHERE MeterId = 1'))
print('meter 1: %d readings under %s' % (readings, numbers()), flush=True)
flow('export of the newest %d' % imported, export,
     lambda: '%s rows in the file' % subprocess.run(['sqlcipher', exported, 'SELECT COUNT(*) FROM MeterData'],
                                                    capture_output=True, text=True).stdout.strip())
flow('renumber by Advanced > Set meter number', by_advanced,
     lambda: 'readings by number: %s (meter row: %s)' % (numbers(), sql('SELECT Number FROM Meter WHERE Id = 1')))
flow('renumber by the Setup panel and OK', by_setup,
     lambda: 'readings by number: %s (meter row: %s)' % (numbers(), sql('SELECT Number FROM Meter WHERE Id = 1')))
flow('remove the meter', remove,
     lambda: 'rows of meter 1: %s, its readings: %s' % (sql('SELECT COUNT(*) FROM Meter WHERE Id = 1'),
                                                         sql('SELECT COUNT(*) FROM MeterData WHERE MeterId = 1')))
flow('add a meter from the file with its %d readings' % imported, add_from_file,
     lambda: 'meters numbered %d: %s; their readings: %s, distinct instants: %s' % (
         first, sql('SELECT COUNT(*) FROM Meter WHERE Number = %d' % first),
         sql('SELECT COUNT(*) FROM MeterData WHERE MeterNumber = %d' % first),
         sql('SELECT COUNT(DISTINCT DateInstant) FROM MeterData WHERE MeterNumber = %d' % first)))
