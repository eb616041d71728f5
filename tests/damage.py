"""Damage as people make it, done to the objects of every kind in real listings: a closing quote
deleted, a brace line put before a line, " {" added to a value line, a quote put inside an object,
a listing cut short in its last object. Each damage is read once, and the reading is held to the
clean one: it reads the same, or a warning names the damaged object's header line ("(line N)") or
the damaged line ("line N").

A plain module that tests/test_damage.py imports; `failures_of` gives one line per damaged reading
that changed in silence or warned elsewhere: the listing, the damage, its line and what changed."""
import bisect
import difflib
import hashlib
import json
import os
import re
import warnings
from pathlib import Path
from typing import NamedTuple

from helpers import KINDS
from quilvarn import LTM

_TESTS = Path(__file__).resolve().parent
# The project's listings, brelmark's, and the real ones of the shared corpus when it is beside the
# repository; a listing found twice (the corpus holds copies of brelmark's) is read once.
LISTING_FILES = (sorted((_TESTS / "data").glob("*.conf")) + sorted((_TESTS.parent / "brelmark" / "tests" / "data").glob("*.conf"))
                 + sorted((_TESTS.parents[1] / "shared" / "corpus" / "configs").glob("*.conf")))


def listings():
    """(name, text) of each listing, copies left out."""
    seen, found = set(), []
    for path in LISTING_FILES:
        text = path.read_text()
        digest = hashlib.sha256(text.encode()).digest()
        if digest not in seen:
            seen.add(digest)
            found.append((os.path.relpath(path, _TESTS.parent), text))
    return found


LISTS = [kind.ltm_list for kind in KINDS]
# The class of each kind by its keyword, and a header of any kind with its words apart by blanks:
# the longer keywords first, so that one keyword that begins another ("ltm virtual", "ltm
# virtual-address") does not take the longer one's header.
_CLASSES = {kind.keyword: kind.cls for kind in KINDS}
_HEADER = re.compile("^(?:" + "|".join(r"[ \t]+".join(map(re.escape, keyword.split()))
                                       for keyword in sorted(_CLASSES, key=len, reverse=True)) + ")(?=[ \t{])", re.M)


class Object(NamedTuple):
    """An object of one of the kinds in a listing: its constructor, its span of text (offsets), its
    first and last line (from 0) and the spans of its quoted texts (the offsets of both quotes)."""
    constructor: object
    start: int
    end: int
    first_line: int
    last_line: int
    quotes: list


class Lines:
    """The line starts of a text, to turn offsets into lines (from 0)."""

    def __init__(self, text):
        self.starts = [0] + [m.end() for m in re.finditer("\n", text)]

    def of(self, offset):
        return bisect.bisect_right(self.starts, offset) - 1

    def start(self, line):
        return self.starts[line]


def _span(text, start):
    """The end of the object whose header is at start (after its closing line) and its quoted
    texts: braces are counted outside quoted texts and comment lines; a quoted text opens at a '"'
    that begins a word and runs to the next '"' that no backslash escapes."""
    depth, quotes, i, n, line_start = 0, [], start, len(text), True
    while i < n:
        if line_start:
            line_start, first = False, i
            while first < n and text[first] in " \t":
                first += 1
            if text.startswith("#", first):
                i = text.find("\n", first)
                i, line_start = (n, False) if i < 0 else (i + 1, True)
                continue
        c = text[i]
        if c == '"' and (i == start or text[i - 1] in " \t\n{"):
            k = i + 1
            while k < n and text[k] != '"':
                k += 2 if text[k] == "\\" else 1
            quotes.append((i, k))
            i = k + 1
            continue
        if c == "{":
            depth += 1
        elif c == "}":
            depth -= 1
            if depth == 0:
                end = text.find("\n", i)
                return (n if end < 0 else end + 1), quotes
        elif c == "\n":
            line_start = True
        i += 1
    return n, quotes


