"""The commands that README.md and docs/*.md give a reader: each runs as
written, or is left, by name, to the tests that run it already.

A command is a line of a fenced block of those pages (of every block, as
the README says), its comment aside. COMMANDS holds each as written, with
what becomes of it: a command that the pages give and COMMANDS does not
hold fails the test, and so does one that COMMANDS holds and the pages no
longer give. In the text around the blocks, a Python command is spelled as
the blocks spell the command of its module, and `make TARGET` names a
target of the Makefile. The pages drawn from a results file are left out of
that: their commands are the record of the run that made them, and the
render command holds them to what the renderer writes.

The commands run as a reader types them at the checkout's root, in a clean
shell (env -i PATH=/usr/bin:/bin HOME=$HOME) with a python3 first on its
PATH that has none of Debian's packages, matplotlib among them, as a
reader's own may be; each line in a shell of its own, a block's lines one
after another, the blocks side by side. The root they run at is a view of
the checkout: its files themselves, but docs/ a copy, and build/ a view of
the tests' build, wherever that lies, whose parts that the commands write
are the view's own (the benchmark's results and world, the worlds made by
hand, CTest's logs). So the checkout and the build are left as they were
found, a reader's own worlds and results too. The renderer writes beside
its input, into the copy, which must then hold the published pages byte
for byte: a published page is what the renderer draws from its results
file. The commands carry the marks of this test's world, so that whatever
one leaves ends with it.
"""

import glob
import os
import re
import shlex
import shutil
import tempfile
import time
import unittest
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass

from wineworld.current import world
from wineworld import kind as kinds
from wineworld import templates
from wineworld import world as worlds
from wineworld.checkout import ROOT
from wineworld.processes import DONE, end_process, output_of, poll, start_alone
from wineworld.registry import MODULE, World

# CTest runs the module as one test, docs.commands, in a world of its own:
# some of the commands start worlds, which start inside it and end with it.
ctest_name = "docs.commands"
ctest_split = MODULE
ctest_world = World()
ctest_seconds = 25


@dataclass(frozen=True)
class Run:
    """Run as written: it ends with 0, its output holds each of `says`, and
    each of `checks`, check(view, ran), finds nothing wrong."""
    says: tuple = ()
    checks: tuple = ()


@dataclass(frozen=True)
class Left:
    """Not run here, for the reason `why`: the CTest tests whose names match
    `tests` (a regular expression) run it, or none does."""
    why: str
    tests: str = None


@dataclass(frozen=True)
class Ran:
    command: str
    status: int     # None: ended once it overran COMMAND_WAIT_S
    output: str
    started: float  # time.time() as it started
    seconds: float


def each_default_said(view, ran):
    """Every option of an argparse help, --help aside, says its default."""
    options = re.findall(r"^  (-.*(?:\n {4,}\S.*)*)", ran.output, re.MULTILINE)
    told = [option for option in options if not option.startswith("-h")]
    if not told:
        return ["it lists no option"]
    return [f"no default in: {' '.join(option.split())}" for option in told
            if "(default: " not in option]


def written_into_the_view(view, ran):
    """The files the command says it wrote lie in the view's own parts,
    and it wrote them: the renderer's ("rendered to A and B") and the
    benchmark's results ("results written to A")."""
    written = [path for line in re.findall(r"^(?:rendered to|results written to) (.*)$",
                                           ran.output, re.MULTILINE)
               for path in line.split(" and ")]
    if not written:
        return ["it names no file it wrote"]
    own = tuple(os.path.join(view, part) + os.sep for part in ("docs", os.path.join("build", "bench")))
    return [f"{path}: not written into the view's own parts, or not by this command"
            for path in written if not path.startswith(own) or not os.path.isfile(path)
            or os.path.getmtime(path) < ran.started]


def tests_ran(view, ran):
    """unittest's or GoogleTest's last word is of one test or more."""
    ran_some = re.search(r"^(Ran|\[  PASSED  \]) [1-9]\d* tests?\b", ran.output, re.MULTILINE)
    return [] if ran_some else ["it ran no test"]


def its_make_command_recorded(view, ran):
    """The results the run wrote give the make command that ran them as
    the one typed: make handed the script the settings typed."""
    return [] if f"`{ran.command}`" in ran.output else ["its results give another make command"]


def world_state(view, ran):
    """The world folder a start or stop command names, its last word."""
    return os.path.join(view, shlex.split(ran.command)[-1])


