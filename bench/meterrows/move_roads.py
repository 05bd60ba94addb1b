#!/usr/bin/python3
# The driver and the reader of move-roads.sh (see its head):
#   move_roads.py drive ROAD FOLDER DATABASE     inside the program's bus: one road, its timeline
#                                                 written to FOLDER/timeline.json
#   move_roads.py summary ROAD FOLDER DATABASE READINGS   after the program has quit: the run's line
#   move_roads.py medians RESULTS                 the medians of the runs of each road
# ROAD is "setup" (the Setup panel's "Meter Number", OK, Yes) or "advanced" (Advanced > "Set meter
# number", the password, OK). Times are of the monotonic clock, which the program's statement
# trace (meterrows_statement_trace) reads too.
import json
import os
import signal
import subprocess
import sys
import time

FIRST, SECOND = 40077, 40078
OTHERS = (40001, 40002)
PASSWORD = '00000000'
here = os.path.dirname(os.path.abspath(__file__))


def sql(database, statement):
    return subprocess.run(['sqlcipher', database, statement], capture_output=True, text=True,
                          check=True).stdout.strip()


# ---------------------------------------------------------------- driving the program

def drive(road, folder, database):
    import pyatspi
    from gi.repository import GLib
    sys.path.insert(0, os.path.join(here, '..', 'common'))
    from atspi_press import press, type_into

    timeline = {'road': road, 'events': []}

    log = open(os.path.join(folder, 'driver.log'), 'a', buffering=1)

    def mark(what):
        timeline['events'].append([what, time.monotonic()])
        print('%.3f %s' % (time.monotonic(), what), file=log)

    def save():
        with open(os.path.join(folder, 'timeline.json'), 'w') as out:
            json.dump(timeline, out, indent=1)

    def program():
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and 'lumo' in (app.name or '').lower():
                return app
        return None

    def windows():
        app = program()
        return list(app) if app is not None else []

    def until(test, what, seconds=1200, pause=0.1, fatal=True):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            try:
                found = test()
            except GLib.GError:
                found = None
            if found:
                return found
            time.sleep(pause)
        if not fatal:
            return None
        save()
        print('waited %d s for %s; windows: %s' % (seconds, what, [w.name for w in windows()]), file=log)
        sys.exit('waited %d s for %s' % (seconds, what))

    def showing(node):
        return node.getState().contains(pyatspi.STATE_SHOWING)

    # A walk that does not go into lists, trees and tables: their rows are many, and each
    # question is a turn of the window's thread.
    def outside_lists(root):
        pending = [root]
        while pending:
            node = pending.pop(0)
            for i in range(node.childCount):
                child = node.getChildAtIndex(i)
                if child is None:
                    continue
                yield child
                if child.getRoleName() not in ('tree', 'table', 'tree table', 'list'):
                    pending.append(child)

    def find(root, name, role, shown=True):
        return next((child for child in outside_lists(root) if child.name == name and
                     child.getRoleName() == role and (not shown or showing(child))), None)

    def press_found(root, name, role, opens_box=False):
        for _ in range(100):
            try:
                node = find(root, name, role)
                if node is not None:
                    press(node, opens_box)
                    return
            except GLib.GError as error:
                if 'No such object' not in str(error):
                    raise
            time.sleep(0.1)
        save()
        print('could not press %s %r' % (role, name), file=log)
        sys.exit('could not press %s %r' % (role, name))

    def window(test, what):
        return until(lambda: next((w for w in windows() if test(w)), None), what)

    def named(prefix):
        return lambda w: (w.name or '').startswith(prefix)

    def labels(w):
        return ' '.join(child.name or '' for child in outside_lists(w) if child.getRoleName() == 'label')

    # A message box or a question (not the settings window, a dialog too).
    def box_with(words):
        return lambda w: (w.getRoleName() in ('alert', 'dialog') and not (w.name or '').startswith('Edit Meter')
                          and words in labels(w))

    # Only the top windows' names and roles are asked while the move runs: the window's thread
    # answers each question, and a walk through the main window's lists would hold it.
    def shown(test):
        return any(test(w) for w in windows())

    main = window(lambda w: w.getRoleName() == 'frame' and (w.name or '').startswith('Vantrel Metering'),
                  'the main window')
    mark('main window')
    meters = until(lambda: find(main, 'Meters', 'tree'), 'the meter list')
    mark('meter list')

    def listed(number):
        table = meters.queryTable()
        return any(str(number) in (table.getAccessibleAt(row, column).name or '')
                   for row in range(table.nRows) for column in range(table.nColumns))

    # Meter 1 selected, its readings shown, and the meters being read (from 30 s after the start).
    until(lambda: listed(FIRST), 'meter %d in the list' % FIRST)
    table = meters.queryTable()
    row = next(r for r in range(table.nRows) if any(str(FIRST) in (table.getAccessibleAt(r, c).name or '')
                                                     for c in range(table.nColumns)))
    table.addRowSelection(row)
    mark('selected')
    time.sleep(35)
    mark('ready')
    # The settings window, by the Meters menu.
    button = find(main, 'Meters', 'push button')
    press(button)
    press(until(lambda: pyatspi.findDescendant(button, lambda n: n.getRoleName() == 'menu item' and
                                               n.name.startswith('Edit Meter')), 'the menu item Edit Meter'))
    edit = window(named('Edit Meter'), 'the settings window')
    mark('settings window')
    time.sleep(3)
    poller = subprocess.Popen(['/usr/bin/python3', os.path.join(here, '..', 'readpath', 'window_waits.py'), '0'],
                              stdout=subprocess.PIPE, text=True)
    time.sleep(2)
    if road == 'advanced':
        press_found(edit, 'Advanced', 'check box')
        type_into(until(lambda: find(edit, 'Meter Number', 'text'), 'the Advanced panel'), str(SECOND))
        time.sleep(1)
        mark('press')
        press_found(edit, 'Set meter number', 'push button', opens_box=True)
        password = window(named('Enter Password'), 'the password sheet')
        mark('password asked')
        type_into(pyatspi.findDescendant(password, lambda n: n.getRoleName() == 'password text'), PASSWORD)
        mark('last press')
        press_found(password, 'OK', 'push button')
        until(lambda: shown(named('Moving the readings')), 'the sheet', pause=0.05)
        mark('sheet')
        until(lambda: not shown(named('Moving the readings')), 'the end of the sheet', pause=0.05)
        mark('sheet gone')
        window(box_with('Meter Number Changed Successfully'), 'the box of the end')
        mark('told')
    else:
        field = pyatspi.findDescendant(find(edit, 'Meter Number', 'combo box'), lambda n: n.getRoleName() == 'text')
        type_into(field, str(SECOND))
        time.sleep(1)
        mark('press')
        press_found(edit, 'OK', 'push button', opens_box=True)
        question = window(box_with('change the meter number'), 'the question')
        mark('asked')
        mark('last press')
        press_found(question, 'Yes', 'push button')
        until(lambda: shown(named('Moving the readings')), 'the sheet', pause=0.05)
        mark('sheet')
        until(lambda: not shown(named('Moving the readings')), 'the end of the sheet', pause=0.05)
        mark('sheet gone')
        until(lambda: edit not in windows(), 'the settings window to close', pause=0.05)
        mark('told')
    # The main window: its list, and its data page (the newest reading's address) under the new number.
    until(lambda: listed(SECOND), 'the new number in the meter list', pause=0.1)
    mark('listed')
    values = find(main, 'Reading values', 'tree').queryTable()

    def address():  # the data page's "Address" row, while it shows a reading
        row = next((r for r in range(values.nRows) if values.getAccessibleAt(r, 0).name == 'Address'), None)
        return values.getAccessibleAt(row, 1).name if row is not None else None

    def data_page(seconds):
        if until(lambda: address() == str(SECOND), 'the data page under the new number',
                 seconds=seconds, pause=0.1, fatal=False):
            mark('data page')
            return True
        return False
    shows = data_page(30)
    if road == 'advanced':
        # The user closes the box and the window; the data page, when it has not followed yet, is
        # watched on.
        box = window(box_with('Meter Number Changed Successfully'), 'the box of the end')
        press_found(box, 'OK', 'push button')
        press_found(edit, 'Cancel', 'push button')
        until(lambda: edit not in windows(), 'the settings window to close', pause=0.05)
        mark('window closed')
        if not shows:
            data_page(300)
    poller.send_signal(signal.SIGTERM)
    timeline['answers'] = poller.communicate()[0].strip().replace('\n', '; ')
    # Whatever follows on the write lane and beside it (the journal's give-back) has its time.
    time.sleep(10)
    mark('quit')
    save()


