"""LTM(text) warns of the objects of the four kinds it skips because they do not parse: one
UserWarning per call with their count and, for the first five, kind, name, line and error; a
listing that reads whole warns nothing, on any number of threads."""
import re
import warnings
from pathlib import Path

import pytest

from helpers import LTM_TEXT
from helpers import partition_listing as part, pool_listing as pool
from helpers import snatpool_listing as snat, virtual_listing as virtual
from quilvarn import LTM, Pool, SnatPool, Virtual, partition

DATA = Path(__file__).resolve().parents[1] / "brelmark" / "tests" / "data"
# The project's own listings and the real ones of the shared corpus, when it is beside the repository.
LISTINGS = sorted((Path(__file__).resolve().parent / "data").glob("*.conf")) + sorted(
    (Path(__file__).resolve().parents[2] / "shared" / "corpus" / "configs").glob("*.conf"))

# Objects of each kind that do not parse: a virtual server with an empty body, a member block never closed, a word
# between a SNAT pool's name and its brace, a route domain that is not a number.
BAD_VIRTUAL = "ltm virtual /Common/vs_bad {\n    }\n}\n"
BAD_POOL = "ltm pool /Common/p_bad {\n    members {\n        10.0.0.1:80 {\n            address 10.0.0.1\n}\n"
BAD_SNATPOOL = "ltm snatpool /Common/s_bad x {\n}\n"
BAD_PARTITION = part("P_bad", "x")


def names(ltm):
    return ([p.name for p in ltm.partitions], [v.name.get_val() for v in ltm.virtual_servers],
            [p.name.get_val() for p in ltm.pools], [s.name.get_val() for s in ltm.snat_pools])