def world_runs(view, ran):
    return [] if worlds.marked(world_state(view, ran)) else ["no process of its world runs"]


def world_ended(view, ran):
    left = worlds.marked(world_state(view, ran))
    return [f"its world's processes still run: {left}"] if left else []


HAND_TEST_CTEST = ("its fixture's cleanup, wine.cleanup, ends whatever any world in build/worlds "
                   "holds, the worlds of the tests beside this one too; the one-test command above "
                   "runs the same test as CTest does")
PLACED_MAKE_RUN = ("make run until Ctrl-C, its local time placed 20 s before a quarter: the terminal "
                   "tests of its status and chime lines run it placed so")
# Each command the pages give, as written there, its comment aside.
COMMANDS = {
    "make run": Left("it runs until Ctrl-C: the terminal tests run it on a pseudo-terminal and "
                     "through a pipe, and end it", r"^terminal\.make_run\."),
    "make test": Left("it is the whole suite, this test among its tests"),
    "make dist": Left("it writes dist/ in the checkout: dist.make runs its recipe into the build, "
                      "and the dist tests test what it writes", r"^dist\.make$"),
    "s=$(( (880 - $(date -u +%s) % 900 + 900) % 900 ))": Left(
        "it sets s for the line after it, " + PLACED_MAKE_RUN, r"^terminal\.make_run\.status_and_chime\."),
    "TZ=$(printf 'UTC-0:%02d:%02d' $((s / 60)) $((s % 60))) make run": Left(
        PLACED_MAKE_RUN, r"^terminal\.make_run\.status_and_chime\."),
    "python3 -m wineworld test tests.e2e.test_sound "
    "Sound.test_test_sound_makes_one_async_call_and_the_file_plays": Run(("\nOK\n",), (tests_ran,)),
    "python3 -m wineworld test tests.e2e.test_program Startup": Run(("\nOK\n",), (tests_ran,)),
    "python3 -m wineworld test build/windows/tests/unit/clock_tests_windows.exe "
    "--gtest_filter='Midnight*'": Run((), (tests_ran,)),
    r"ctest --test-dir build -R '^e2e\.test_program\.Startup$' --output-on-failure": Left(
        HAND_TEST_CTEST, r"^e2e\.test_program\.Startup$"),
    r"ctest --test-dir build -R '^native\.' -j 8 --output-on-failure": Run(("100% tests passed",)),
    "python3 -m wineworld start build/worlds/mine": Run(("Wine ready",), (world_runs,)),
    "python3 -m wineworld stop build/worlds/mine": Run((), (world_ended,)),
    "python3 -m scripts.lint": Run(("C++ files formatted", "Python files: none")),
    "make bench-program SECONDS=4 ROUNDS=2 LAG_STARTS=1 START_UPS=1": Run(
        (), (written_into_the_view, its_make_command_recorded)),
    "/usr/bin/python3 -m bench.program_bench --help": Run((), (each_default_said,)),
    "/usr/bin/python3 -m bench.render docs/benchmark-results.json": Run((), (written_into_the_view,)),
    "/usr/bin/python3 -m bench.compare docs/benchmark-results.json "
    "docs/benchmark-results-pieces.json": Run(("second / first",)),
}

PAGES = ("README.md", os.path.join("docs", "*.md"))
# A Python command, its module's or its script's: the assignments before
# it, the interpreter, and the module (or the script, a path).
PYTHON_COMMAND = re.compile(r"^((?:\w+=\S*\s+)*)(python3|/usr/bin/python3)\s+(?:-m\s+([\w.]+)|(\S+)\.py\b)")
MAKE_COMMAND = re.compile(r"(?:^|\s)make\s+([a-z][\w-]*)")
MAKE_RULE = re.compile(r"^([\w-]+(?:[ \t]+[\w-]+)*)[ \t]*:(?!=)", re.MULTILINE)
CTEST_NAME = re.compile(r"^\s*Test\s+#\d+: (\S+)$", re.MULTILINE)
# The parts of the build that the commands write, which the view holds of its own.
OWN_BUILD_PARTS = ("bench", "worlds", "Testing")
# A Python with none of Debian's packages, as a reader's own may be.
FOREIGN_PYTHON = '#!/bin/sh\nexec /usr/bin/python3 -S "$@"\n'
# The longest, the short benchmark, takes some thirty seconds; a loaded
# host, a few times that.
COMMAND_WAIT_S = 300
END_GRACE_S = 10
CTEST_WAIT_S = 60


