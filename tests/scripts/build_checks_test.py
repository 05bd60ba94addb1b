#!/usr/bin/env python3
"""The build's own checks, each run on a small tree or program made for the case: the include and
link layering (scripts/check-includes.py), the staleness of the function order
(scripts/check-function-order.py), the names and paths of the map (scripts/check-doc-names.py) and
the build's jobs that scripts/run asks for."""
import os
import pathlib
import subprocess
import sys
import tempfile
import textwrap
import unittest

SCRIPTS = pathlib.Path(__file__).resolve().parent.parent.parent / "scripts"

ENGINES = ["lumo_platform", "lumo_core", "lumo_preferences", "lumo_storage", "lumo_meters", "lumo_events",
           "lumo_maintenance"]


def run(*arguments):
    return subprocess.run([sys.executable, *map(str, arguments)], capture_output=True, text=True)


class IncludeLayering(unittest.TestCase):
    def layering(self, extra_cmake: str, maintenance_links: str = "lumo_storage"):
        """check-includes.py on a tree of the engines, one folder each, plus extra_cmake."""
        with tempfile.TemporaryDirectory() as root:
            root = pathlib.Path(root)
            blocks, before = [], []
            for engine in ENGINES:
                folder = engine[len("lumo_"):]
                (root / "src" / folder).mkdir(parents=True)
                links = maintenance_links if engine == "lumo_maintenance" else " ".join(before[-1:]) or "Qt6::Core"
                blocks.append(f"lumo_library({engine}\n  DIRS src/{folder}\n  LINKS {links})\n")
                before.append(engine)
            (root / "CMakeLists.txt").write_text(textwrap.dedent(extra_cmake) + "\n".join(blocks))
            return run(SCRIPTS / "check-includes.py", root)

    def test_each_way_a_widget_library_reaches_an_engine_is_found(self):
        cases = [
            # (what, CMake before the engines, lumo_maintenance's links, the problem told or None)
            ("no widgets anywhere", "", "lumo_storage", None),
            ("a library of widgets linked by no engine", "lumo_library(lumo_gui DIRS src/gui LINKS Qt6::Widgets)\n",
             "lumo_storage", None),
            ("a new library that links Qt6::Widgets", "lumo_library(lumo_gui DIRS src/gui LINKS Qt6::Widgets)\n",
             "lumo_storage lumo_gui", "lumo_maintenance reaches the widget library lumo_gui"),
            ("through another library",
             "lumo_library(lumo_gui DIRS src/gui LINKS Qt6::Widgets)\nlumo_library(lumo_mid DIRS src/mid LINKS lumo_gui)\n",
             "lumo_storage lumo_mid", "lumo_maintenance reaches the widget library lumo_mid"),
            ("by target_link_libraries",
             "add_library(plain STATIC x.cpp)\ntarget_link_libraries(plain PUBLIC Qt6::Widgets)\n",
             "lumo_storage plain", "lumo_maintenance reaches the widget library plain"),
            ("Qt6::Widgets itself", "", "lumo_storage Qt6::Widgets", "lumo_maintenance links Qt6::Widgets"),
        ]
        for what, cmake, links, problem in cases:
            with self.subTest(what):
                result = self.layering(cmake, links)
                if problem is None:
                    self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                else:
                    self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                    self.assertIn(problem, result.stdout)


def small_program(folder: tempfile.TemporaryDirectory, functions: int, rest: str) -> pathlib.Path:
    """A program of functions f0 to f<functions - 1> and `rest` (its main), built in `folder`."""
    folder = pathlib.Path(folder.name)
    source = folder / "program.c"
    source.write_text("".join(f"int f{i}(void) {{ return {i}; }}\n" for i in range(functions)) + rest)
    program = folder / "program"
    subprocess.run(["cc", "-O0", "-o", str(program), str(source)], check=True)
    return program


