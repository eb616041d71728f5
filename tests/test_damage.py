"""Damage as people make it: each object of every kind in the project's and the corpus's listings
is damaged one place at a time (tests/damage.py tells the families), and the damaged listing must
read as the clean one or warn naming the damaged object's header line or the damaged line; the
damaged object read alone by its constructor must read as the clean one, or warn, or raise.

The normal suite reads every stride-th place of each family; QUILVARN_DAMAGE=all reads them all
(the fuzz stage). Each failure is printed: the listing, the damage, its line, what changed and what
was said."""
import functools
import math
import os

import pytest

import damage
from helpers import KINDS
from quilvarn import LTM, Pool, Virtual, partition

ALL = os.environ.get("QUILVARN_DAMAGE") == "all"
STRIDE = {"closing-quote": 1, "open-brace-line": 1, "close-brace-line": 1, "value-brace": 1, "quote": 5, "cut": 1}
# The places read on eight threads too, in a copy of the damaged listing made large by repetition.
THREAD_PLACES = 12 if ALL else 2
LARGE = 3 << 20

LISTINGS = damage.listings()


@functools.cache
def listing(name):
    return damage.Listing(name, dict(LISTINGS)[name])


def places(name, family):
    return listing(name).places(family, 1 if ALL else STRIDE[family])


def report(failures, what):
    print("\n".join(failures))
    assert not failures, f"{len(failures)} {what}; the first: {failures[0]}"


@pytest.fixture(autouse=True)
def one_thread(monkeypatch):
    monkeypatch.setenv("QUILVARN_THREADS", "1")


@pytest.mark.parametrize("name", [name for name, _ in LISTINGS])
def test_the_objects_found_are_the_objects_the_listing_reads(name):
    """The harness's own ground: the clean listing warns nothing, the objects found by their headers
    and braces are those LTM reads (the partition "Common" is appended to a listing without one),
    and each object's own text reads alone without a word."""
    read = listing(name)
    assert read.messages == []
    found = {kind_list: 0 for kind_list in damage.LISTS}
    for obj in read.objects:
        kind_list = next(kind.ltm_list for kind in KINDS if kind.cls is obj.constructor)
        found[kind_list] += 1
        result, messages = damage.caught(obj.constructor, read.text[obj.start:obj.end])
        assert result is not None and messages == [], read.text[obj.start:obj.end]
    # the partition "Common" is appended where no partition of the listing is named so
    if not any(obj.constructor is partition
               and read.text[obj.start:obj.end].split()[2] == "Common" for obj in read.objects):
        found["partitions"] += 1
    assert found == {kind_list: len(documents) for kind_list, documents in read.clean.items()}


@pytest.mark.parametrize("family", damage.FAMILIES)
@pytest.mark.parametrize("name", [name for name, _ in LISTINGS])
def test_a_damaged_listing_reads_as_the_clean_one_or_warns_where_the_damage_is(name, family):
    read = listing(name)
    report([f for f in map(read.ltm_failure, places(name, family)) if f], "damaged readings changed in silence or warned elsewhere")


@pytest.mark.parametrize("family", damage.FAMILIES)
@pytest.mark.parametrize("name", [name for name, _ in LISTINGS])
def test_a_damaged_object_read_alone_reads_as_the_clean_one_or_warns_or_raises(name, family):
    read = listing(name)
    report([f for f in map(read.constructor_failure, places(name, family)) if f], "damaged objects read alone changed in silence")


