"""A reading costs time in proportion to its text, whatever the text holds."""
import time
import warnings

import pytest

from quilvarn import LTM


def seconds(text):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        start = time.perf_counter()
        LTM(text)
        return time.perf_counter() - start


@pytest.mark.parametrize("shape", [
    'ltm pool /Common/p{n} {{\n    description "x\n}}\n',
    'ltm virtual /Common/v{n} {{\n    description "x\n}}\n',
    'auth partition p{n} {{\n    description "x\n}}\n',
    'ltm pool /Common/p{n} {{\n    members {{\n        /Common/10.0.0.1:80 {{\n            address 10.0.0.1\n}}\n',
    'ltm virtual /Common/v{n} {{\n    profiles {{\n        /Common/tcp {{\n}}\n',
    'ltm pool /Common/p{n} {{\n    monitor /Common/http {{\n    members {{\n',
    '}}\n}}}}\nltm rule /Common/r{n} {{\n    when X {{\n',
], ids=["pool quote", "virtual quote", "partition quote", "pool members", "virtual profiles", "brace at the end",
        "stray and open"])
def test_broken_objects_read_in_linear_time(shape, monkeypatch):
    # the same shape 4,000 and 32,000 times: eight times the text, well under 20 times the time
    monkeypatch.setenv("QUILVARN_THREADS", "1")
    small = "".join(shape.format(n=n) for n in range(4000))
    large = "".join(shape.format(n=n) for n in range(32000))
    assert seconds(large) < 20 * seconds(small) + 0.05
