"""scripts/stub-properties, which writes the type stub's field attributes from what the program
tests/cpp/stub_properties prints of the field tables. The meson test `stub` runs it on the real
stub with the built program; here a stand-in program prints a small table, so that each rule of
the script is seen apart."""
import subprocess
import sys
from pathlib import Path

import pytest

SCRIPT = Path(__file__).resolve().parents[1] / "scripts" / "stub-properties"

# Each line: class, attribute, type read, type set, as the program prints them.
FIELDS = """\
Pool\tname\tstr\tstr
Pool\tmonitor\tstr\tstr
Pool\tratio\tint\tSupportsIndex
Pool\tprofiles\tlist[Profile]\tSequence[Profile]
Profile\tcontext\tstr | None\tstr | None
"""

# `name` is served by hand; Profile is no export, so the stub names it _Profile.
STUB = """\
__all__ = ["Pool"]

class Pool:
    def __new__(cls, input: str) -> Pool: ...
    @property
    def name(self) -> LtmPath: ...
    @name.setter
    def name(self, value: LtmPath) -> None: ...
    # BEGIN field attributes of Pool
    monitor: str
    # END field attributes of Pool
    def to_json(self) -> str: ...

class _Profile:
    def __new__(cls) -> _Profile: ...
    # BEGIN field attributes of _Profile
    # END field attributes of _Profile
"""

WRITTEN = STUB.replace("""    monitor: str
""", """    monitor: str
    @property
    def ratio(self) -> int: ...
    @ratio.setter
    def ratio(self, value: SupportsIndex) -> None: ...
    @property
    def profiles(self) -> list[_Profile]: ...
    @profiles.setter
    def profiles(self, value: Sequence[_Profile]) -> None: ...
""").replace("""    # BEGIN field attributes of _Profile
""", """    # BEGIN field attributes of _Profile
    context: str | None
""")


def run(tmp_path, stub_text, *options, fields=FIELDS):
    (tmp_path / "fields.txt").write_text(fields)
    program = tmp_path / "program"
    program.write_text(f"#!/bin/sh\ncat '{tmp_path / 'fields.txt'}'\n")
    program.chmod(0o755)
    stub = tmp_path / "stub.pyi"
    stub.write_text(stub_text)
    result = subprocess.run([sys.executable, str(SCRIPT), "--program", str(program), "--stub", str(stub),
                             *options], capture_output=True, text=True, timeout=60)
    return result, stub.read_text()


def test_check_fails_until_the_script_writes_the_blocks(tmp_path):
    result, text = run(tmp_path, STUB, "--check")
    assert result.returncode == 1 and text == STUB
    assert "+    def ratio(self) -> int: ..." in result.stdout
    assert "differs from the field tables: run scripts/stub-properties" in result.stderr

    result, text = run(tmp_path, STUB)
    assert result.returncode == 0, result.stderr
    assert text == WRITTEN

    result, text = run(tmp_path, WRITTEN, "--check")
    assert (result.returncode, result.stdout, text) == (0, "", WRITTEN)


# A stub the script cannot fill, and what it says; the stub is left as it was.
BROKEN = [
    pytest.param(STUB.replace("    # BEGIN field attributes of _Profile\n    # END field attributes of _Profile\n", ""),
                 "no block for the field attributes of _Profile", id="class-without-block"),
    pytest.param(STUB + "    # BEGIN field attributes of Pool\n    # END field attributes of Pool\n",
                 "is not in the class Pool", id="block-in-another-class"),
    pytest.param(STUB.replace("    # END field attributes of Pool\n", ""),
                 "has no line '    # END field attributes of Pool'", id="block-without-end"),
    pytest.param(STUB + "\nclass Extra:\n    # BEGIN field attributes of Extra\n    # END field attributes of Extra\n    x: int\n",
                 "names no class of the field tables", id="block-of-no-table"),
]


@pytest.mark.parametrize("stub_text,message", BROKEN)
def test_a_stub_without_its_blocks_is_refused(tmp_path, stub_text, message):
    result, text = run(tmp_path, stub_text)
    assert result.returncode == 1
    assert message in result.stderr
    assert text == stub_text
