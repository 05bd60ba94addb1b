#!/usr/bin/env bash
# The window thread's waits seen from outside the program: the program (a Release build) runs
# under a virtual X server with the accessibility bus, its database holding READINGS readings of
# one meter, a simulated v.4 meter that it reads over TCP every 2 seconds; window_waits.py times
# the program's answers on the bus for SECONDS seconds once the meters are being read.
#   bench/readpath/window-waits.sh [BUILD_DIR=build-release] [READINGS=3000000] [SECONDS=60]
# With "flows" for SECONDS, window_flows.py instead drives the meter's long flows as a user does
# (export of IMPORTED readings, renumber by either road, removal, a new meter from the exported
# file with its readings) and reports the answers' times during each and its outcome:
#   bench/readpath/window-waits.sh build-release 1000000 flows [IMPORTED=200000]
# LUMO_READINGS_FOLDER keeps the generated file for the next run (and holds the program's home
# meanwhile: a few GB at 5,000,000 readings). Needs xvfb, dbus, gnome-keyring,
# at-spi2-core, python3-pyatspi and the sqlcipher shell.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ "${1:-}" = "--inner" ]; then
  shift; program=$1 seconds=$2 log=$3 database=$4 imported=$5
  /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
  bus=$!
  sleep 1
  QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$program" >"$log" 2>&1 &
  pid=$!
  sleep 35 # the meters are read from 30 s after the start
  status=0
  if [ "$seconds" = flows ]; then
    /usr/bin/python3 "$here/window_flows.py" "$database" "$imported" "$(dirname "$log")" || status=$?
  else
    /usr/bin/python3 "$here/window_waits.py" "$seconds" || status=$?
  fi
  kill -TERM "$pid" 2>/dev/null || true
  for _ in $(seq 1 40); do kill -0 "$pid" 2>/dev/null || break; sleep 0.25; done
  kill -KILL "$pid" 2>/dev/null || true
  kill "$bus" 2>/dev/null || true
  exit "$status"
fi
build=$(realpath "${1:-build-release}")
readings=${2:-3000000}
seconds=${3:-60}
imported=${4:-200000}
# The flows renumber the meter in the settings window, which takes numbers up to 2147483647.
if [ "$seconds" = flows ]; then number=1000000077 lifetime=3600; else number=400000000077 lifetime=$((seconds + 120)); fi
# The program's home (with its copy of the file) is made beside the kept files.
keep=${LUMO_READINGS_FOLDER:-$(mktemp -d)}
mkdir -p "$keep"
work=$(mktemp -d -p "$keep")
# The file of one meter (row 1, meter 400000000077) with its readings; the bench makes it.
"$build/bench/readpath/readpath_bench" --readings="$readings" --reads=0 --keep="$keep" >/dev/null
home=$work/home
mkdir -p "$home/run"; chmod 700 "$home/run"
export HOME=$home XDG_DATA_HOME=$home/.local/share XDG_CONFIG_HOME=$home/.config XDG_CACHE_HOME=$home/.cache XDG_RUNTIME_DIR=$home/run
data="$XDG_DATA_HOME/vantrel-lumo"
mkdir -p "$data"
cp "$keep/Readings $readings.db" "$data/Vantrel Metering Database.db"

"$build/tools/simulator/lumo-meter-simulator" --meter v4:$number --tcp 0 --seconds $lifetime >"$work/simulator.out" &
simulator=$!
for _ in $(seq 1 40); do grep -q '^tcp:' "$work/simulator.out" && break; sleep 0.25; done
port=$(sed -n 's/^tcp: 127.0.0.1:\([0-9]*\)$/\1/p' "$work/simulator.out")
sqlcipher "$data/Vantrel Metering Database.db" \
  "PRAGMA foreign_keys = ON; UPDATE Meter SET RemotePort = $port, TimerInterval = 2, Number = $number WHERE Id = 1;"
count() { sqlcipher "$data/Vantrel Metering Database.db" "SELECT COUNT(*) FROM MeterData WHERE MeterId = 1;"; }
before=$(count)
unset QT_QPA_PLATFORM
status=0
# -noreset: the X server does not reset as its last client leaves, which drops a client that
# connects meanwhile.
xvfb-run -a -s "-screen 0 1440x900x24 -noreset" "$here/../../scripts/with-keyring" "$0" --inner "$build/vantrel-lumo" "$seconds" \
  "$work/program.log" "$data/Vantrel Metering Database.db" "$imported" 2>/dev/null || status=$?
kill "$simulator" 2>/dev/null || true
[ "$seconds" = flows ] || echo "readings stored meanwhile: $(( $(count) - before ))"
tail -n 20 "$work/program.log" | sed 's/^/program: /'
rm -rf "$work"
# A folder of its own (no LUMO_READINGS_FOLDER) goes with the run.
[ -n "${LUMO_READINGS_FOLDER:-}" ] || rm -rf "$keep"
exit "$status"