# ---------------------------------------------------------------- reading a run

def read_trace(folder):
    lines = []
    path = os.path.join(folder, 'statements.txt')
    if not os.path.exists(path):
        return lines
    with open(path, errors='replace') as trace:
        for line in trace:
            parts = line.rstrip('\n').split(' ', 4)
            if len(parts) < 5:
                continue
            try:
                lines.append((float(parts[0]), int(parts[1]), parts[2], float(parts[3]), parts[4]))
            except ValueError:
                continue
    return lines


def connections_of(trace):
    # Each connection from its opening to its closing (the engine may give a later one the same
    # address), with its statements: (end, thread, milliseconds, text).
    records, current = [], {}
    for t, thread, connection, ms, text in trace:
        if text.startswith('open '):
            current[connection] = {'opened': t, 'thread': thread, 'file': text[5:], 'statements': []}
            records.append(current[connection])
            continue
        record = current.get(connection)
        if record is None:
            record = current[connection] = {'opened': None, 'thread': thread, 'file': '?', 'statements': []}
            records.append(record)
        if text == 'close':
            record['closed'] = t
            del current[connection]
        else:
            record['statements'].append((t, thread, ms, text))
    return records


def phases(road, folder):
    with open(os.path.join(folder, 'timeline.json')) as source:
        timeline = json.load(source)
    at = {name: t for name, t in timeline['events']}
    pid = int(open(os.path.join(folder, 'program.pid')).read())
    trace = read_trace(folder)
    records = connections_of(trace)
    press, last, sheet, gone = at['press'], at['last press'], at['sheet'], at['sheet gone']
    told, listed, page = at['told'], at['listed'], at.get('data page', float('nan'))
    result = {'road': road,
              'press to readings moved (s)': gone - press,
              'last press to readings moved (s)': gone - last,
              'press to last press (s)': last - press,
              'last press to sheet (s)': sheet - last,
              'sheet (s)': gone - sheet,
              'sheet gone to told (box, or window closed) (s)': told - gone,
              'sheet gone to new number listed (s)': listed - gone,
              'sheet gone to data page under it (s)': page - gone}
    # The move: the connection whose transaction updated the meter's row.
    move = next((r for r in records for st in r['statements']
                 if st[3].startswith('UPDATE Meter SET') and st[0] >= press), None)
    if move:
        statements = move['statements']
        update = next(st for st in statements if st[3].startswith('UPDATE Meter SET'))
        commit = next((st for st in statements if st[3].startswith('COMMIT') and st[0] >= update[0]), None)
        begin = next((st for st in statements if st[3].startswith('BEGIN')), None)
        move_from = move['opened'] or update[0] - update[2] / 1000
        move_to = move.get('closed', commit[0] if commit else update[0])
        result['move: began after the last press (s)'] = move_from - last
        result['move: its connection, open to close (s)'] = move_to - move_from
        result['move: waited for the write lock (s)'] = begin[2] / 1000 if begin else 0.0
        result['move: UPDATE Meter with the cascade (s)'] = update[2] / 1000
        result['move: COMMIT (s)'] = commit[2] / 1000 if commit else float('nan')
        result['move: closed to the sheet gone (s)'] = gone - move_to
        # The notes of the number (sent, then owed), each a connection of its own on the lane.
        notes = [r for r in records if r['opened'] and press - 1 <= r['opened'] <= move_from and any(
            st[3].startswith('INSERT OR REPLACE INTO Variables (name, value) SELECT') for st in r['statements'])]
        result['notes'] = len(notes)
        result['notes: their connections, open to close (s)'] = sum(
            r.get('closed', r['opened']) - r['opened'] for r in notes)
        # The journal's give-back after the move: a connection of its own.
        giveback = next((r for r in records if r['opened'] and r['opened'] >= move_to - 0.01 and any(
            st[3].startswith('SELECT COUNT(*) FROM sqlite_master;') for st in r['statements'])), None)
        if giveback:
            result['give-back: began after the move (s)'] = giveback['opened'] - move_to
            result['give-back: open to close (s)'] = giveback.get('closed', giveback['opened']) - giveback['opened']
        # What else ran while the move ran: a statement that began before its end and ended after
        # its beginning.
        during = [(t, thread, ms, text) for r in records if r is not move for (t, thread, ms, text) in
                  r['statements'] if t >= move_from and t - ms / 1000 <= move_to]
        main = [st for st in during if st[1] == pid]
        result['during the move: statements of the window\'s thread'] = len(main)
        result['during the move: their time (s)'] = sum(st[2] for st in main) / 1000
        others = [st for st in during if st[1] != pid]
        result['during the move: statements of other threads'] = len(others)
        longest = max(others, key=lambda st: st[2], default=None)
        if longest:
            result['during the move: longest other statement (s)'] = longest[2] / 1000
            result['during the move: longest other statement'] = longest[3][:70]
        result['during the move: readings saved'] = sum(1 for st in during if st[3].startswith(
            'INSERT INTO "MeterData"'))
    # The window's thread after the sheet's end, until its data page shows the new number.
    after = [st for r in records for st in r['statements'] if st[1] == pid and gone <= st[0] <= at.get('data page', listed)]
    result['after the sheet: statements of the window\'s thread'] = len(after)
    result['after the sheet: their time (s)'] = sum(st[2] for st in after) / 1000
    longest = max(after, key=lambda st: st[2], default=None)
    if longest:
        result['after the sheet: longest (s)'] = longest[2] / 1000
        result['after the sheet: longest'] = longest[3][:70]
    result['answers'] = timeline.get('answers', '')
    return result


