"""Every Python example of README.md runs, in order, each in a fresh namespace, and every output
shown after a print() call (an inline comment, or the comment lines right below it) is what that
call prints. Every block of shell commands (```sh) runs as typed, with bash from the top of a copy
of the source tree, where a small program app.py stands for the reader's own."""
import importlib.util
import io
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[1]
README = ROOT / "README.md"
BLOCKS = re.findall(r"^```python\n(.*?)^```$", README.read_text(), flags=re.S | re.M)
SHELL_BLOCKS = re.findall(r"^```sh\n(.*?)^```$", README.read_text(), flags=re.S | re.M)

# The reader's program that the commands check: attributes of the field tables and by hand, a list,
# a method with a default argument.
APP = """from quilvarn import LTM, LtmPath, Pool

pool = Pool("ltm pool /Prod/web_pool { }")
pool.min_active_members = 2
name: LtmPath = pool.name
full_path: str = pool.get_full_path("Common")
pools: list[Pool] = LTM("").pools
"""

# What a copy of the tree leaves out, at its top: the build trees, the environment and the history.
NOT_COPIED = {"build", ".venv", ".git"}
# What the test runs may set for the interpreter running them (the sanitized runs preload ASan and
# import the module from their tree), which a reader's shell does not hold.
NOT_INHERITED = {"LD_PRELOAD", "PYTHONPATH", "PYTHONMALLOC", "MYPYPATH"}


def shown_outputs(source):
    """Line number of each print() call that shows its output -> the output shown."""
    lines = source.splitlines()
    shown = {}
    for number, line in enumerate(lines, start=1):
        if not line.startswith("print("):
            continue
        inline = re.search(r"\)\s+# (.*)$", line)
        if inline:
            shown[number] = inline.group(1) + "\n"
            continue
        below = []
        for following in lines[number:]:
            if not following.startswith("#"):
                break
            below.append(following[2:] + "\n")
        if below:
            shown[number] = "".join(below)
    return shown


def test_examples_show_every_class():
    import quilvarn
    shown = "".join(BLOCKS)
    assert BLOCKS
    assert [name for name in quilvarn.__all__ if not re.search(rf"\b{name}\(", shown)] == []


def test_the_readme_names_every_kind_of_object():
    """Where the README says what the module models, it counts and names each kind the LTM holds a
    list of: a new kind is written there too."""
    from quilvarn import LTM
    lists = list(LTM("").to_dict())
    text = README.read_text()
    counted = ["no", "one", "two", "three", "four", "five", "six", "seven"][len(lists)]
    assert f"It models {counted} kinds of objects" in text
    assert [key for key in lists if f".{key}" not in text] == []


@pytest.mark.parametrize("index", range(len(BLOCKS)))
def test_example_runs_and_prints_what_it_shows(index):
    source = BLOCKS[index]
    printed = {}

    def recording_print(*args, **kwargs):
        out = io.StringIO()
        print(*args, file=out, **{k: v for k, v in kwargs.items() if k != "file"})
        printed[sys._getframe(1).f_lineno] = out.getvalue()

    namespace = {"__name__": f"readme_example_{index}", "print": recording_print}
    exec(compile(source, f"README.md example {index + 1}", "exec"), namespace)
    for line, output in shown_outputs(source).items():
        assert printed.get(line) == output, f"README.md example {index + 1}, line {line}"


def test_the_set_up_commands_are_among_those_run():
    run = "".join(SHELL_BLOCKS)
    assert ".venv/bin/pip install --no-build-isolation ." in run and " -m mypy app.py" in run


@pytest.mark.parametrize("index", range(len(SHELL_BLOCKS)))
def test_shell_commands_run_as_typed(index, tmp_path):
    commands = SHELL_BLOCKS[index]
    if "mypy" in commands and importlib.util.find_spec("mypy") is None:
        pytest.skip("mypy is not installed: Debian's python3-mypy (scripts/install-deps test)")
    tree = tmp_path / "quilvarn"
    shutil.copytree(ROOT, tree, symlinks=True,
                    ignore=lambda folder, names: NOT_COPIED & set(names) if Path(folder) == ROOT else ())
    (tree / "app.py").write_text(APP)
    env = {name: value for name, value in os.environ.items() if name not in NOT_INHERITED}
    result = subprocess.run(["bash", "-e", "-c", commands], cwd=tree, env=env, capture_output=True, text=True,
                            timeout=900)
    assert result.returncode == 0, f"README.md shell block {index + 1}:\n{result.stdout}{result.stderr}"