def objects(text, lines):
    """The objects of the kinds, each from a header at the start of a line."""
    found = []
    for match in _HEADER.finditer(text):
        end, quotes = _span(text, match.start())
        found.append(Object(_CLASSES[" ".join(match.group().split())], match.start(), end,
                            lines.of(match.start()), lines.of(end - 1), quotes))
    return found


# ---- The damages ------------------------------------------------------------------------------------

class Damage(NamedTuple):
    """One damage: at offset `at` of the clean text, `remove` characters deleted and `insert` put
    there, or with `cut` the text ends at `at`. `lines` are the damaged lines and `header` the damaged
    object's header line in the damaged text (from 1), the places a warning may name."""
    family: str
    what: str
    at: int
    remove: int
    insert: str
    cut: bool
    lines: frozenset
    header: int
    obj: Object

    def apply(self, text, base=0):
        """The damaged text; `base` is the offset of `text` in the listing (an object's own text)."""
        at = self.at - base
        return text[:at] if self.cut else text[:at] + self.insert + text[at + self.remove:]


# The families of damage: a closing quote deleted, a line "{" or "}" put before a line, " {" added
# to the end of a value line, a '"' put at an offset, the listing cut before a line of its last
# object.
FAMILIES = ["closing-quote", "open-brace-line", "close-brace-line", "value-brace", "quote", "cut"]
BRACE_LINES = {"open-brace-line": ["{", "    {"], "close-brace-line": ["}", "}}}"]}


def _inside_quote(obj, offset):
    """Whether the offset lies within one of the object's quoted texts (after its opening quote)."""
    return any(open_ < offset <= close for open_, close in obj.quotes)


def damages(text, lines, objs, family):
    """Every place of the family's damage in the listing's objects, in text order. A line start or
    line end inside a quoted text is left out: what is put there is the text's own."""
    if family == "cut":
        objs = objs[-1:]
    for obj in objs:
        header = obj.first_line + 1
        if family == "closing-quote":
            for open_, close in obj.quotes:
                if close < len(text):
                    yield Damage(family, "closing quote deleted", close, 1, "", False,
                                 frozenset({lines.of(open_) + 1, lines.of(close) + 1}), header, obj)
        elif family in BRACE_LINES:
            for line in range(obj.first_line, obj.last_line + 1):
                start = lines.start(line)
                if _inside_quote(obj, start):
                    continue
                for brace in BRACE_LINES[family]:
                    yield Damage(family, f"line {brace!r} put before", start, 0, brace + "\n", False,
                                 frozenset({line + 1}), header + (line == obj.first_line), obj)
        elif family == "value-brace":
            for line in range(obj.first_line + 1, obj.last_line):
                end = lines.start(line + 1) - 1
                value = text[lines.start(line):end].strip()
                if value and value != "}" and not value.endswith("{") and not _inside_quote(obj, end):
                    yield Damage(family, "' {' added to", end, 0, " {", False, frozenset({line + 1}), header, obj)
        elif family == "quote":
            for at in range(obj.start, obj.end):
                yield Damage(family, f"'\"' put at column {at - lines.start(lines.of(at)) + 1} of", at, 0, '"',
                             False, frozenset({lines.of(at) + 1}), header, obj)
        elif family == "cut":
            for line in range(obj.first_line + 1, obj.last_line + 1):
                yield Damage(family, "text cut before", lines.start(line), 0, "", True,
                             frozenset({line, line + 1}), header, obj)


# ---- Readings ----------------------------------------------------------------------------------------

def caught(call, *args):
    """The result of a call (None where it raised) and what it said: its warnings' messages, and
    its error as "raised <type>: <message>"."""
    with warnings.catch_warnings(record=True) as said:
        warnings.simplefilter("always")
        try:
            result = call(*args)
        except Exception as error:  # noqa: BLE001 - the error is what is told
            return None, [str(w.message) for w in said] + [f"raised {type(error).__name__}: {error}"]
    return result, [str(w.message) for w in said]