def summary(road, folder, database, readings):
    if not os.path.exists(os.path.join(folder, 'timeline.json')):
        log = os.path.join(folder, 'driver.log')
        sys.exit('%s: the run did not end; its driver said:\n%s' % (
            road, open(log).read()[-3000:] if os.path.exists(log) else '(nothing)'))
    result = phases(road, folder)
    moved = int(sql(database, 'SELECT COUNT(*) FROM MeterData WHERE MeterNumber = %d' % SECOND))
    left = int(sql(database, 'SELECT COUNT(*) FROM MeterData WHERE MeterNumber = %d' % FIRST))
    row = sql(database, 'SELECT Number FROM Meter WHERE Id = 1')
    result['readings under the new number'] = moved
    result['readings left under the old number'] = left
    result['meter row'] = row
    print(json.dumps(result))
    shown = ', '.join('%s %s' % (k, ('%.2f' % v) if isinstance(v, float) else v) for k, v in result.items()
                      if k not in ('road',))
    print('  %s: %s' % (road, shown), file=sys.stderr)


def medians(results):
    runs = {}
    with open(os.path.join(results, 'lines.txt')) as lines:
        for line in lines:
            line = line.strip()
            if line.startswith('{'):
                result = json.loads(line)
                runs.setdefault(result['road'], []).append(result)
    keys = [k for k, v in (runs.get('setup') or runs.get('advanced') or [{}])[0].items() if isinstance(v, float)]

    def median(values):
        values = sorted(values)
        return values[len(values) // 2] if values else float('nan')
    print('%-50s %12s %12s %8s' % ('median of the runs', 'Setup', 'Advanced', 'A / S'))
    for key in keys:
        s = median([r[key] for r in runs.get('setup', []) if key in r])
        a = median([r[key] for r in runs.get('advanced', []) if key in r])
        print('%-50s %12.3f %12.3f %8s' % (key, s, a, ('%.2f' % (a / s)) if s > 0 else '-'))
    for road in ('setup', 'advanced'):
        print('%s runs, press to readings moved: %s' % (
            road, ', '.join('%.1f s' % r['press to readings moved (s)'] for r in runs.get(road, []))))


if __name__ == '__main__':
    if sys.argv[1] == 'drive':
        try:
            drive(sys.argv[2], sys.argv[3], sys.argv[4])
        except Exception:
            import traceback
            with open(os.path.join(sys.argv[3], 'driver.log'), 'a') as log:
                traceback.print_exc(file=log)
            raise
    elif sys.argv[1] == 'summary':
        summary(sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5]))
    elif sys.argv[1] == 'medians':
        medians(sys.argv[2])