def read_warning(text):
    """The LTM of the text and the messages of the warnings it gave."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        ltm = LTM(text)
    assert all(w.category is UserWarning for w in caught)
    return ltm, [str(w.message) for w in caught]


@pytest.mark.parametrize("text,expected_names,message", [
    (part("A") + BAD_VIRTUAL + virtual("vs1") + pool("p1"),
     (["A", "Common"], ["vs1"], ["p1"], []),
     "LTM skipped 1 object that does not parse: ltm virtual /Common/vs_bad (line 3): the body is empty at line 4: it needs a property"),
    (pool("p1") + BAD_POOL + pool("p2"),
     (["Common"], [], ["p1", "p2"], []),
     "LTM skipped 1 object that does not parse: ltm pool /Common/p_bad (line 8): the block at line 9 is not closed"),
    (snat("s1") + BAD_SNATPOOL + snat("s2"),
     (["Common"], [], [], ["s1", "s2"]),
     "LTM skipped 1 object that does not parse: ltm snatpool /Common/s_bad (line 6): a name and \"{\" expected at line 6"),
    (BAD_PARTITION + part("B"),
     (["B", "Common"], [], [], []),
     "LTM skipped 1 object that does not parse: auth partition P_bad (line 1): a number from 0 to 65535 expected at line 2"),
    # the four kinds among good objects, each counted once, in text order
    (BAD_PARTITION + virtual("vs1") + BAD_SNATPOOL + BAD_VIRTUAL + snat("s1") + BAD_POOL + pool("p1"),
     (["Common"], ["vs1"], ["p1"], ["s1"]),
     "LTM skipped 4 objects that do not parse: auth partition P_bad (line 1): a number from 0 to 65535 expected at "
     "line 2; ltm snatpool /Common/s_bad (line 9): a name and \"{\" expected at line 9; ltm virtual /Common/vs_bad "
     "(line 11): the body is empty at line 12: it needs a property; "
     "ltm pool /Common/p_bad (line 19): the block at line 20 is not closed"),
    # past the first five, only the count
    ("".join(f"ltm virtual /Common/v{k} {{\n    }}\n}}\n" for k in range(8)) + virtual("vs1"),
     (["Common"], ["vs1"], [], []),
     "LTM skipped 8 objects that do not parse: " + "; ".join(
         f"ltm virtual /Common/v{k} (line {3 * k + 1}): the body is empty at line {3 * k + 2}: it needs a property"
         for k in range(5)) + "; and 3 more"),
    # a long name is cut, odd bytes are written as their numbers, a missing name is left out
    ("ltm virtual " + "n" * 100 + " {\n    }\n}\n"
     "ltm virtual /Common/caf\u00e9\x7f\\ {\n    }\n}\nltm pool\n",
     (["Common"], [], [], []),
     "LTM skipped 3 objects that do not parse: ltm virtual " + "n" * 64 + "... (line 1): the body is empty at line 2: it needs a property; "
     "ltm virtual /Common/caf\\xc3\\xa9\\x7f\\x5c (line 4): the body is empty at line 5: it needs a property; "
     "ltm pool (line 7): a name and \"{\" expected at the end of the text"),
    # a SNAT pool that runs unfinished to the end of the text
    (pool("p1") + "ltm snatpool /Common/s1 {\n    partition T\n",
     (["Common"], [], ["p1"], []),
     "LTM skipped 1 object that does not parse: ltm snatpool /Common/s1 (line 8): the object is not closed at the end of the text"),
], ids=["virtual", "pool", "snatpool", "partition", "four kinds", "more than five", "names", "unfinished"])
def test_a_warning_names_the_objects_skipped(text, expected_names, message):
    ltm, messages = read_warning(text)
    assert messages == [message]
    assert names(ltm) == expected_names
    with pytest.warns(UserWarning, match="^LTM skipped"):
        assert names(LTM(text)) == expected_names  # the objects that read are there, warning or not


@pytest.mark.parametrize("text", [
    LTM_TEXT,
    "",
    # other kinds, whose keywords begin with one of the four, and keywords that are not items
    "ltm virtual-address /Common/10.0.0.1 {\n    address 10.0.0.1\n}\nltm snat /Common/s {\n    origins { }\n}\n",
    "security {\n    ltm pool hidden {\n}\n}\n" + pool("p1") + "ltm snat",
    "# ltm pool broken {\n" + pool("p1"),
] + [path.read_text() for path in sorted(DATA.glob("*.conf")) + LISTINGS])
def test_a_listing_that_reads_whole_warns_nothing(text):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        LTM(text)


@pytest.mark.parametrize("cls,text", [(Virtual, BAD_VIRTUAL), (Pool, BAD_POOL), (SnatPool, BAD_SNATPOOL),
                                      (partition, BAD_PARTITION)])
def test_the_single_object_constructors_still_raise(cls, text):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(RuntimeError, match="^Parsing Error: "):
            cls(text)


@pytest.mark.parametrize("text", [BAD_POOL, BAD_POOL * 4000], ids=["small", "read without the lock"])
def test_a_filter_that_makes_the_warning_an_error_makes_the_constructor_raise_it(text):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(UserWarning, match="^LTM skipped [0-9]+ objects? that do"):
            LTM(text)
    ltm, messages = read_warning(text)  # and the next call reads as before
    assert len(messages) == 1 and names(ltm) == (["Common"], [], [], [])


def large_listing_with_skipped_objects():
    """Over 2 MB, read in pieces: copies of a listing with broken objects of each kind among them,
    and before each copy a long rule and a block whose second line begins a pool that does not
    parse. That line is no item of the whole parse, but a piece cut there (the first object line
    after much of the text's share points is one) begins with it and fails on it: such a failure,
    which is not in the stitched sequence, must not be counted."""
    broken = [BAD_VIRTUAL, BAD_POOL, BAD_SNATPOOL, BAD_PARTITION]
    copies = []
    for k in range(2500):
        copies.append("ltm rule /Common/r%d {\n%s}\n" % (k, "    # a line\n" * 100))
        copies.append("security {\nltm pool /Common/hidden%d x {\n}\n}\n" % k)
        copies.append(LTM_TEXT.replace("pool_app", f"pool_app{k}").replace("vs_web", f"vs_web{k}"))
        if k % 61 == 0:
            copies.append(broken[k // 61 % 4].replace("_bad", f"_bad{k}"))
    return "".join(copies)


def test_the_warning_is_the_same_on_any_number_of_threads(monkeypatch):
    text = large_listing_with_skipped_objects()
    assert len(text) > 4 << 20
    monkeypatch.setenv("QUILVARN_THREADS", "1")
    single, messages = read_warning(text)
    assert len(messages) == 1 and messages[0].startswith("LTM skipped 41 objects that do not parse: ")
    assert messages[0].endswith("; and 36 more")
    for threads in ["2", "3", "8"]:
        monkeypatch.setenv("QUILVARN_THREADS", threads)
        ltm, again = read_warning(text)
        assert again == messages, threads
        assert ltm.to_json() == single.to_json(), threads


def test_objects_inside_an_unclosed_quoted_text_read_alike_on_any_number_of_threads(monkeypatch):
    # Long descriptions hold whole objects: the lines that begin them end each description
    # unclosed, so each virtual server is told and the objects read, also where the pieces are cut
    # within the descriptions.
    fake = "ltm pool /Common/fake {\n    min-active-members x\n}\n" * 12000
    segment = ('ltm virtual /Common/v {\n    description "' + fake + '"\n    destination /Common/10.0.0.1:80\n}\n'
               "ltm pool /Common/real {\n    min-active-members y\n}\n")
    text = segment * 7
    assert len(text) > 4 << 20
    monkeypatch.setenv("QUILVARN_THREADS", "1")
    single, messages = read_warning(text)
    assert len(messages) == 1
    assert messages[0].startswith("LTM skipped 7 objects that do not parse: ltm virtual /Common/v (line 1): "
                                  "a quoted text opened at line 2 is not closed; ")
    # the first pool of each description shares the line its quote opens: it is the description's text
    assert single.virtual_servers == [] and len(single.pools) == 7 * 12000
    for threads in ["2", "8"]:
        monkeypatch.setenv("QUILVARN_THREADS", threads)
        ltm, again = read_warning(text)
        assert again == messages, threads
        assert ltm.to_json() == single.to_json(), threads


# ---- Properties read as their defaults, unclosed items --------------------------------------------------

def member_pool(*values, key="ratio"):
    """A pool of one member for each value, each with the line "<key> <value>" (line 4, 7, ...),
    or with an empty body for None."""
    return "ltm pool /Common/p {\n    members {\n" + "".join(
        f"        m{k}:80 {{\n" + (f"            {key} {value}\n" if value is not None else "") + "        }\n"
        for k, value in enumerate(values)) + "    }\n}\n"


def number_entry(line, value, key="ratio", object_line=1):
    return f'ltm pool /Common/p (line {object_line}): {key} at line {line}: "{value}" is no number from 0 to 65535'


EMPTY_POOL = "ltm pool /Common/p {\n}\n"
# (text, the same pool without the lines that do not read, the sentence)
DEFAULTED = [
    (member_pool("x"), member_pool(None), "read 1 property as its default: " + number_entry(4, "x")),
    (member_pool("70000"), member_pool(None), "read 1 property as its default: " + number_entry(4, "70000")),
    (member_pool("-1", key="priority-group"), member_pool(None),
     "read 1 property as its default: " + number_entry(4, "-1", "priority-group")),
    ("ltm pool /Common/p {\n    min-active-members 1x\n}\n", EMPTY_POOL,
     "read 1 property as its default: " + number_entry(2, "1x", "min-active-members")),
    # a members block that does not read: a member written without its name
    ("ltm pool /Common/p {\n    members {\n        {\n            address 10.0.0.1\n        }\n    }\n}\n", EMPTY_POOL,
     "read 1 property as its default: ltm pool /Common/p (line 1): members at line 2: the block does not read"),
    # past the first five, only the count; the member that reads keeps its ratio
    (member_pool(*"abcdefg", "2"), member_pool(*[None] * 7, "2"),
     "read 7 properties as their defaults: "
     + "; ".join(number_entry(4 + 3 * k, v) for k, v in enumerate("abcde")) + "; and 2 more"),
]


@pytest.mark.parametrize("text,without,sentence", DEFAULTED,
                         ids=["letter", "too large", "negative", "pool number", "block", "more than five"])
def test_a_property_read_as_its_default_is_told(text, without, sentence):
    ltm, messages = read_warning(pool("/Common/q") + text)
    # the lines of the pool are counted from the start of the text
    assert messages == ["LTM " + re.sub(r"line (\d+)", lambda m: f"line {int(m[1]) + 7}", sentence)]
    assert [p.get_full_path() for p in ltm.pools] == ["/Common/q", "/Common/p"]
    assert ltm.pools[1].to_dict() == Pool(without).to_dict()
    # the text constructor tells the same under its own name
    with pytest.warns(UserWarning) as caught:
        alone = Pool(text)
    assert [str(w.message) for w in caught] == ["Pool " + sentence]
    assert alone.to_dict() == Pool(without).to_dict()


def test_a_property_the_model_does_not_hold_is_skipped_without_a_word():
    text = "ltm pool /Common/p {\n    slow-ramp-time x\n    reselect-tries 70000\n}\n"
    assert LTM(text).pools[0].to_dict() == Pool(text).to_dict() == Pool(EMPTY_POOL).to_dict()


@pytest.mark.parametrize("text,pools,told", [
    # an item of another kind never closed ends at the next object (a header of more than one word
    # heads no block: its lines are items of their own, which swallow nothing)
    ("vlans {\n    tag 1\n" + pool("/Common/b"), ["/Common/b"], ["unclosed", "line 1"]),
    ("ltm pool /Common/a {\n}\n{\nltm pool /Common/b {\n}\nltm pool /Common/c {\n}\n",
     ["/Common/a", "/Common/b", "/Common/c"], ["unclosed", "line 3"]),
    ("rules {\n    when {\nfolder {\n" + pool("/Common/b"), ["/Common/b"], ["unclosed", "line 1"]),
    # an object of the four kinds never closed is a skipped object
    ("ltm pool /Common/a {\n    members {\n" + pool("/Common/b"), ["/Common/b"],
     ["LTM skipped 1 object that does not parse: ltm pool /Common/a (line 1)"]),
    ("ltm snatpool /Common/s {\n    members {\n        10.0.0.1\n" + pool("/Common/b"), ["/Common/b"],
     ["LTM skipped 1 object that does not parse: ltm snatpool /Common/s (line 1)"]),
], ids=["unknown item", "stray brace", "nested unknown items", "pool", "SNAT pool"])
def test_no_item_swallows_the_next_object(text, pools, told):
    ltm, messages = read_warning(text)
    assert [p.get_full_path() for p in ltm.pools] == pools
    assert len(messages) == 1
    assert all(part in messages[0] for part in told), messages[0]


def test_the_sentences_of_one_warning():
    text = BAD_PARTITION + member_pool("x") + "vlans {\n" + pool("/Common/b")
    ltm, messages = read_warning(text)
    assert len(messages) == 1
    assert re.search(r"^LTM skipped 1 object that does not parse: auth partition P_bad \(line 1\): a number from 0 to 65535 expected at line 2\b",
                     messages[0])
    assert re.search(r"\bLTM read 1 property as its default: " + re.escape(number_entry(7, "x", object_line=4)),
                     messages[0])
    assert re.search(r"\bLTM ended 1 unclosed item\b.*\bline 11\b", messages[0])
    assert [p.get_full_path() for p in ltm.pools] == ["/Common/p", "/Common/b"]


def test_every_drop_is_told_alike_on_any_number_of_threads(monkeypatch):
    one = (member_pool("x") + "{\n" + pool("/Common/b") + "net vlan /Common/v {\n" + LTM_TEXT
           + "ltm pool /Common/a {\n    members {\n" + BAD_PARTITION)
    copies = 3 * 1024 * 1024 // len(one) + 1
    text = one * copies
    monkeypatch.setenv("QUILVARN_THREADS", "1")
    single, messages = read_warning(text)
    assert len(messages) == 1 and all(part in messages[0] for part in ["skipped", "default", "unclosed"])
    for threads in ["2", "8"]:
        monkeypatch.setenv("QUILVARN_THREADS", threads)
        ltm, again = read_warning(text)
        assert again == messages, threads
        assert ltm.to_json() == single.to_json(), threads


# ---- Text that belongs to no object -------------------------------------------------------------------

STRAY_BRACE = ("ltm snatpool /Common/s {\n}}}\n    members {\n        /Common/10.0.0.9\n    }\n}\n"
               "random words here\nltm pool /Common/p {\n}\n")
# A rule whose comment lines, "} else {" and braces within lines count no block of their own, a block and an
# object on one line, a comment line and a blank line: all of it belongs to an object.
QUIET_OUTER = ("ltm rule /Common/r {\n    when X {\n        # if { a } {\n        if { 1 } {\n            x\n"
               "        } else {\n            y\n        }\n    }\n}\nsys one { a b }\n# comment\n\n"
               "net vlan /Common/v { interfaces { 1.1 { } } tag 4 }\n")


@pytest.mark.parametrize("text,told,pools,snat_members", [
    # a stray "}" closes the SNAT pool early: the rest of its body, and loose words, are told
    (STRAY_BRACE, 'LTM skipped 3 lines that belong to no object: line 2 "}}}", line 6 "}", line 7 "random words here"',
     ["/Common/p"], []),
    # the same on one line (the line that holds the early "}" is told whole)
    ("ltm snatpool /Common/s { } }} members { /Common/10.0.0.9 } }\nrandom words here\nltm pool /Common/p { }\n",
     'LTM skipped 2 lines that belong to no object: line 1 "ltm snatpool /Common/s { } }} members { /Common/10.0.0.9 } }", '
     'line 2 "random words here"', ["/Common/p"], []),
    # the end of a cut listing, and the blanks around a line
    (pool("/Common/a") + "  ltm vir \t", 'LTM skipped 1 line that belongs to no object: line 8 "ltm vir"', ["/Common/a"], None),
    # a "}" closes a block of another kind, and no more; the first five lines are shown
    ("net vlan /Common/v {\n    tag 4\n}\n}\n}\n}\n}\n}\n}\nx\n" + pool("/Common/a"),
     'LTM skipped 7 lines that belong to no object: line 4 "}", line 5 "}", line 6 "}", line 7 "}", line 8 "}"; '
     "and 2 more", ["/Common/a"], None),
    # what an object skipped leaves is told with it, not again; the loose words after the next object are
    (BAD_VIRTUAL + "}\nwords\n" + pool("/Common/a") + "more words\n",
     "LTM skipped 1 object that does not parse: ltm virtual /Common/vs_bad (line 1): the body is empty at line 2: "
     'it needs a property. LTM skipped 1 line that belongs to no object: line 13 "more words"', ["/Common/a"], None),
    (QUIET_OUTER + pool("/Common/a"), None, ["/Common/a"], None),
    (QUIET_OUTER.replace("\n", "\r\n") + pool("/Common/a"), None, ["/Common/a"], None),
    # a block on one line pairs its quotes as bodies do: a quote inside a word opens no quoted text
    ('sys x { a"b } { c "d } e" }\nrandom words\n' + pool("/Common/a"),
     'LTM skipped 1 line that belongs to no object: line 2 "random words"', ["/Common/a"], None),
], ids=["stray brace", "on one line", "cut short", "closing braces", "after a skipped object", "quiet", "quiet CR LF",
        "quotes on one line"])
def test_text_that_belongs_to_no_object_is_told(text, told, pools, snat_members, monkeypatch):
    ltm, messages = read_warning(text)
    assert messages == ([told] if told else [])
    assert [p.get_full_path() for p in ltm.pools] == pools
    if snat_members is not None:
        assert ltm.snat_pools[0].members == snat_members
    # the same on eight threads, where the text is long enough to be cut: the copies' lines are told alike
    copies = text * (5 * 1024 * 1024 // len(text) + 1)
    monkeypatch.setenv("QUILVARN_THREADS", "1")
    single, messages = read_warning(copies)
    monkeypatch.setenv("QUILVARN_THREADS", "8")
    ltm, again = read_warning(copies)
    assert again == messages
    assert ltm.to_json() == single.to_json()