@pytest.mark.parametrize("family", damage.FAMILIES)
@pytest.mark.parametrize("name", [name for name, _ in LISTINGS])
def test_eight_threads_warn_as_one_of_a_large_damaged_listing(name, family, monkeypatch):
    """The damaged listing repeated past 3 MB, so that its pieces are cut at the damage's every
    distance: eight threads read and warn as one."""
    chosen = places(name, family)
    chosen = chosen[len(chosen) // (2 * THREAD_PLACES)::max(1, len(chosen) // THREAD_PLACES)][:THREAD_PLACES]
    failures = []
    for place in chosen:
        text = place.apply(listing(name).text)
        large = text * math.ceil(LARGE / len(text))
        readings = []
        for threads in ["1", "8"]:
            monkeypatch.setenv("QUILVARN_THREADS", threads)
            ltm, messages = damage.caught(LTM, large)
            readings.append((ltm and ltm.to_json(), messages))
        if readings[0] != readings[1]:
            failures.append(listing(name).failure(place, readings[1][1], f"8 threads said {readings[1][1]} where one said {readings[0][1]}"
                                                  if readings[0][1] != readings[1][1] else "8 threads read otherwise"))
    report(failures, "large damaged listings read otherwise on eight threads")


# ---- The shapes of damage that changed objects in silence -------------------------------------------

V_QUOTE = ('ltm virtual /Common/v {\n    description "first\n    destination /Common/10.0.0.1:80\n'
           '    pool /Common/p\n    metadata {\n        k {\n            value "second"\n        }\n    }\n'
           '    enabled\n}\n')
V_SWALLOWED = ('ltm virtual /Common/v {\n    destination /Common/10.0.0.1:80\n    translate-address "disabled\n'
               '    vlans {\n        /Common/ext\n    }\n    vlans-enabled\n}\n'
               'ltm monitor http /Common/m {\n    send "GET /"\n}\n')
HEAD = 'ltm virtual /Common/v {\n    destination /Common/10.0.0.1:80\n'
POOL_BRACE = ('ltm pool /Common/p {\n    monitor /Common/http {\n    members {\n        /Common/10.0.0.1:80 {\n'
              '            address 10.0.0.1\n        }\n    }\n}\n')
POOL_CLOSED = ('ltm pool /Common/p {\n    members {\n        /Common/10.0.0.1:80 {\n            address 10.0.0.1\n'
               '        }\n}\n    }\n    monitor /Common/http\n}\n')
CLOSED_TOLD = 'line 8 follows ltm pool /Common/p (line 1), closed at line 7: a "}" too many may close it early'
QUOTE_TOLD = ("quoted text that may lack its closing quote: ltm virtual /Common/v (line 1): a quoted text opened at "
              "line {line} runs over {lines} lines holding \"{holding}\"; a closing quote may be missing")


@pytest.mark.parametrize("text,ltm_told,alone,alone_told", [
    # a quoted text that swallows its object's structure: the object reads as before, and is told
    (V_QUOTE, "LTM read 1 " + QUOTE_TOLD.format(line=2, lines=5, holding="destination /Common/10.0.0.1:80")
     + '. LTM skipped 3 lines that belong to no object: line 9 "}", line 10 "enabled", line 11 "}"',
     Virtual, "Virtual read 1 " + QUOTE_TOLD.format(line=2, lines=5, holding="destination /Common/10.0.0.1:80")
     + '. Virtual skipped 3 lines that belong to no object: line 9 "}", line 10 "enabled", line 11 "}"'),
    (V_SWALLOWED, "LTM read 1 " + QUOTE_TOLD.format(line=3, lines=7, holding="vlans {"),
     Virtual, "Virtual read 1 " + QUOTE_TOLD.format(line=3, lines=7, holding="vlans {")),
    # a stray "{": never a list's item nor a value's end; the object does not close
    (HEAD + '    {\n    source-address-translation {\n        type automap\n    }\n    mask 255.255.255.255\n}\n',
     "LTM skipped 1 object that does not parse: ltm virtual /Common/v (line 1): the block at line 3 is not closed",
     Virtual, None),
    (HEAD + '    rules {\n{\n        /Common/r1\n    }\n}\n',
     "LTM skipped 1 object that does not parse: ltm virtual /Common/v (line 1): the object is not closed at the "
     "end of the text", Virtual, None),
    (POOL_BRACE, "LTM skipped 1 object that does not parse: ltm pool /Common/p (line 1): the block at line 2 is not "
     "closed", Pool, None),
    # a "}" too many closes the object early: the lines after it are told with the object
    (POOL_CLOSED, 'LTM skipped 2 lines that belong to no object: line 8 "monitor /Common/http", line 9 "}"; ' + CLOSED_TOLD,
     Pool, 'Pool skipped 2 lines that belong to no object: line 8 "monitor /Common/http", line 9 "}"; ' + CLOSED_TOLD),
    # a quote inside a word, or one that closes right before a word: the object is told
    ('ltm pool /Common/p {\n    monitor /Common/ht"tp\n}\n',
     'LTM read 1 object with a stray quote: ltm pool /Common/p (line 1): line 2 "monitor /Common/ht"tp"',
     Pool, 'Pool read 1 object with a stray quote: ltm pool /Common/p (line 1): line 2 "monitor /Common/ht"tp"'),
    (HEAD + '    description "web"tier\n}\n',
     'LTM read 1 object with a stray quote: ltm virtual /Common/v (line 1): line 3 "description "web"tier"',
     Virtual,
     'Virtual read 1 object with a stray quote: ltm virtual /Common/v (line 1): line 3 "description "web"tier"'),
    # a quote put into an object's keyword: the object is no longer one of the four kinds
    ('l"tm pool /Common/p {\n    monitor /Common/http\n}\n',
     'LTM skipped 1 object that does not parse: ltm pool /Common/p (line 1): its keyword holds a quote at line 1',
     Pool, None),
    # the quote far into a keyword written with a run of blanks
    ('ltm     snatpool" /Common/s {\n    members {\n        /Common/10.0.0.1\n    }\n}\n',
     'LTM skipped 1 object that does not parse: ltm snatpool /Common/s (line 1): its keyword holds a quote at '
     'line 1', None, None),
    # text read as 8-bit from a UTF-16 file
    (POOL_BRACE.replace("monitor /Common/http {", "monitor /Common/http").encode("utf-16").decode("latin-1"),
     'LTM skipped 1 line that belongs to no object: line 9 "\\x00". LTM read a text that holds NUL characters, '
     "the first at line 1: it looks like UTF-16 text read as 8-bit text", None, None),
], ids=["quote pairs with a later one", "quote runs into the next object", "stray brace line", "brace in a list",
        "brace at a value's end", "a brace too many", "quote in a word", "quote before a word",
        "quote in a keyword", "quote far into a keyword", "utf-16"])
def test_damage_that_changed_objects_in_silence_is_told(text, ltm_told, alone, alone_told, monkeypatch):
    copies = text * (3 * 1024 * 1024 // len(text) + 1)  # long enough to be read in pieces
    told_of_copies = []
    for threads in ["1", "8"]:
        monkeypatch.setenv("QUILVARN_THREADS", threads)
        _, messages = damage.caught(LTM, text)
        assert messages == [ltm_told], threads
        told_of_copies.append(damage.caught(LTM, copies)[1])
    assert len(told_of_copies[0]) == 1 and told_of_copies[1] == told_of_copies[0]
    if alone is not None:
        result, messages = damage.caught(alone, text)
        if alone_told is None:
            assert result is None and messages[0].startswith("raised RuntimeError: Parsing Error")
        else:
            assert messages == [alone_told]
