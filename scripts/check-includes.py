#!/usr/bin/env python3
"""Fails when a library includes a header of a library it does not link.

Each source file belongs to the library of its folder; its quoted includes ("core/...") must name
folders of that library or of a library below it in the link order of CMakeLists.txt.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent

# Library of each source folder (longest prefix wins) and what each library may include.
FOLDERS = {
    "platform/gui": "lumo_platform_gui",
    "platform": "lumo_platform",
    "core": "lumo_core",
    "app/preferences": "lumo_preferences",
    "storage": "lumo_storage",
    "meters": "lumo_meters",
    "readings": "lumo_meters",
    "protocol": "lumo_meters",
    "ztower": "lumo_meters",
    "events": "lumo_events",
    "app": "lumo_app",
    "maintenance": "lumo_maintenance",
    "ui/tools": "lumo_ui_tools",
    "ui/controls": "lumo_ui_controls",
    "ui/meterinfo": "lumo_ui_meterinfo",
    "ui/eventmanager": "lumo_ui_eventmanager",
    "cloud": "lumo_cloud",
    "ui/main": "lumo_ui_main",
    "program": "lumo_program",
}
LINKS = {
    "lumo_platform": [],
    "lumo_core": ["lumo_platform"],
    "lumo_preferences": ["lumo_core"],
    "lumo_storage": ["lumo_core", "lumo_preferences"],
    "lumo_meters": ["lumo_storage"],
    "lumo_platform_gui": ["lumo_platform"],
    "lumo_app": ["lumo_meters", "lumo_preferences", "lumo_platform_gui"],
    "lumo_maintenance": ["lumo_storage"],
    "lumo_ui_tools": ["lumo_events", "lumo_maintenance", "lumo_app", "lumo_ui_controls"],
    "lumo_ui_controls": ["lumo_app"],
    "lumo_ui_meterinfo": ["lumo_ui_controls", "lumo_maintenance"],
    "lumo_events": ["lumo_meters"],
    "lumo_ui_eventmanager": ["lumo_events", "lumo_app", "lumo_ui_controls"],
    "lumo_cloud": ["lumo_ui_controls", "lumo_app"],
    "lumo_ui_main": ["lumo_ui_controls", "lumo_app"],
    "lumo_program": ["lumo_cloud", "lumo_ui_main", "lumo_ui_meterinfo", "lumo_ui_controls", "lumo_ui_tools", "lumo_ui_eventmanager", "lumo_events", "lumo_maintenance", "lumo_app"],
}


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


# The engines below the windows link no widget library, neither through the libraries they link
# nor Qt Widgets itself in CMakeLists.txt.
WIDGET_LIBRARIES = {"lumo_platform_gui", "lumo_app", "lumo_ui_controls", "lumo_ui_tools", "lumo_ui_meterinfo",
                    "lumo_ui_eventmanager", "lumo_ui_main", "lumo_cloud", "lumo_program"}
ENGINES = ["lumo_platform", "lumo_core", "lumo_preferences", "lumo_storage", "lumo_meters", "lumo_events",
           "lumo_maintenance"]
widget_problems = []
for engine in ENGINES:
    for widgets in sorted(reachable(engine) & WIDGET_LIBRARIES):
        widget_problems.append(f"{engine} reaches the widget library {widgets}")
cmake = (ROOT / "CMakeLists.txt").read_text()
for engine in ENGINES:
    declared = re.search(r"lumo_library\(" + engine + r"\b(.*?)\)\s*$", cmake, re.S | re.M)
    if declared and "Qt6::Widgets" in declared.group(1):
        widget_problems.append(f"{engine} links Qt6::Widgets in CMakeLists.txt")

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

problems.extend(widget_problems)
for problem in problems:
    print(problem)
print(f"include layering: {len(problems)} problem(s)")
sys.exit(1 if problems else 0)
