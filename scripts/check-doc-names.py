#!/usr/bin/env python3
"""Fails when docs/ARCHITECTURE.md names code or a path that the tree does not have.

The map names classes, functions and files in backticks (`MeterManager::RenumberMeter`,
`DatabaseConnection`) and folders and files by their paths (src/platform/FileLocks.h, a file
pair as src/platform/gui/WindowPlacement, tests/support). Each path must exist. Each name must be
in the code: a plain name as a word of some source file; a qualified one (`A::B`) written so in
some file (a definition, a call), or B a word inside the body of a class, struct, enum or
namespace A. A name cut short on purpose ("…Rules") is passed over. Run by the test command.

    check-doc-names.py [ROOT]
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(sys.argv[1]).resolve() if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent
DOC = ROOT / "docs" / "ARCHITECTURE.md"
CODE_FOLDERS = ("src", "tests", "tools", "bench", "fuzz", "scripts", "cmake")
CODE_ENDINGS = {".h", ".cpp", ".py", ".cmake", ".txt", ".sh", ""}
PATH_ROOTS = ("src", "tests", "tools", "bench", "fuzz", "scripts", "cmake", "docs", "resources")

QUALIFIED = re.compile(r"[A-Za-z_]\w*(?:::~?[A-Za-z_]\w*)*")
PATH = re.compile(r"(?<![\w/.-])(?:%s)/[\w./+-]*[\w/]" % "|".join(PATH_ROOTS))
FILE_NAME = re.compile(r"(?<![\w/.<-])[A-Za-z_][\w-]*\.(?:h|cpp|py)\b")
WORD = re.compile(r"~?[A-Za-z_]\w*")
PAIR = re.compile(r"(\w+)::(~?\w+)")
DECLARATION = re.compile(r"\b(?:class|struct|namespace|enum(?:\s+class)?)\s+((?:\w+::)*\w+)\b[^;{}()]*\{")
# What a body's braces are counted without: comments, strings and character literals.
NOT_CODE = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)


def code_files():
    for folder in CODE_FOLDERS:
        for path in (ROOT / folder).rglob("*"):
            if path.is_file() and path.suffix in CODE_ENDINGS:
                yield path
    yield ROOT / "CMakeLists.txt"


def bodies(text):
    """(name, words of its body) for each class, struct, enum and namespace of a C++ text."""
    code = NOT_CODE.sub(lambda m: " " * len(m.group(0)) if not m.group(0).startswith('"') else '""', text)
    for found in DECLARATION.finditer(code):
        depth, at = 1, found.end()
        while depth and at < len(code):
            brace = code.find("{", at), code.find("}", at)
            if brace[1] < 0:
                break
            if 0 <= brace[0] < brace[1]:
                depth, at = depth + 1, brace[0] + 1
            else:
                depth, at = depth - 1, brace[1] + 1
        name = found.group(1).split("::")[-1]
        yield name, set(WORD.findall(code[found.end():at]))


def main() -> int:
    words, pairs, members, names = set(), set(), {}, set()
    for path in code_files():
        try:
            text = path.read_text(errors="replace")
        except OSError:
            continue
        names.add(path.name)
        words |= set(WORD.findall(text))
        pairs |= set(PAIR.findall(text))
        if path.suffix in (".h", ".cpp"):
            for name, body in bodies(text):
                members.setdefault(name, set()).update(body)

    problems = []
    for number, line in enumerate(DOC.read_text().splitlines(), 1):
        for span in re.findall(r"`([^`]+)`", line):
            found = QUALIFIED.match(span)
            if "…" in span or "..." in span.split("<")[0] or not found:
                continue
            parts = found.group(0).split("::")
            if len(parts) == 1:
                if (re.search(r"[A-Z]", parts[0]) or "_" in parts[0]) and parts[0] not in words:
                    problems.append(f"{number}: `{span}`: no such name in the code")
                continue
            owner, member = parts[-2], parts[-1]
            if (owner, member) not in pairs and member not in members.get(owner, ()):
                problems.append(f"{number}: `{span}`: no {member} of {owner} in the code")
        for path in PATH.findall(line):
            place = ROOT / path.rstrip("/")
            if not place.exists() and not list(place.parent.glob(place.name + ".*")):
                problems.append(f"{number}: {path}: no such file or folder")
        for name in FILE_NAME.findall(PATH.sub("", line)):
            if name not in names:
                problems.append(f"{number}: {name}: no such file")
    for problem in problems:
        print(f"docs/ARCHITECTURE.md:{problem}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