def pages():
    """The pages, by their paths from the checkout's root."""
    return sorted(os.path.relpath(path, ROOT) for pattern in PAGES
                  for path in glob.glob(os.path.join(glob.escape(ROOT), pattern)))


def read(page):
    with open(os.path.join(ROOT, page)) as f:
        return f.read()


def blocks(text):
    """The commands of each fenced block, in order: its lines but empty
    ones and comments, each without its trailing comment."""
    found, inside = [], False
    for line in text.splitlines():
        if line.startswith("```"):
            inside = not inside
            if inside:
                found.append([])
            continue
        command = re.sub(r"\s+#\s.*$", "", line).strip()
        if inside and command and not command.startswith("#"):
            found[-1].append(command)
    return found


def inline_commands(text):
    """The code spans of the text around the blocks."""
    outside = re.sub(r"^```.*?^```$", "", text, flags=re.MULTILINE | re.DOTALL)
    return re.findall(r"`([^`\n]+)`", outside)


def drawn_from_results(page):
    return os.path.isfile(os.path.join(ROOT, os.path.splitext(page)[0] + ".json"))


def python_spelling(command):
    """(module, its command's spelling up to the module), or None for no
    Python command: `python3 bench/render.py` spells bench.render's."""
    found = PYTHON_COMMAND.match(command)
    if found is None:
        return None
    assignments, interpreter, module, script = found.groups()
    form = f"-m {module}" if module else f"{script}.py"
    return module or script.replace("/", "."), " ".join([*assignments.split(), interpreter, form])


def make_targets():
    return {target for heads in MAKE_RULE.findall(read("Makefile")) for target in heads.split()}


def ctest_names(build):
    status, listing = output_of(["ctest", "--test-dir", build, "-N"], timeout=CTEST_WAIT_S)
    if status != 0:
        raise AssertionError(f"ctest -N in {build} ended with {status}:\n{listing}")
    return CTEST_NAME.findall(listing)


def make_view(folder, build):
    """A view of the checkout in folder (see the module's docstring)."""
    for name in os.listdir(ROOT):
        if name not in ("build", "docs"):
            os.symlink(os.path.join(ROOT, name), os.path.join(folder, name))
    shutil.copytree(os.path.join(ROOT, "docs"), os.path.join(folder, "docs"))
    view_build = os.path.join(folder, "build")
    os.mkdir(view_build)
    for name in os.listdir(build):
        if name not in OWN_BUILD_PARTS:
            os.symlink(os.path.join(build, name), os.path.join(view_build, name))
    os.makedirs(os.path.join(view_build, os.path.dirname(templates.FOLDER)))
    os.symlink(os.path.join(build, templates.FOLDER), os.path.join(view_build, templates.FOLDER))


def clean_shell(bin_folder):
    """A clean shell's environment, a foreign python3 first on its PATH,
    with this test's world's marks, and the kind of Wine when the suite's
    is forced."""
    with open(os.path.join(bin_folder, "python3"), "w") as f:
        f.write(FOREIGN_PYTHON)
    os.chmod(os.path.join(bin_folder, "python3"), 0o755)
    marks = {name: os.environ[name] for name in (worlds.MARK, worlds.WITHIN, kinds.FORCE_VARIABLE)
             if name in os.environ}
    return {"PATH": os.pathsep.join([bin_folder, "/usr/bin", "/bin"]), "HOME": os.environ["HOME"],
            **marks}


def run_as_written(command, view, env):
    """Runs the command in a shell of its own at the view's root, its
    output to a file, so that nothing it leaves holds a pipe of ours."""
    with tempfile.TemporaryFile() as output:
        started, clock = time.time(), time.monotonic()
        proc = start_alone(["bash", "-c", command], env=env, cwd=view, stdout=output, stderr=output)
        status = proc.returncode if poll(lambda: proc.poll() is not None,
                                         COMMAND_WAIT_S) == DONE else None
        if status is None:
            end_process(proc, grace=END_GRACE_S)
        output.seek(0)
        return Ran(command, status, output.read().decode(errors="replace"), started,
                   time.monotonic() - clock)


