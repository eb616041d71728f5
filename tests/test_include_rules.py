"""The one-way rule between the parts of the C++ tree, read from their #include lines.

Each part is a folder and a library of its own (runtime/meson.build, brelmark/meson.build,
src/meson.build, tests/cpp/oracles/meson.build, where each oracle is a library and a part of its
own, and tests/cpp/helpers/meson.build, the test helpers); a part may include only itself and the
parts it builds on. The runtime lies beneath every
other part and includes none. brelmark is two parts on it, the second built on the first: the
object paths and the service table (brelmark_paths, with their two public headers) and the
grammars (brelmark). Outside src/formats/, a format is seen through its face (formats/<format>/<format>.hpp)
and the shapes all formats share (formats/format.hpp); the rest of a format's folder is its own,
which only the C++ tests (tests/cpp/) may also include.
"""
import re
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[1]

# The part of a file: the longest of these folders (from the top of the tree) it lies in.
PARTS = {
    "runtime/": "runtime",
    "runtime/tests/": "runtime_tests",
    "brelmark/include/brelmark/path.": "brelmark_paths",
    "brelmark/include/brelmark/services.": "brelmark_paths",
    "brelmark/src/paths/": "brelmark_paths",
    # The grammars: src/grammar/ and the rest of include/brelmark/.
    "brelmark/": "brelmark",
    "brelmark/tests/": "brelmark_tests",
    "src/record/": "record",
    "src/formats/": "formats",
    "src/ltm/": "ltm",
    "src/py/": "py",
    "src/py_records/": "py_records",
    "src/classes/": "classes",
    "tests/cpp/oracles/": "oracles",
    "tests/cpp/oracles/path_oracle.": "path_oracle",
    "tests/cpp/oracles/ltm_path_oracle.": "ltm_path_oracle",
    "tests/cpp/helpers/": "helpers",
}

# What each part may include besides its own files. "Python" is <Python.h>; every other header
# from outside the tree may be included anywhere.
MAY_INCLUDE = {
    "runtime": set(),
    "runtime_tests": {"runtime"},
    "brelmark_paths": {"runtime"},
    "brelmark": {"brelmark_paths", "runtime"},
    "record": {"runtime"},
    "formats": {"record", "runtime"},
    "ltm": {"record", "brelmark", "brelmark_paths", "runtime"},
    "py": {"Python"},
    "py_records": {"py", "record", "formats", "runtime", "Python"},
    "classes": {"py", "py_records", "ltm", "formats", "record", "brelmark", "brelmark_paths", "runtime", "Python"},
    # Test only: the value trees that the tests and benchmarks check the record writers against.
    "oracles": {"formats", "record", "runtime"},
    # Test only: the object-path pattern compiled by RE2, and the model's path accessors worked out
    # from it; brelmark's own tests check the matcher against the first.
    "path_oracle": {"brelmark_paths", "runtime"},
    "ltm_path_oracle": {"path_oracle", "ltm", "record", "brelmark", "brelmark_paths", "runtime"},
    # Test only: the failing allocator of the out-of-memory suites, which builds on no part.
    "helpers": set(),
    "brelmark_tests": {"brelmark", "brelmark_paths", "runtime", "path_oracle", "helpers"},
}

CHECKED = ("runtime", "brelmark", "src", "tests/cpp/oracles", "tests/cpp/helpers")
SOURCE_SUFFIXES = {".cpp", ".hpp", ".h", ".inc"}
# The folders of brelmark/src/, which brelmark's tests have as an include directory.
BRELMARK_SOURCE_FOLDERS = ("grammar/", "paths/")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def part_of(path):
    """The part of a path from the top of the tree, or None."""
    prefixes = [p for p in PARTS if path.startswith(p)]
    return PARTS[max(prefixes, key=len)] if prefixes else None


def included_path(including, bracket, name):
    """The path from the top of the tree that an include line names, "Python" for <Python.h>, or
    None for a header from outside the tree. Quoted names without a folder are beside the
    including file; src/, runtime/include/, brelmark/include/ and, for the oracles and the helpers,
    tests/cpp/ are the include directories, and brelmark's tests also reach brelmark's own headers in
    brelmark/src/."""
    if name == "Python.h":
        return "Python"
    if name.startswith("runtime/"):
        return "runtime/include/" + name
    if name.startswith("brelmark/"):
        return "brelmark/include/" + name
    if name.startswith(("oracles/", "helpers/")):
        return "tests/cpp/" + name
    if bracket == "<":
        return None
    if "/" not in name:
        return str(Path(including).parent / name)
    if including.startswith("brelmark/tests/") and name.startswith(BRELMARK_SOURCE_FOLDERS):
        return "brelmark/src/" + name
    return "src/" + name


