#!/usr/bin/env python3
"""Fails when a library includes a header of a library it does not link, or links upwards.

The libraries, their folders and their links are read from CMakeLists.txt (lumo_library). Each
source file belongs to the library of its folder; its quoted includes ("core/...") must name
folders of that library or of a library it reaches through its links. Each library links only
libraries declared before it, and the engines below the windows reach no widget library: no
target that links Qt Widgets, itself or through the targets it links, as CMakeLists.txt declares
them (lumo_library's LINKS, and every target_link_libraries).
"""
import pathlib
import re
import sys

# The tree to check: the repository this script is in, or the folder given as the one argument.
ROOT = pathlib.Path(sys.argv[1]).resolve() if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent

# The libraries as CMakeLists.txt declares them: lumo_library(NAME DIRS ... [EXCLUDE ...] LINKS ...).
KEYWORDS = {"DIRS", "EXCLUDE", "LINKS", "ZONE_TESTS", "SKIPPED_MIDNIGHT_TESTS", "NUMBER_LOCALE_TESTS"}
TOKEN = re.compile(r'"[^"]*"|[^\s()]+')


def declared_libraries(text: str):
    """The libraries in the order declared: (name, source folders, lumo_* links, other links)."""
    text = re.sub(r"#[^\n]*", "", text)
    libraries = []
    for block in re.finditer(r"^\s*lumo_library\((.*?)\)", text, re.S | re.M):
        tokens = TOKEN.findall(block.group(1))
        name, fields, key = tokens[0], {}, None
        for token in tokens[1:]:
            if token in KEYWORDS:
                key = token
                fields.setdefault(key, [])
            elif key:
                fields[key].append(token.strip('"'))
        folders = [d[len("src/"):] for d in fields.get("DIRS", []) if d.startswith("src/")]
        links = fields.get("LINKS", [])
        libraries.append((name, folders, [l for l in links if l.startswith("lumo_")],
                          [l for l in links if not l.startswith("lumo_")]))
    return libraries


def declared_links(text: str):
    """Every target's links as target_link_libraries gives them: {target: [links]}."""
    text = re.sub(r"#[^\n]*", "", text)
    links = {}
    for block in re.finditer(r"\btarget_link_libraries\((.*?)\)", text, re.S):
        tokens = [t.strip('"') for t in TOKEN.findall(block.group(1))]
        if tokens:
            links.setdefault(tokens[0], []).extend(
                t for t in tokens[1:] if t not in ("PUBLIC", "PRIVATE", "INTERFACE") and not t.startswith("$<"))
    return links


cmake = (ROOT / "CMakeLists.txt").read_text()
LIBRARIES = declared_libraries(cmake)
ORDER = [name for name, _, _, _ in LIBRARIES]
FOLDERS = {folder: name for name, folders, _, _ in LIBRARIES for folder in folders}
LINKS = {name: links for name, _, links, _ in LIBRARIES}
OTHER_LINKS = {name: other for name, _, _, other in LIBRARIES}

# The links themselves: each library links only libraries declared before it (the file lists
# them lowest first), so the graph has no cycle and no link points up.
link_problems = []
if not LIBRARIES:
    link_problems.append("CMakeLists.txt declares no lumo_library")
for name, links in LINKS.items():
    for link in links:
        if link not in LINKS:
            link_problems.append(f"{name} links {link}, which CMakeLists.txt does not declare as a library")
        elif ORDER.index(link) >= ORDER.index(name):
            link_problems.append(f"{name} links {link}, which is not declared before it (a link upwards)")


def library_of(relative: str):
    for folder in sorted(FOLDERS, key=len, reverse=True):
        if relative == folder or relative.startswith(folder + "/"):
            return FOLDERS[folder]
    return None


def reachable(library: str) -> set:
    seen, stack = set(), [library]
    while stack:
        current = stack.pop()
        if current not in seen:
            seen.add(current)
            stack.extend(LINKS.get(current, []))
    return seen


# The engines below the windows link no widget library: no target whose links reach Qt Widgets,
# directly or through another target, by lumo_library or by target_link_libraries.
WIDGETS = {"Qt6::Widgets", "Qt::Widgets"}
ALL_LINKS = {name: list(links) + list(OTHER_LINKS[name]) for name, links in LINKS.items()}
for target, links in declared_links(cmake).items():
    ALL_LINKS.setdefault(target, []).extend(links)


def links_widgets(target: str, seen=None) -> bool:
    seen = set() if seen is None else seen
    if target in WIDGETS:
        return True
    if target in seen:
        return False
    seen.add(target)
    return any(links_widgets(link, seen) for link in ALL_LINKS.get(target, []))


ENGINES = ["lumo_platform", "lumo_core", "lumo_preferences", "lumo_storage", "lumo_meters", "lumo_events",
           "lumo_maintenance"]
widget_problems = []
for engine in ENGINES:
    if engine not in ALL_LINKS:
        widget_problems.append(f"{engine} is not declared in CMakeLists.txt")
        continue
    for link in ALL_LINKS[engine]:
        if link in WIDGETS:
            widget_problems.append(f"{engine} links {link} in CMakeLists.txt")
        elif links_widgets(link):
            widget_problems.append(f"{engine} reaches the widget library {link}")

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
problems = []
for top in ("src", "tests"):
    for path in sorted((ROOT / top).rglob("*")):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        relative = path.relative_to(ROOT / top).as_posix()
        owner = library_of(relative)
        if owner is None:
            continue
        allowed = reachable(owner)
        for header in INCLUDE.findall(path.read_text(errors="replace")):
            target = library_of(header)
            if target is not None and target not in allowed:
                problems.append(f"{top}/{relative}: {owner} includes \"{header}\" of {target}, which it does not link")

problems.extend(link_problems)
problems.extend(widget_problems)
for problem in problems:
    print(problem)
print(f"include and link layering of {len(LIBRARIES)} libraries: {len(problems)} problem(s)")
sys.exit(1 if problems else 0)
