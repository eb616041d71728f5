#!/usr/bin/env python3
"""Peak memory and time of LTM(text) on one thread and on eight, for listings that make each
piece of the parallel parse keep more than the parse of the plain listing.

Usage: PYTHONPATH=<module dir> python3 bench/probe_pieces_memory.py [--megabytes 80]
           [--shape SHAPE] [--threads 1,8] [--runs 3] [--python PYTHON]

Shapes:
  blocks  the generated listing (gen_listing.py) with eight one-line virtual servers, one in the
          middle of each eighth of the text, each with an unknown block longer than the 256 bytes
          a brace scan reads plainly: every piece's thread looks for a closing brace in the
          call's brace-depth index.
  broken  one-line pools whose quote never closes before the next object: every object is
          skipped, so the warning has one note per object.
  plain   the generated listing alone.
The shapes whose objects do not parse, each with one good pool last: every piece counts an object
line for each, and builds nothing for it.
  empty-virtual    `ltm virtual /Common/vN { }` (a body needs an item)
  open-quote       `ltm pool /Common/pN { description "abc` (the quote never closes on its line)
  bad-partition    `auth partition PN {` / `    default-route-domain x` / `}` (no number)
  unclosed         `ltm pool /Common/pN { members { /Common/a:80 { } }` (the pool never closes)
  quote-two-back   pools aN, bN and cN, aN's description `"x` left open: its quote would close at
                   cN's, two object lines on (bN's line ends it; aN is skipped)
The shapes of damage that once cost time in the square of their count (each object read on over
the ones after it), each repeated: the time per megabyte is printed beside the plain listing's.
  pool-quote       a pool written line by line whose description `"x` never closes
  virtual-quote    the same in virtual servers
  partition-quote  the same in partitions
  open-members     a pool whose members block and body never close
  open-profiles    a virtual server whose profiles block and body never close
  brace-value      a pool with a monitor line ending in "{" before its members
  stray-and-open   "}" lines that close nothing, then a rule left open

Each measurement runs in a child process: it reads the listing, resets the peak of its resident
memory (/proc/self/clear_refs) and prints the peak above that start (VmHWM - VmRSS) after
LTM(text), the best time of three calls, what the process still holds above the start once the
results are gone and twelve small listings were read after them, a digest of the result's JSON and
the warning, and the warning's head. With --runs N, each figure is the least of N such processes.
"""
import argparse
import os
import pathlib
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from common import listing  # noqa: E402

# A one-line virtual server with an unknown block of about 600 bytes.
LONG_BLOCK = " ".join(f"k{k} v{k}" for k in range(60))


def one_line_virtual(n):
    return (f"ltm virtual /Common/vlong{n} {{ destination /Common/10.0.0.{n % 250 + 1}:80 "
            f"persist {{ /Common/cookie {{ default yes }} }} unknown-block {{ {LONG_BLOCK} }} "
            f"pool /Common/p{n} }}\n")


