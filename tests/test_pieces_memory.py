"""What the parse in pieces keeps besides the objects: the peak memory of LTM(text) on eight
threads stays near that on one, with the same result and the same warning."""
import hashlib
import os
import subprocess
import sys

import pytest

from helpers import generate_listing

# The address sanitizer holds freed memory back in a quarantine: peaks say nothing under it.
SANITIZED = "asan" in os.environ.get("LD_PRELOAD", "")

# Reads the listing at argv[1] on the threads the environment names and prints the peak of its
# resident memory above the start (in bytes), a digest of the LTM's JSON and the warning.
CHILD = r"""
import hashlib, sys, warnings
from quilvarn import LTM

def status(key):
    with open("/proc/self/status") as f:
        return next(int(line.split()[1]) * 1024 for line in f if line.startswith(key))

text = open(sys.argv[1]).read()
with open("/proc/self/clear_refs", "w") as f:
    f.write("5")
start = status("VmRSS:")
with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter("always")
    ltm = LTM(text)
peak = status("VmHWM:") - start
print(peak)
print(hashlib.sha1(ltm.to_json().encode()).hexdigest())
print(caught[0].message if caught else "")
"""


def read_in_child(path, threads):
    child = subprocess.run([sys.executable, "-c", CHILD, str(path)], capture_output=True, text=True, timeout=120,
                           env={**os.environ, "QUILVARN_THREADS": str(threads)})
    assert child.returncode == 0, child.stderr
    peak, digest, warning = child.stdout.split("\n", 2)
    return int(peak), digest, warning.rstrip("\n")


def long_block_virtual(n):
    """A virtual server on one line whose unknown block is longer than a brace scan reads plainly."""
    block = " ".join(f"k{k} v{k}" for k in range(60))
    return (f"ltm virtual /Common/vlong{n} {{ destination /Common/10.0.0.{n + 1}:80 "
            f"persist {{ /Common/cookie {{ default yes }} }} unknown-block {{ {block} }} pool /Common/p{n} }}\n")


@pytest.mark.skipif(SANITIZED, reason="the address sanitizer keeps freed memory")
def test_the_threads_of_one_call_share_one_brace_index(tmp_path):
    # One such virtual server in each eighth of the text: each piece's thread looks for a closing
    # brace in the call's brace-depth index. Each thread building its own held eight of them.
    text = generate_listing("--megabytes", "24")
    share = len(text) // 8
    cuts = [text.find("\nltm ", share * k + share // 2) + 1 for k in range(8)]
    parts = [text[a:b] for a, b in zip([0, *cuts], [*cuts, len(text)])]
    path = tmp_path / "blocks.conf"
    path.write_text("".join(part + (long_block_virtual(k) if k < 8 else "") for k, part in enumerate(parts)))
    one_peak, one_digest, _ = read_in_child(path, 1)
    eight_peak, eight_digest, _ = read_in_child(path, 8)
    assert eight_digest == one_digest
    assert eight_peak <= 1.5 * one_peak, (one_peak, eight_peak)


@pytest.mark.skipif(SANITIZED, reason="the address sanitizer keeps freed memory")
@pytest.mark.parametrize("line", [
    # One quote a line, paired with the next line's: the whole parse reads every other object line
    # as quoted text, and a piece cut at such a line never meets it.
    'ltm pool /Common/p{} {{ members {{ "x }} }}\n',
    'ltm pool /Common/p{} {{ description "x }}\n',
    # A member name that is no name: every pool is read without its members, each noted.
    'ltm pool /Common/p{} {{ members {{ :::: }} }}\n',
    # Objects that do not parse: each piece counts a line for each, and builds none of them.
    "ltm virtual /Common/v{} {{ }}\n",
    'ltm pool /Common/p{} {{ description "abc\n',
    "auth partition P{} {{\n    default-route-domain x\n}}\n",
    "ltm pool /Common/p{} {{ members {{ /Common/a:80 {{ }} }}\n",
    # One object in a hundred parses: each piece builds a few in its room.
    ["ltm virtual /Common/v{} {{ }}\n"] * 99 + ["ltm virtual /Common/g{} {{\n    destination /Common/10.0.0.1:80\n}}\n"],
    # A quote that would close two object lines on: the object line between ends it, and every
    # object line is a cut that meets the whole parse.
    'ltm pool /Common/a{0} {{\n    description "x\n}}\nltm pool /Common/b{0} {{\n}}\n'
    'ltm pool /Common/c{0} {{\n    description "y"\n}}\n',
], ids=["members", "description", "dropped", "empty-virtual", "open-quote", "bad-partition", "unclosed", "few-parse",
        "quote-two-back"])
def test_broken_listings_peak_on_eight_threads_near_one(tmp_path, line):
    path = tmp_path / "broken.conf"
    good = "ltm pool /Common/good {\n    description good\n}\n"
    lines = [line] if isinstance(line, str) else line
    path.write_text("".join(lines[n % len(lines)].format(n) for n in range(250_000)) + good)
    one_peak, one_digest, one_warning = read_in_child(path, 1)
    eight_peak, eight_digest, eight_warning = read_in_child(path, 8)
    assert (eight_digest, eight_warning) == (one_digest, one_warning)
    assert eight_peak <= 1.5 * one_peak + (8 << 20), (one_peak, eight_peak)
