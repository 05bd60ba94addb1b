#!/usr/bin/env bash
# Both roads of a meter's renumbering end to end, as a user meets them: the real program (a
# Release build) under a virtual X server with the accessibility bus, on a file of READINGS
# readings (meter row 1 with all but one in a thousand; two other meters with the rest), the three
# meters played by the meter simulator over TCP and read every 2 s, the main window showing meter
# 1's readings, and the settings window open on it. move_roads.py presses as a user does: the
# Setup panel's "Meter Number" with OK and Yes, or Advanced > "Set meter number" with the password
# and OK; each run starts the program afresh on a fresh copy of the file, the roads alternating,
# RUNS runs of each. It times each step as the window shows it (from the press to the sheet, the
# sheet's end, the box or the window's close, the main list under the new number) and, from the
# statement timings that meterrows_statement_trace writes inside the program, the phases: the
# notes, the move's transaction (its UPDATE with the cascade, its COMMIT), the journal's
# give-back, the window's thread's statements and the other meters' saves meanwhile.
#   bench/meterrows/move-roads.sh [BUILD_DIR=build-release] [READINGS=2400000] [RUNS=3]
# LUMO_BUSY=0,1 runs each start on a busy machine (/work/shared/tools/busy-machine --keep 0,1, or
# the cores named); LUMO_READINGS_FOLDER keeps the generated file for the next run (and each run's
# home meanwhile: about 1.2 GB at 2,400,000 readings); LUMO_MOVE_KEEP=1 keeps each run's folder
# (the program's log, the statement trace, the timeline). Needs xvfb, dbus, gnome-keyring,
# at-spi2-core, python3-pyatspi and the sqlcipher shell.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
first=40077 second=40078 others="40001 40002" # v.3 numbers the settings window takes
if [ "${1:-}" = "--inner" ]; then
  shift; program=$1 road=$2 folder=$3 database=$4 simulator=$5
  /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
  bus=$!
  meters="--meter v3:$first"
  for other in $others; do meters="$meters --meter v3:$other"; done
  # shellcheck disable=SC2086
  "$simulator" $meters --tcp 0 --seconds 3600 >"$folder/simulator.out" &
  played=$!
  for _ in $(seq 1 40); do grep -q '^tcp:' "$folder/simulator.out" && break; sleep 0.25; done
  port=$(sed -n 's/^tcp: 127.0.0.1:\([0-9]*\)$/\1/p' "$folder/simulator.out")
  sqlcipher "$database" "UPDATE Meter SET RemoteAddress = '127.0.0.1', RemotePort = $port, TimerInterval = 2;"
  sleep 1
  LD_PRELOAD="$(dirname "$program")/bench/meterrows/libmeterrows_statement_trace.so" \
    LUMO_STATEMENT_TRACE="$folder/statements.txt" LUMO_STATEMENT_TRACE_MS=0 \
    QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$program" >"$folder/program.log" 2>&1 &
  pid=$!
  echo "$pid" >"$folder/program.pid"
  status=0
  /usr/bin/python3 "$here/move_roads.py" drive "$road" "$folder" "$database" || status=$?
  kill -TERM "$pid" 2>/dev/null || true
  for _ in $(seq 1 120); do kill -0 "$pid" 2>/dev/null || break; sleep 0.25; done
  kill -KILL "$pid" 2>/dev/null || true
  kill "$played" "$bus" 2>/dev/null || true
  exit "$status"
fi
build=$(realpath "${1:-build-release}")
readings=${2:-2400000}
runs=${3:-3}
keep=${LUMO_READINGS_FOLDER:-$(mktemp -d)}
mkdir -p "$keep"
made=$("$build/bench/meterrows/meterrows_bench" --readings="$readings" --runs=0 --keep="$keep" | tail -n 1)
# The file as the runs start on it: three meters of the v.3 model, numbered as the simulator's.
prepared="$keep/Move roads $readings.db"
if [ ! -f "$prepared" ]; then
  cp "$made" "$prepared.part"
  columns=$(sqlcipher "$prepared.part" "PRAGMA table_info(MeterData);" | cut -d'|' -f2 |
    grep -v -x -e Id -e MeterId -e MeterNumber | paste -s -d, -)
  set -- $others
  sqlcipher "$prepared.part" "PRAGMA foreign_keys = ON; \
    UPDATE Meter SET Model = 11, Number = $first WHERE Id = 1; UPDATE Meter SET Model = 11, Number = $1 WHERE Id = 2; \
    INSERT INTO Meter (Id, Name, Number, Model, Timezone) VALUES (3, 'Meter 3', $2, 11, 'America/New_York'); \
    INSERT INTO MeterData (MeterId, MeterNumber, $columns) SELECT 3, $2, $columns FROM MeterData WHERE MeterId = 2; \
    UPDATE MeterData SET MeterModel = 11; PRAGMA wal_checkpoint(TRUNCATE);" >/dev/null
  mv "$prepared.part" "$prepared"
fi
unset QT_QPA_PLATFORM
busy=()
[ -n "${LUMO_BUSY:-}" ] && busy=(/work/shared/tools/busy-machine --keep "$LUMO_BUSY" --)
results=$(mktemp -d -p "$keep" "results.XXXXXX")
echo "readings: $readings of meter $first (row 1), the others on $others; runs: $runs of each road;" \
  "busy machine: ${LUMO_BUSY:-no}"
status=0
for run in $(seq 1 "$runs"); do
  if [ $((run % 2)) = 1 ]; then order="advanced setup"; else order="setup advanced"; fi
  for road in $order; do
    work=$(mktemp -d -p "$keep" "run.XXXXXX")
    home=$work/home
    mkdir -p "$home/run"; chmod 700 "$home/run"
    data="$home/.local/share/vantrel-lumo"
    mkdir -p "$data"
    cp "$prepared" "$data/Vantrel Metering Database.db"
    sync
    (
      export HOME=$home XDG_DATA_HOME=$home/.local/share XDG_CONFIG_HOME=$home/.config \
        XDG_CACHE_HOME=$home/.cache XDG_RUNTIME_DIR=$home/run
      # -noreset: the X server does not reset as its last client leaves.
      "${busy[@]}" xvfb-run -a -s "-screen 0 1440x900x24 -noreset" "$here/../../scripts/with-keyring" \
        "$0" --inner "$build/vantrel-lumo" "$road" "$work" "$data/Vantrel Metering Database.db" \
        "$build/tools/simulator/lumo-meter-simulator" 2>/dev/null
    ) || status=$?
    /usr/bin/python3 "$here/move_roads.py" summary "$road" "$work" "$data/Vantrel Metering Database.db" \
      "$readings" | tee -a "$results/lines.txt" || status=$?
    cp "$work/timeline.json" "$results/$run-$road.json" 2>/dev/null || true
    if [ "${LUMO_MOVE_KEEP:-}" = 1 ]; then
      rm -f "$data/Vantrel Metering Database.db"*
      echo "  kept: $work"
    else
      rm -rf "$work"
    fi
  done
done
/usr/bin/python3 "$here/move_roads.py" medians "$results"
[ -n "${LUMO_READINGS_FOLDER:-}" ] || rm -rf "$keep"
exit "$status"