def with_long_blocks(text, count=8):
    """`text` with `count` one-line virtual servers, one before the first object line after the
    middle of each of `count` even shares."""
    share = len(text) // count
    parts, at = [], 0
    for k in range(count):
        cut = text.find("\nltm ", max(at, share * k + share // 2))
        if cut < 0:
            break
        parts.append(text[at:cut + 1])
        parts.append(one_line_virtual(k))
        at = cut + 1
    parts.append(text[at:])
    return "".join(parts)


# The line of each listing of one object repeated, {} its number.
REPEATED = {
    "broken": 'ltm pool /Common/p{} {{ members {{ "x }} }}\n',
    "empty-virtual": "ltm virtual /Common/v{} {{ }}\n",
    "open-quote": 'ltm pool /Common/p{} {{ description "abc\n',
    "bad-partition": "auth partition P{} {{\n    default-route-domain x\n}}\n",
    "unclosed": "ltm pool /Common/p{} {{ members {{ /Common/a:80 {{ }} }}\n",
    # A quote that would close two object lines on, at the next object's quote.
    "quote-two-back": ('ltm pool /Common/a{0} {{\n    description "x\n}}\nltm pool /Common/b{0} {{\n}}\n'
                       'ltm pool /Common/c{0} {{\n    description "y"\n}}\n'),
    "pool-quote": 'ltm pool /Common/p{0} {{\n    description "x\n}}\n',
    "virtual-quote": 'ltm virtual /Common/v{0} {{\n    description "x\n}}\n',
    "partition-quote": 'auth partition p{0} {{\n    description "x\n}}\n',
    "open-members": 'ltm pool /Common/p{0} {{\n    members {{\n        /Common/10.0.0.1:80 {{\n            address 10.0.0.1\n}}\n',
    "open-profiles": 'ltm virtual /Common/v{0} {{\n    profiles {{\n        /Common/tcp {{\n}}\n',
    "brace-value": ('ltm pool /Common/p{0} {{\n    monitor /Common/http {{\n    members {{\n        /Common/10.0.0.1:80 {{\n'
                    '            address 10.0.0.1\n        }}\n    }}\n}}\n'),
    "stray-and-open": '}}\n}}}}\nltm rule /Common/r{0} {{\n    when X {{\n',
}
GOOD_POOL = "ltm pool /Common/good {\n    description good\n}\n"


def repeated(line, megabytes):
    lines, size, n = [], 0, 0
    while size < megabytes * 1_000_000:
        lines.append(line.format(n))
        size += len(lines[-1])
        n += 1
    return "".join(lines)


def write_listing(shape, megabytes, directory="/tmp"):
    path = pathlib.Path(directory) / f"quilvarn_probe_{shape}_{megabytes}mb.conf"
    if not path.exists():
        if shape == "broken":
            text = repeated(REPEATED[shape], megabytes)
        elif shape in REPEATED:
            text = repeated(REPEATED[shape], megabytes) + GOOD_POOL
        else:
            text = listing(megabytes, directory).read_text()
            if shape == "blocks":
                text = with_long_blocks(text)
        path.write_text(text)
    return path


CHILD = r"""
import hashlib, sys, time, warnings
from quilvarn import LTM
text = open(sys.argv[1]).read()
def status(key):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(key):
                return int(line.split()[1]) * 1024
try:
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")
except OSError:
    pass
start = status("VmRSS:")
with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter("always")
    t = time.perf_counter(); ltm = LTM(text); first = time.perf_counter() - t
peak = status("VmHWM:") - start
message = str(caught[0].message) if caught else ""
digest = hashlib.sha1((ltm.to_json() + message).encode()).hexdigest()[:12]
del ltm
best = first
for _ in range(2):
    t = time.perf_counter(); LTM(text); best = min(best, time.perf_counter() - t)
small = "ltm pool /Common/small {\n    description small\n}\n" * 100
for _ in range(12):
    LTM(small)
held = status("VmRSS:") - start
print(peak, best, held, digest, message[:60].replace(" ", "_") or "-")
"""


def measure(python, path, threads):
    env = dict(os.environ, QUILVARN_THREADS=str(threads))
    out = subprocess.run([python, "-c", CHILD, str(path)], env=env, capture_output=True, text=True)
    if out.returncode != 0:
        sys.exit(out.stderr)
    peak, best, held, digest, head = out.stdout.split()
    return int(peak), float(best), int(held), digest, head


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--megabytes", type=int, default=80)
    parser.add_argument("--shape", choices=["blocks", "plain", *REPEATED], default="blocks")
    parser.add_argument("--threads", default="1,8")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--python", default=sys.executable)
    args = parser.parse_args()
    path = write_listing(args.shape, args.megabytes)
    plain = write_listing("plain", args.megabytes) if args.shape != "plain" else path
    print(f"{args.shape} listing of {path.stat().st_size / 1e6:.1f} MB ({path})")
    for threads in [int(t) for t in args.threads.split(",")]:
        # the plain listing's time beside the shape's, measured in turn, for the time per megabyte
        runs, plain_runs = [], []
        for _ in range(args.runs):
            runs.append(measure(args.python, path, threads))
            plain_runs.append(measure(args.python, plain, threads))
        peak, best, held = (min(run[k] for run in runs) for k in range(3))
        plain_best = min(run[1] for run in plain_runs)
        digest, head = runs[0][3:]
        per_mb = best * 1000 / (path.stat().st_size / 1e6)
        plain_per_mb = plain_best * 1000 / (plain.stat().st_size / 1e6)
        print(f"threads {threads}: peak +{peak / 2**20:.0f} MiB, best of 3 {best * 1000:.0f} ms "
              f"({per_mb:.2f} ms/MB; the plain listing {plain_per_mb:.2f} ms/MB), "
              f"held after +{held / 2**20:.0f} MiB, result and warning {digest}, {head}")


if __name__ == "__main__":
    main()