def problems(view, ran):
    """What is wrong with a command's run, by its entry in COMMANDS."""
    if ran.status is None:
        return [f"it had not ended after {COMMAND_WAIT_S} s"]
    entry = COMMANDS[ran.command]
    found = [] if ran.status == 0 else [f"it ended with {ran.status}"]
    found += [f"its output does not say {said!r}" for said in entry.says if said not in ran.output]
    return found + [problem for check in entry.checks for problem in check(view, ran)]


def differing_files(published, copy):
    """The files of the copy of a folder that differ from the published
    ones, or that it alone holds, or lacks."""
    def files(folder):
        return {os.path.relpath(os.path.join(top, name), folder)
                for top, _, names in os.walk(folder) for name in names}

    def same(name):
        with open(os.path.join(published, name), "rb") as a, open(os.path.join(copy, name), "rb") as b:
            return a.read() == b.read()

    ours, theirs = files(copy), files(published)
    return sorted((ours ^ theirs) | {name for name in ours & theirs if not same(name)})


class DocumentedCommands(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pages = {page: read(page) for page in pages()}
        folder = tempfile.mkdtemp(prefix="pendrillo-docs-")
        cls.addClassCleanup(shutil.rmtree, folder)
        cls.addClassCleanup(worlds.stop_all, folder)
        cls.root, cls.bin = os.path.join(folder, "root"), os.path.join(folder, "bin")
        os.mkdir(cls.root)
        os.mkdir(cls.bin)
        make_view(cls.root, world().build)

    def test_every_command_the_pages_give_is_run_or_left_to_tests_that_are_there(self):
        given = [command for text in self.pages.values() for block in blocks(text)
                 for command in block]
        self.assertEqual(sorted(set(given)), sorted(COMMANDS),
                         "the pages' commands are not those this test runs or leaves")
        # In the view: even a listing rewrites CTest's log in its build.
        names = ctest_names(os.path.join(self.root, "build"))
        for command, entry in COMMANDS.items():
            if isinstance(entry, Left) and entry.tests:
                with self.subTest(command):
                    self.assertTrue([n for n in names if re.search(entry.tests, n)],
                                    f"no CTest test matches {entry.tests}")

    def test_each_python_command_has_one_spelling_and_each_make_command_a_target(self):
        fenced = [command for text in self.pages.values() for block in blocks(text)
                  for command in block]
        inline = [command for page, text in self.pages.items() if not drawn_from_results(page)
                  for command in inline_commands(text)]
        spellings = {}
        for command in fenced:
            module_spelling = python_spelling(command)
            if module_spelling:
                spellings.setdefault(module_spelling[0], set()).add(module_spelling[1])
        for module, spelt in spellings.items():
            self.assertEqual(len(spelt), 1, f"{module} is run in the blocks as {sorted(spelt)}")
        targets = make_targets()
        self.assertIn("bench-program", targets)  # the rules are read
        for command in fenced + inline:
            with self.subTest(command):
                module_spelling = python_spelling(command)
                if module_spelling:
                    module, spelt = module_spelling
                    self.assertEqual({spelt}, spellings.get(module),
                                     f"spelt otherwise than the blocks' command of {module}")
                for target in MAKE_COMMAND.findall(command):
                    self.assertIn(target, targets, "the Makefile has no such target")

    def test_each_quick_one_runs_as_written_and_leaves_the_published_pages_as_the_renderer_draws_them(self):
        root = self.root
        env = clean_shell(self.bin)

        def run_block(block):
            """Each command run, and what is wrong with it, looked at before the next runs."""
            return [(ran, problems(root, ran)) for ran in (
                run_as_written(command, root, env) for command in block
                if isinstance(COMMANDS.get(command), Run))]

        runnable = [block for text in self.pages.values() for block in blocks(text)]
        with ThreadPoolExecutor(max_workers=len(runnable)) as pool:
            runs = [ran for block_runs in pool.map(run_block, runnable) for ran in block_runs]
        for command, entry in COMMANDS.items():
            if isinstance(entry, Left):
                print(f"left: {command}: {entry.why}", flush=True)
        for ran, found in runs:
            print(f"ran in {ran.seconds:.1f} s: {ran.command}", flush=True)
            with self.subTest(ran.command):
                self.assertEqual(found, [], f"as written, from the checkout's root in a clean "
                                 f"shell:\n{ran.output[-6000:]}")
        self.assertEqual(differing_files(os.path.join(ROOT, "docs"), os.path.join(root, "docs")), [],
                         "the published pages are not what the commands above wrote of them")


if __name__ == "__main__":
    unittest.main()