def reading(ltm):
    """The objects of an LTM, each list in text order, as documents."""
    return {kind_list: [item.to_json() for item in getattr(ltm, kind_list)] for kind_list in LISTS}


def names_place(messages, damage):
    """Whether a message names the damaged object's header or a damaged line."""
    lines = "|".join(map(str, damage.lines))
    place = re.compile(rf"\(line {damage.header}\)|\bline ({lines})\b")
    return any(place.search(message) for message in messages)


def _short(value, width=60):
    text = json.dumps(value) if not isinstance(value, str) else repr(value)
    return text if len(text) <= width else text[:width - 3] + "..."


def diff(clean, damaged):
    """One line: which objects of each list were lost, added or changed, and how."""
    told = []
    for kind_list in LISTS:
        before, after = clean[kind_list], damaged[kind_list]
        for op, i1, i2, j1, j2 in difflib.SequenceMatcher(a=before, b=after, autojunk=False).get_opcodes():
            olds, news = [json.loads(x) for x in before[i1:i2]], [json.loads(x) for x in after[j1:j2]]
            if op == "replace" and len(olds) == len(news):
                for old, new in zip(olds, news):
                    keys = [k for k in dict.fromkeys([*old, *new]) if old.get(k) != new.get(k)]
                    told.append(f"{kind_list} {old.get('name')}: " + ", ".join(
                        f"{k} {_short(old.get(k))} -> {_short(new.get(k))}" for k in keys))
            elif op != "equal":
                told += [f"{kind_list} lost {o.get('name')}" for o in olds]
                told += [f"{kind_list} added {_short(o.get('name'))}" for o in news]
    return "; ".join(told)


class Listing:
    """A listing, its objects and its clean reading."""

    def __init__(self, name, text):
        self.name, self.text = name, text
        self.lines = Lines(text)
        self.objects = objects(text, self.lines)
        ltm, self.messages = caught(LTM, text)
        self.clean = reading(ltm)

    def places(self, family, stride=1):
        """Every stride-th place of the family's damage."""
        return list(damages(self.text, self.lines, self.objects, family))[::stride]

    def failure(self, damage, messages, change):
        where = sorted(damage.lines)
        said = " | ".join(messages) if messages else "no warning"
        return (f"{self.name}: {damage.what} line {where[-1] if damage.cut else where[0]} "
                f"(object at line {damage.header}): {change} [{_short(said, 160)}]")

    def ltm_failure(self, damage):
        """The failure line of the damaged listing's reading, or None where it holds."""
        ltm, messages = caught(LTM, damage.apply(self.text))
        if ltm is None:
            return self.failure(damage, messages, "LTM raised")
        damaged = reading(ltm)
        if damaged == self.clean or names_place(messages, damage):
            return None
        kind = "warned elsewhere" if messages else "silent"
        return self.failure(damage, messages, f"{kind}: {diff(self.clean, damaged)}")

    def constructor_failure(self, damage):
        """The failure line of the damaged object read alone by its constructor: it must read as the
        clean object, or warn, or raise RuntimeError."""
        obj = damage.obj
        own = self.text[obj.start:obj.end]
        clean, _ = caught(obj.constructor, own)
        result, messages = caught(obj.constructor, damage.apply(own, obj.start))
        raised = messages[-1:] and messages[-1].startswith("raised ")
        if raised and messages[-1].startswith("raised RuntimeError") or messages and not raised:
            return None
        if result is not None and result.to_json() == clean.to_json():
            return None
        if result is None:
            return self.failure(damage, messages, f"{obj.constructor.__name__} {messages[-1]}")
        old, new = json.loads(clean.to_json()), json.loads(result.to_json())
        keys = [k for k in dict.fromkeys([*old, *new]) if old.get(k) != new.get(k)]
        return self.failure(damage, messages, f"{obj.constructor.__name__} silent: " + ", ".join(
            f"{k} {_short(old.get(k))} -> {_short(new.get(k))}" for k in keys))
