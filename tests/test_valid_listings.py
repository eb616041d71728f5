"""A listing whose objects of every kind close warns nothing, however its other kinds nest, on any
number of threads; what the text outside the objects of the kinds holds of damage (a "}" that
closes nothing, loose words, an object of another kind left open) is told, each by its line; and a
reading costs time in proportion to its text, whatever the text holds."""
import os
import time
import warnings

import pytest

from helpers import KINDS
from listing_gen import OTHER_HEADERS, valid_listing
from quilvarn import LTM

SEEDS = int(os.environ.get("QUILVARN_LISTING_SEEDS", "300"))

POOL = ("ltm pool /Common/p {\n    members {\n        /Common/10.0.0.1:80 {\n            address 10.0.0.1\n"
        "        }\n    }\n}\n")


def read(text, threads, monkeypatch):
    """The LTM of the text on `threads` threads and the messages of the warnings it gave."""
    monkeypatch.setenv("QUILVARN_THREADS", str(threads))
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        ltm = LTM(text)
    return ltm, [str(w.message) for w in caught]


def test_the_other_headers_are_of_no_kind_the_module_reads():
    of_kinds = [header for header in OTHER_HEADERS for kind in KINDS if header.startswith(kind.keyword + " ")]
    assert of_kinds == [], f"{of_kinds} are of kinds the module reads: take them out of OTHER_HEADERS in tests/listing_gen.py"


def test_generated_valid_listings_warn_nothing_and_read_as_their_objects_alone(monkeypatch):
    listings = []
    for seed in range(SEEDS):
        text, alone = valid_listing(seed)
        ltm, messages = read(text, 1, monkeypatch)
        assert messages == [], (seed, text)
        assert ltm.to_json() == LTM(alone).to_json(), (seed, text)
        listings.append(text if text.endswith("\n") else text + "\n")
    # all of them in one text, long enough to be read in pieces: the same on one thread and eight
    whole = "".join(listings)
    whole *= 5 * 1024 * 1024 // len(whole) + 1
    single, messages = read(whole, 1, monkeypatch)
    assert messages == []
    ltm, messages = read(whole, 8, monkeypatch)
    assert messages == []
    assert ltm.to_json() == single.to_json()


RULE_TCL = ('ltm rule /Common/r {\n    when HTTP_REQUEST {\n        if {( [HTTP::header exists "X"]) }{ #if x\n'
            '            regexp {"} $x\n            HTTP::respond 200 content "<html><a href=\\"x\\">{</a></html>"\n'
            '        }\n    }\n}   \n\t\n')


@pytest.mark.parametrize("text,told", [
    # balanced, as devices write them: nothing
    ('apm policy agent resource-assign /Common/a {\n    rules {\n        {\n'
     '            network-access-resources { /Common/acl }\n        }\n    }\n}\n' + POOL, None),
    ('ltm rule /Common/r {\n    when HTTP_REQUEST { # a comment\n        log local0. "x"\n    }\n}\n' + POOL, None),
    ('sys application service /Common/s {\n    tables {\n        pool__members {\n'
     '            rows {\n                { row { 10.0.0.2%0 80 } }\n            }\n        }\n    }\n}\n' + POOL, None),
    ('sys x /Common/x {\n    {\n        k {\n            a b\n        }\n    }\n}\n' + POOL, None),
    (RULE_TCL + POOL + "sys y { a { b { c } } }", None),
    ('ltm monitor http /Common/m {\n    send "GET /{\\"}\\r\\n"\n    # } a comment line {\n}\n' + POOL, None),
    # an item still open at the end of the text, told by its first line
    (POOL + 'ltm monitor http /Common/m {\n    send "GET"\n    interval 5\n',
     "LTM ended 1 unclosed item at the end of the text: line 8"),
    # ... and where the next object begins
    ('ltm rule /Common/r {\n    when HTTP_REQUEST {\n        log local0. "x"\n    }\n' + POOL,
     "LTM ended 1 unclosed item at the next object: line 1"),
    # a "}" too many, and words after an object
    ('sys x /Common/x {\n    a {\n    }\n}\n}\nloose words\n' + POOL,
     'LTM skipped 2 lines that belong to no object: line 5 "}", line 6 "loose words"'),
], ids=["anonymous blocks", "rule comment", "one-line rows", "anonymous nested", "tcl quote and html",
        "quoted braces", "open at the end", "open at the next object", "stray and loose"])
def test_what_the_outer_text_tells(text, told, monkeypatch):
    for threads in (1, 8):
        ltm, messages = read(text, threads, monkeypatch)
        assert messages == ([told] if told else []), threads
        assert [p.get_full_path() for p in ltm.pools] == ["/Common/p"]
    # the same, where the text is long enough to be read in pieces: each copy told alike
    copies = text if text.endswith("\n") else text + "\n"
    copies *= 3 * 1024 * 1024 // len(copies) + 1
    single, messages = read(copies, 1, monkeypatch)
    again = read(copies, 8, monkeypatch)[1]
    assert again == messages
    assert bool(messages) == bool(told)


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
