"""scripts/digest-listings, which scripts/compare-builds runs with two builds: a line for the whole
listing on one and on eight threads, and one for each line that begins an object of a kind, read by
that kind's constructor from there."""
import json
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]


def test_a_line_for_the_listing_and_for_each_object(tmp_path):
    listing = tmp_path / "listing.conf"
    listing.write_text("ltm virtual-address /Common/10.0.0.1 {\n    address 10.0.0.1\n}\n"
                       "ltm pool /Common/p {\n}\nauth partition T {\n}\nltm virtual /Common/v {\n"
                       "    destination /Common/10.0.0.1:80\n}\n")
    out = subprocess.run([sys.executable, str(ROOT / "scripts" / "digest-listings"), str(listing)],
                         capture_output=True, text=True, check=True).stdout
    lines = [json.loads(line) for line in out.splitlines()]
    wholes = [line for line in lines if "ltm" in line]
    assert [line["threads"] for line in wholes] == ["1", "8"] and wholes[0]["ltm"] == wholes[1]["ltm"]
    # each object's line, by its kind's constructor; "ltm virtual-address" is no virtual server
    text = listing.read_text()
    assert [(line["at"], line["class"]) for line in lines if "class" in line] == [
        (text.index("ltm pool "), "Pool"), (text.index("auth partition "), "partition"),
        (text.index("ltm virtual /"), "Virtual")]
