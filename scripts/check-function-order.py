#!/usr/bin/env python3
"""Fails when the Release link's function order has gone stale.

cmake/rest-functions.txt (written by scripts/order-functions) lists the functions that a start and
a window at rest run, and the Release link lays them side by side at the front of the program's
code. The linker passes over a name it no longer finds without a word, so a list that no longer
matches the code fails nothing while the memory it saved comes back. This check reads the names a
build of the program defines (any build type: the names are the same, but for the optimiser's
clones such as ".isra.0", which it compares without their suffix) and fails when more than
MAX_MISSING of the list's names are not among them.

    check-function-order.py PROGRAM [LIST]
"""
import pathlib
import re
import subprocess
import sys

MAX_MISSING = 0.02
CLONE = re.compile(r"\.(?:isra|constprop|part|cold|lto_priv)(?:\.\d+)*")


def base_name(symbol: str) -> str:
    return CLONE.sub("", symbol)


def main(argv) -> int:
    if len(argv) not in (2, 3):
        print(__doc__.strip().splitlines()[-1].strip(), file=sys.stderr)
        return 2
    program = pathlib.Path(argv[1])
    listing = pathlib.Path(argv[2]) if len(argv) == 3 else \
        pathlib.Path(__file__).resolve().parent.parent / "cmake" / "rest-functions.txt"
    names = [line.strip() for line in listing.read_text().splitlines() if line.strip()]
    if not names:
        print(f"{listing}: no names")
        return 1
    symbols = subprocess.run(["nm", "--defined-only", str(program)], capture_output=True, text=True, check=True)
    defined = {base_name(line.split()[-1]) for line in symbols.stdout.splitlines() if line.strip()}
    missing = [name for name in names if base_name(name) not in defined]
    share = len(missing) / len(names)
    for name in missing[:20]:
        print(f"not in the build: {name}")
    if len(missing) > 20:
        print(f"... and {len(missing) - 20} more")
    print(f"{listing.name}: {len(missing)} of {len(names)} names not in {program.name} ({share:.1%}; "
          f"at most {MAX_MISSING:.0%}){'' if share <= MAX_MISSING else ': run scripts/order-functions again'}")
    return 0 if share <= MAX_MISSING else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