class FunctionOrderList(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.program = small_program(cls.folder, 100, "int main(void) { return f0(); }\n")

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def check(self, names):
        listing = pathlib.Path(self.folder.name) / "list.txt"
        listing.write_text("\n".join(names) + "\n")
        return run(SCRIPTS / "check-function-order.py", self.program, listing)

    def test_a_list_that_names_what_the_build_no_longer_has_fails_past_two_percent(self):
        present = [f"f{i}" for i in range(98)]
        cases = [
            ("every name defined", present + ["main"], 0),
            ("an optimiser's clone of a defined function", present + ["f97.isra.0", "f98.constprop.1", "f99.part.0"], 0),
            ("2 of 100 gone", present + [f"gone{i}" for i in range(2)], 0),
            ("3 of 101 gone", present + [f"gone{i}" for i in range(3)], 1),
            ("all gone", [f"gone{i}" for i in range(50)], 1),
        ]
        for what, names, code in cases:
            with self.subTest(what):
                result = self.check(names)
                self.assertEqual(result.returncode, code, result.stdout + result.stderr)
        self.assertIn("not in the build: gone0", self.check([f"gone{i}" for i in range(50)]).stdout)


class FunctionOrderCallees(unittest.TestCase):
    """The calls of the listed functions, read from the program's code: a function that a listed one
    has come to call since the list was made (neither listed nor seen called but not run then)."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.program = small_program(cls.folder, 400, "int start(void) { return " +
                                    " + ".join(f"f{i}()" for i in range(10)) + "; }\n"
                                    "int main(void) { return start(); }\n")
        # The start runs main, start and f10 to f399; f0 to f9 are what start calls.
        cls.listing = pathlib.Path(cls.folder.name) / "list.txt"
        cls.listing.write_text("\n".join(["main", "start"] + [f"f{i}" for i in range(10, 400)]) + "\n")

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def check(self, known):
        callees = pathlib.Path(self.folder.name) / "callees.txt"
        if known is None:
            callees.unlink(missing_ok=True)
        else:
            callees.write_text("".join(f"{name}\n" for name in known))
        return run(SCRIPTS / "check-function-order.py", self.program, self.listing, f"--callees={callees}")

    def test_functions_newly_called_by_the_listed_ones_fail_past_half_a_percent(self):
        cases = [
            ("every callee seen when the list was made", [f"f{i}" for i in range(10)], 0, None),
            ("1 new of a list of 392", [f"f{i}" for i in range(9)], 0, "called by a listed function, not in the list: f9"),
            ("2 new of a list of 392", [f"f{i}" for i in range(8)], 1, "called by a listed function, not in the list: f8"),
            ("no callees written with the list", None, 1, "10 functions newly called by its own"),
        ]
        for what, known, code, told in cases:
            with self.subTest(what):
                result = self.check(known)
                self.assertEqual(result.returncode, code, result.stdout + result.stderr)
                if told:
                    self.assertIn(told, result.stdout)

    def test_the_callees_written_with_the_list_are_those_its_functions_call(self):
        out = pathlib.Path(self.folder.name) / "written.txt"
        result = run(SCRIPTS / "check-function-order.py", "--write-callees", self.program, self.listing, out)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(out.read_text().split(), sorted(f"f{i}" for i in range(10)))
        self.assertEqual(self.check(out.read_text().split()).returncode, 0)


class ArchitectureNames(unittest.TestCase):
    SOURCE = {
        "src/ui/main/conData.h": """
            class MeterValuesListbox final : public Listbox {
            public:
                static QColor RowColour(int row); // { in a comment }
            };
            class conData final : public QWidget {
                const char* mText = "}";
                MeterValuesListbox* ListboxReadings;
            };
        """,
        "src/ui/main/conData.cpp": "void conData::Show() {}\n",
        "src/platform/FileLocks.h": "namespace lumo::platform::FileLocks {\nbool LockedByNoProcess();\n}\n",
    }

    def check(self, line):
        """check-doc-names.py on a small tree whose map holds `line`."""
        with tempfile.TemporaryDirectory() as root:
            root = pathlib.Path(root)
            for name, text in self.SOURCE.items():
                (root / name).parent.mkdir(parents=True, exist_ok=True)
                (root / name).write_text(textwrap.dedent(text))
            (root / "CMakeLists.txt").write_text("")
            (root / "docs").mkdir()
            (root / "docs" / "ARCHITECTURE.md").write_text("# Map\n\n" + line + "\n")
            return run(SCRIPTS / "check-doc-names.py", root)

    def test_a_name_or_path_the_tree_does_not_have_fails_with_its_line(self):
        cases = [
            # (the map's line, the problem told or None)
            ("`MeterValuesListbox::RowColour` paints the rows (src/ui/main/conData.h)", None),
            ("`conData::Show`, `conData::ListboxReadings` and `platform::FileLocks::LockedByNoProcess`", None),
            ("a file pair, src/platform/FileLocks, and a cut name, `…Rules`", None),
            ("`conData::RowColour`", "3: `conData::RowColour`: no RowColour of conData in the code"),
            ("`WindowMissing` shows it", "3: `WindowMissing`: no such name in the code"),
            ("in src/maintenance/DatabaseFiles.cpp", "3: src/maintenance/DatabaseFiles.cpp: no such file or folder"),
            ("beside SecretService.h", "3: SecretService.h: no such file"),
        ]
        for line, problem in cases:
            with self.subTest(line):
                result = self.check(line)
                if problem is None:
                    self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                else:
                    self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                    self.assertIn("docs/ARCHITECTURE.md:" + problem, result.stdout)


class RunScript(unittest.TestCase):
    """scripts/run in a tree of its own, with a cmake on the PATH that writes down what it is asked
    and a program that only ends."""

    def builds(self, environment):
        with tempfile.TemporaryDirectory() as root:
            root = pathlib.Path(root)
            (root / "scripts").mkdir()
            (root / "scripts" / "run").write_text((SCRIPTS / "run").read_text())
            (root / "scripts" / "install-deps").write_text("#!/usr/bin/env bash\n")
            (root / "build-release").mkdir()
            program = root / "build-release" / "vantrel-lumo"
            program.write_text("#!/usr/bin/env bash\nexit 0\n")
            program.chmod(0o755)
            stubs = root / "stubs"
            stubs.mkdir()
            cmake = stubs / "cmake"
            cmake.write_text(f'#!/usr/bin/env bash\necho "$*" >> "{root}/cmake.log"\n')
            cmake.chmod(0o755)
            env = {k: v for k, v in os.environ.items() if k != "LUMO_JOBS"}
            env.update(environment)
            env["PATH"] = f"{stubs}:{env.get('PATH', '')}"
            result = subprocess.run(["bash", str(root / "scripts" / "run")], env=env, capture_output=True,
                                    text=True)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            return [line for line in (root / "cmake.log").read_text().splitlines() if line.startswith("--build")]

    def test_the_build_takes_the_jobs_lumo_jobs_names_else_the_cores(self):
        cores = subprocess.run(["nproc"], capture_output=True, text=True).stdout.strip()
        # One job more than the cores: a count that the cores would never give by themselves.
        asked = str(int(cores) + 1)
        cases = [
            ("LUMO_JOBS", {"LUMO_JOBS": asked}, asked),
            ("no LUMO_JOBS", {}, cores),
        ]
        for what, environment, jobs in cases:
            with self.subTest(what):
                builds = self.builds(environment)
                self.assertEqual(len(builds), 1, builds)
                self.assertIn(f"--parallel {jobs} ", builds[0] + " ")


if __name__ == "__main__":
    unittest.main()
