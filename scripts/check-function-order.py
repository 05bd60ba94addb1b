#!/usr/bin/env python3
"""Fails when the Release link's function order has gone stale.

cmake/rest-functions.txt (written by scripts/order-functions) lists the functions that a start and
a window at rest run, and the Release link lays them side by side at the front of the program's
code. The linker passes over a name it no longer finds without a word, so a list that no longer
matches the code fails nothing while the memory it saved comes back. This check reads the names a
build of the program defines (any build type: the names are the same, but for the optimiser's
clones such as ".isra.0", which it compares without their suffix) and fails when more than
MAX_MISSING of the list's names are not among them.

A list also goes stale the other way: the start comes to run functions it does not name, which
then lie scattered over the code. With --callees (a Release build, whose calls are those the list
was made from), the check reads the calls the program's code makes from the listed functions and
fails when more than MAX_NEW (of the list's size) of the functions they call are neither listed
nor among those the list's making saw called but not run (cmake/rest-callees.txt, written with the
list): functions that a listed one has come to call since.

    check-function-order.py PROGRAM [LIST] [--callees=CALLEES]
    check-function-order.py --write-callees PROGRAM LIST CALLEES
"""
import pathlib
import re
import subprocess
import sys

MAX_MISSING = 0.02
# A function that runs away from the front can bring a stretch of 64 KiB or more of code in with it.
MAX_NEW = 0.005
CLONE = re.compile(r"\.(?:isra|constprop|part|cold|lto_priv)(?:\.\d+)*")
# "0000000000401126 <name>:" opens a function; "call 401126 <name>" or a tail call's "jmp" names
# its callee (a jump inside a function names it with an offset, "<name+0x1c>").
FUNCTION = re.compile(r"^[0-9a-f]+ <([^>]+)>:$")
CALL = re.compile(r"\s(?:call|jmp)q?\s+[0-9a-f]+ <([^>+]+)>$")


def base_name(symbol: str) -> str:
    return CLONE.sub("", symbol)


def read_names(path: pathlib.Path):
    return [line.strip() for line in path.read_text().splitlines() if line.strip()]


def defined_names(program: pathlib.Path):
    symbols = subprocess.run(["nm", "--defined-only", str(program)], capture_output=True, text=True, check=True)
    return {base_name(line.split()[-1]) for line in symbols.stdout.splitlines() if line.strip()}


def callees_of(program: pathlib.Path, names):
    """The functions of the program that the functions `names` call directly (by base name), but
    for those themselves."""
    wanted = {base_name(name) for name in names}
    defined = defined_names(program)
    found = set()
    caller = None
    with subprocess.Popen(["objdump", "-d", "--no-show-raw-insn", "--section=.text", str(program)],
                          stdout=subprocess.PIPE, text=True, errors="replace") as disassembly:
        for line in disassembly.stdout:
            line = line.rstrip("\n")
            opened = FUNCTION.match(line)
            if opened:
                caller = base_name(opened.group(1)) in wanted
                continue
            if caller:
                call = CALL.search(line)
                if call and "@" not in call.group(1):
                    found.add(base_name(call.group(1)))
    if disassembly.returncode:
        sys.exit(f"objdump failed on {program}")
    return sorted((found & defined) - wanted)


def write_callees(program: pathlib.Path, listing: pathlib.Path, out: pathlib.Path) -> int:
    callees = callees_of(program, read_names(listing))
    out.write_text("".join(name + "\n" for name in callees))
    print(f"{out}: {len(callees)} functions called by the list's and not run")
    return 0


def show(what: str, names) -> None:
    for name in names[:20]:
        print(f"{what}: {name}")
    if len(names) > 20:
        print(f"... and {len(names) - 20} more")


def main(argv) -> int:
    options = [a for a in argv[1:] if a.startswith("--")]
    arguments = [a for a in argv[1:] if not a.startswith("--")]
    if options == ["--write-callees"] and len(arguments) == 3:
        return write_callees(*map(pathlib.Path, arguments))
    callees_file = next((pathlib.Path(o.split("=", 1)[1]) for o in options if o.startswith("--callees=")), None)
    if len(arguments) not in (1, 2) or len(options) != (callees_file is not None):
        print("\n".join(line.strip() for line in __doc__.strip().splitlines()[-2:]), file=sys.stderr)
        return 2
    program = pathlib.Path(arguments[0])
    listing = pathlib.Path(arguments[1]) if len(arguments) == 2 else \
        pathlib.Path(__file__).resolve().parent.parent / "cmake" / "rest-functions.txt"
    names = read_names(listing)
    if not names:
        print(f"{listing}: no names")
        return 1
    defined = defined_names(program)
    missing = [name for name in names if base_name(name) not in defined]
    share = len(missing) / len(names)
    show("not in the build", missing)
    print(f"{listing.name}: {len(missing)} of {len(names)} names not in {program.name} ({share:.1%}; "
          f"at most {MAX_MISSING:.0%}){'' if share <= MAX_MISSING else ': run scripts/order-functions again'}")
    stale = share > MAX_MISSING
    if callees_file is not None:
        known = {base_name(name) for name in read_names(callees_file)} if callees_file.exists() else set()
        new = [name for name in callees_of(program, names) if name not in known]
        new_share = len(new) / len(names)
        show("called by a listed function, not in the list", new)
        print(f"{listing.name}: {len(new)} functions newly called by its own ({new_share:.1%} of its size; at most "
              f"{MAX_NEW:.1%}){'' if new_share <= MAX_NEW else ': run scripts/order-functions again'}")
        stale = stale or new_share > MAX_NEW
    return 1 if stale else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