def format_internal(path):
    """True for a file of a format's folder (src/formats/<format>/) other than its face."""
    parts = path.split("/")
    return parts[:2] == ["src", "formats"] and len(parts) > 3 and parts[2:] != [parts[2], parts[2] + ".hpp"]


def violations(root):
    """Every include line under the checked folders of `root` that breaks the rules, and every
    source file there that belongs to no part."""
    found = []
    for top in CHECKED:
        for file in sorted((root / top).rglob("*")):
            if file.suffix not in SOURCE_SUFFIXES or not file.is_file():
                continue
            path = file.relative_to(root).as_posix()
            part = part_of(path)
            if part is None:
                found.append(f"{path}: belongs to no part (add it to PARTS)")
                continue
            lines = file.read_text(encoding="utf-8", errors="replace").splitlines()
            for number, line in enumerate(lines, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = included_path(path, *match.groups())
                if target is None:
                    continue
                target_part = "Python" if target == "Python" else part_of(target)
                if target_part not in (part, None) and target_part not in MAY_INCLUDE[part]:
                    found.append(f"{path}:{number}: {part} includes {match.group(2)} ({target_part})")
                elif part != "formats" and not path.startswith("tests/cpp/") and format_internal(target):
                    found.append(f"{path}:{number}: includes {match.group(2)}, not a format's face")
    return found


def test_the_tree_keeps_the_rules():
    assert violations(ROOT) == []


# (file, include line) that break a rule.
BREAKING = [
    ("brelmark/src/grammar/x.cpp", '#include "ltm/ltm.hpp"'),
    ("runtime/include/runtime/unicode.hpp", '#include "brelmark/grammar.hpp"'),
    ("runtime/src/threads.cpp", '#include "brelmark/path.hpp"'),
    ("runtime/src/arena.cpp", '#include "record/text.hpp"'),
    ("runtime/include/runtime/arena.hpp", "#include <Python.h>"),
    ("runtime/tests/test_x.cpp", '#include "brelmark/grammar.hpp"'),
    ("src/record/x.cpp", '#include "formats/json/json.hpp"'),
    ("src/record/x.cpp", "#include <brelmark/grammar.hpp>"),
    ("src/formats/x.cpp", '#include "ltm/ltm.hpp"'),
    ("src/formats/x.cpp", '#include "classes/classes.hpp"'),
    ("src/formats/x.cpp", '#include "py/ref.hpp"'),
    ("src/formats/x.cpp", "#  include <Python.h>"),
    ("src/formats/x.cpp", "#include <brelmark/path.hpp>"),
    ("src/ltm/x.cpp", '#include "formats/json/json.hpp"'),
    ("src/ltm/x.cpp", '#include "py/class.hpp"'),
    ("src/ltm/x.cpp", '#include "classes/classes.hpp"'),
    ("src/ltm/x.cpp", "#include <Python.h>"),
    ("src/py/x.cpp", '#include "record/record.hpp"'),
    ("src/py/x.cpp", '#include "formats/json/json.hpp"'),
    ("src/py_records/members.hpp", '#include "formats/yaml/document.hpp"'),
    ("src/classes/x.cpp", '#include "formats/toml/write.hpp"'),
    ("src/py/x.cpp", '#include "ltm/ltm.hpp"'),
    ("src/py/class.hpp", '#include "py_records/dict.hpp"'),
    ("src/py_records/dict.cpp", '#include "classes/classes.hpp"'),
    ("src/x.cpp", '#include "py/ref.hpp"'),
    ("tests/cpp/oracles/x.cpp", '#include "ltm/ltm.hpp"'),
    ("tests/cpp/oracles/x.cpp", '#include "py/ref.hpp"'),
    ("tests/cpp/oracles/path_oracle.cpp", '#include "ltm/ltm_path.hpp"'),
    ("tests/cpp/oracles/json_value.cpp", '#include "ltm_path_oracle.hpp"'),
    ("brelmark/src/paths/x.cpp", '#include "oracles/path_oracle.hpp"'),
    ("brelmark/tests/test_x.cpp", '#include "oracles/ltm_path_oracle.hpp"'),
    ("brelmark/src/paths/x.cpp", '#include "brelmark/grammar.hpp"'),
    ("brelmark/src/paths/x.cpp", '#include "brelmark/records.hpp"'),
    ("brelmark/include/brelmark/path.hpp", '#include "brelmark/parse.hpp"'),
    ("tests/cpp/oracles/path_oracle.cpp", '#include "brelmark/grammar.hpp"'),
    ("tests/cpp/helpers/x.cpp", "#include <runtime/threads.hpp>"),
    ("tests/cpp/helpers/x.cpp", '#include "oracles/json_value.hpp"'),
    ("brelmark/src/grammar/x.cpp", '#include "helpers/failing_allocator.hpp"'),
]

# (file, include line) that keep them.
KEEPING = [
    ("src/py_records/dict.cpp", '#include "record/record.hpp"'),
    ("src/py_records/members.hpp", '#include "formats/json/json.hpp"'),
    ("src/classes/x.cpp", '#include "formats/format.hpp"'),
    ("src/formats/yaml/read.cpp", '#include "formats/yaml/document.hpp"'),
    ("src/py/x.cpp", "#include <Python.h>"),
    ("src/formats/x.cpp", "#include <runtime/threads.hpp>"),
    ("src/record/x.cpp", "#include <runtime/arena.hpp>"),
    ("runtime/src/x.cpp", '#include "runtime/unicode.hpp"'),
    ("runtime/tests/test_x.cpp", '#include "runtime/arena.hpp"'),
    ("brelmark/src/grammar/x.cpp", "#include <runtime/scan.hpp>"),
    ("src/formats/x.cpp", "#include <re2/re2.h>"),
    ("src/ltm/x.cpp", '#include "record/record.hpp"'),
    ("src/ltm/x.cpp", "#include <brelmark/grammar.hpp>"),
    ("src/ltm/x.cpp", '// #include "py/class.hpp"'),
    ("src/classes/x.cpp", '#include "py_records/members.hpp"'),
    ("brelmark/src/grammar/x.cpp", '#include "body.hpp"'),
    ("tests/cpp/oracles/x.cpp", '#include "formats/toml/write.hpp"'),
    ("tests/cpp/oracles/x.cpp", '#include "json_value.hpp"'),
    ("brelmark/tests/test_x.cpp", '#include "oracles/path_oracle.hpp"'),
    ("brelmark/tests/test_x.cpp", '#include "grammar/lexer.hpp"'),
    ("brelmark/src/paths/x.cpp", '#include "brelmark/path.hpp"'),
    ("brelmark/src/paths/x.cpp", "#include <runtime/unicode.hpp>"),
    ("brelmark/src/grammar/x.cpp", '#include "brelmark/services.hpp"'),
    ("brelmark/include/brelmark/records.hpp", '#include "brelmark/path.hpp"'),
    ("src/ltm/x.cpp", "#include <brelmark/path.hpp>"),
    ("tests/cpp/oracles/ltm_path_oracle.cpp", '#include "path_oracle.hpp"'),
    ("tests/cpp/oracles/ltm_path_oracle.hpp", '#include "ltm/ltm_path.hpp"'),
    ("brelmark/tests/test_x.cpp", '#include "helpers/failing_allocator.hpp"'),
    ("tests/cpp/helpers/x.cpp", '#include "failing_allocator.hpp"'),
]


def tree_with(tmp_path, file, line):
    (tmp_path / "src").mkdir()
    (tmp_path / "brelmark").mkdir()
    (tmp_path / "runtime").mkdir()
    path = tmp_path / file
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(f"#pragma once\n{line}\n", encoding="utf-8")
    return tmp_path


@pytest.mark.parametrize("file, line", BREAKING)
def test_a_breaking_include_is_reported(tmp_path, file, line):
    found = violations(tree_with(tmp_path, file, line))
    assert len(found) == 1 and found[0].startswith(file + ":")


@pytest.mark.parametrize("file, line", KEEPING)
def test_an_allowed_include_is_not_reported(tmp_path, file, line):
    assert violations(tree_with(tmp_path, file, line)) == []
