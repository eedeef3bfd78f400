"""The checks that keep the tree in the house's style and free of the common
faults, and the formatter behind the first:

    python3 -m scripts.lint [COMMAND]     (from the checkout's root)

    (none)          both checks below, one after the other
    format          rewrites every C++ file as .clang-format says (make format)
    check-format    fails on any C++ file the formatter would change,
                    with its name and the formatter's diff (lint.format)
    check-python    fails on pyflakes' findings in any Python file:
                    unused imports, undefined names, names redefined
                    without use (lint.python)

Each looks at the files git tracks in this checkout. The tools are Debian 12's
by name: another clang-format lays some lines out otherwise, and pyflakes3 runs
on Debian's Python, where it is installed, whatever Python runs this.
"""
import difflib
import os
import subprocess
import sys

CHECKOUT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CLANG_FORMAT = "clang-format-14"
PYFLAKES = "/usr/bin/pyflakes3"
CPP_FILES = ("*.cpp", "*.h")
PYTHON_FILES = ("*.py",)


def tracked(patterns):
    listing = subprocess.run(["git", "ls-files", "-z", "--", *patterns], cwd=CHECKOUT,
                             check=True, capture_output=True, text=True).stdout
    return [name for name in listing.split("\0") if name]


def formatted(name):
    return subprocess.run([CLANG_FORMAT, "--style=file", name], cwd=CHECKOUT, check=True,
                          capture_output=True, text=True).stdout


def format_diff(name):
    """The formatter's changes to the file, as a unified diff; empty when none."""
    with open(os.path.join(CHECKOUT, name)) as f:
        text = f.read()
    return "".join(difflib.unified_diff(text.splitlines(keepends=True),
                                        formatted(name).splitlines(keepends=True),
                                        f"{name} (as it is)", f"{name} (formatted)"))


def format_cpp():
    subprocess.run([CLANG_FORMAT, "--style=file", "-i", *tracked(CPP_FILES)], cwd=CHECKOUT,
                   check=True)
    return 0


def check_format():
    names = tracked(CPP_FILES)
    misformatted = 0
    for name in names:
        diff = format_diff(name)
        if diff:
            misformatted += 1
            print(f"{name}: not as the formatter writes it (make format rewrites it):\n{diff}")
    print(f"{len(names) - misformatted} of {len(names)} C++ files formatted")
    return 1 if misformatted else 0


def check_python():
    names = tracked(PYTHON_FILES)
    findings = subprocess.run([PYFLAKES, *names], cwd=CHECKOUT).returncode
    print(f"pyflakes3 over {len(names)} Python files: {'findings above' if findings else 'none'}")
    return 1 if findings else 0


def check_both():
    """Both checks, the second run whatever the first found."""
    findings = [check_format(), check_python()]
    return 1 if any(findings) else 0


COMMANDS = {"format": format_cpp, "check-format": check_format, "check-python": check_python}

if __name__ == "__main__":
    if len(sys.argv) > 2 or sys.argv[1:] and sys.argv[1] not in COMMANDS:
        sys.exit(f"usage: python3 -m scripts.lint [{'|'.join(COMMANDS)}]")
    sys.exit(COMMANDS[sys.argv[1]]() if sys.argv[1:] else check_both())
