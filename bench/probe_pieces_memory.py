#!/usr/bin/env python3
"""Peak memory and time of LTM(text) on one thread and on eight, for listings that make each
piece of the parallel parse keep more than the parse of the plain listing.

Usage: PYTHONPATH=<module dir> python3 bench/probe_pieces_memory.py [--megabytes 80]
           [--shape blocks|broken|plain] [--threads 1,8] [--python PYTHON]

Shapes:
  blocks  the generated listing (gen_listing.py) with eight one-line virtual servers, one in the
          middle of each eighth of the text, each with an unknown block longer than the 256 bytes
          a brace scan reads plainly: every piece's thread looks for a closing brace in the
          call's brace-depth index.
  broken  one-line pools whose quote never closes before the next object: every object is
          skipped, so the warning has one note per object.
  plain   the generated listing alone.

Each measurement runs in a child process: it reads the listing, resets the peak of its resident
memory (/proc/self/clear_refs) and prints the peak above that start (VmHWM - VmRSS) after
LTM(text), the best time of three calls and the number of skipped objects the warning counts.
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


def broken_pools(megabytes):
    line = 'ltm pool /Common/p{} {{ members {{ "x }} }}\n'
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
            text = broken_pools(megabytes)
        else:
            text = listing(megabytes, directory).read_text()
            if shape == "blocks":
                text = with_long_blocks(text)
        path.write_text(text)
    return path


CHILD = r"""
import sys, time, warnings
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
del ltm
best = first
for _ in range(2):
    t = time.perf_counter(); LTM(text); best = min(best, time.perf_counter() - t)
message = str(caught[0].message) if caught else ""
print(peak, best, len(message), message[:60].replace(" ", "_") or "-")
"""


def measure(python, path, threads):
    env = dict(os.environ, QUILVARN_THREADS=str(threads))
    out = subprocess.run([python, "-c", CHILD, str(path)], env=env, capture_output=True, text=True)
    if out.returncode != 0:
        sys.exit(out.stderr)
    peak, best, length, head = out.stdout.split()
    return int(peak), float(best), int(length), head


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--megabytes", type=int, default=80)
    parser.add_argument("--shape", choices=["blocks", "broken", "plain"], default="blocks")
    parser.add_argument("--threads", default="1,8")
    parser.add_argument("--python", default=sys.executable)
    args = parser.parse_args()
    path = write_listing(args.shape, args.megabytes)
    print(f"{args.shape} listing of {path.stat().st_size / 1e6:.1f} MB ({path})")
    for threads in [int(t) for t in args.threads.split(",")]:
        peak, best, length, head = measure(args.python, path, threads)
        print(f"threads {threads}: peak +{peak / 2**20:.0f} MiB, best of 3 {best * 1000:.0f} ms, "
              f"warning of {length} characters {head}")


if __name__ == "__main__":
    main()
