#!/usr/bin/env bash
# The warm start of the program: from its exec to its main window shown, on a database of
# READINGS readings, with a real Secret Service (scripts/with-keyring), under an X server of its
# own. Several programs are timed in one run, their starts alternated (a build beside the one
# before it):
#   bench/mainwindow/startup-time.sh [--readings=N] [--runs=N] [--folder=F] PROGRAM [PROGRAM ...]
# The database and the program's home are made by bench/memory's memory_bench (same folder, kept),
# which also turns the automatic backup off, so that no start copies the file. Pin it to cores of
# its own with taskset.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
readings=5000000 runs=6 folder=${TMPDIR:-/tmp}/lumo-memory-bench
while [ $# -gt 0 ]; do
  case $1 in
    --readings=*) readings=${1#*=} ;;
    --runs=*) runs=${1#*=} ;;
    --folder=*) folder=${1#*=} ;;
    *) break ;;
  esac
  shift
done
[ $# -gt 0 ] || { echo "usage: $0 [--readings=N] [--runs=N] [--folder=F] PROGRAM [PROGRAM ...]" >&2; exit 2; }
programs=()
for program in "$@"; do programs+=("$(realpath "$program")"); done
home=$folder/lumo-bench-home
if [ ! -f "$folder/lumo-bench-readings-$readings" ]; then
  memory=$(dirname "${programs[0]}")/bench/memory/memory_bench
  "$memory" --readings="$readings" --runs=1 --folder="$folder" --keep >/dev/null
fi
# The history is locked with a key of the keychain it was made with; this run's keychain is new.
data=$home/.local/share/$(basename "${programs[0]}")
rm -f "$data"/Events*.sqlite*
mkdir -p "$home/runtime"; chmod 700 "$home/runtime"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
unset QT_QPA_PLATFORM
# -noreset: the X server does not reset as each start's program leaves, which would drop the
# next one's connection.
xvfb-run -a -s "-screen 0 1440x900x24 -nolisten tcp -noreset" "$here/../../scripts/with-keyring" \
  env XDG_RUNTIME_DIR="$home/runtime" /usr/bin/python3 "$here/startup_time.py" "$home" "$runs" "${programs[@]}"
