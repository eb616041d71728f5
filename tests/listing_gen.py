"""Random listings whose objects of every kind close: objects of other kinds as devices, people and
tools write them (nested, anonymous and one-line blocks; rules with Tcl, comments, braces and quotes
inside quoted texts and comments; trailing blanks; CR LF), around objects of the kinds the module
reads. A listing made here is valid: reading it must warn nothing, and its objects of the kinds
must read as they read alone. Used by the tests and, with many more seeds, by the fuzz stage
(scripts/test)."""
import random

from helpers import KINDS

# Headers of kinds the module does not read (test_valid_listings.py holds them to that).
OTHER_HEADERS = [
    "sys global-settings", "ltm rule /Common/r{n}", "ltm monitor http /Common/m{n}", "net vlan /Common/v{n}",
    "apm policy agent resource-assign /Common/a{n}", "sys application service /Common/s{n}.app/s{n}",
    "ltm data-group internal /Common/dg{n}", "security firewall policy /Common/f{n}", "sys x /Common/x{n}",
    "ltm virtual-address /Common/10.0.0.{n}", "ltm node /Common/10.1.0.{n}", "ltm profile client-ssl /Tenant/c{n}",
    "ltm policy /Common/Drafts/p{n}", "gtm wideip a /Common/w{n}.example.com",
]

# Lines of a body that open and close nothing, as a body writes them (braces and quotes that do
# not count: inside quoted texts, in comment lines, a rule's one-character quote word).
PLAIN_LINES = [
    "interval 5", "send \"GET /{a}?b=\\\"c\\\" HTTP/1.1\\r\\n\"", "recv \"{\\\"status\\\": \\\"ok\\\"}\"",
    "description \"a } quoted { text\"", "description none", "# a comment { with \" braces } and \"quotes",
    "    # } indented comment {", "log local0. \"client {[IP::client_addr]}\"", "regexp {\"} $x",
    "set html {<a href=\"x\">link</a>}", "HTTP::respond 200 content \"<html><body>{</body></html>\"",
    "address 10.0.0.1%2", "app-service none", "options { dont-insert-empty-fragments no-tlsv1.3 }",
    "records { a { data \"x\" } b { } }", "{ row { 10.0.0.2%0 80 } }", "rows { { row { a b } } }",
    "string map {\"\\\"\" \"\"} $x", "if { $x } { return }", "members { /Common/a:80 { address 1.1.1.1 } }",
    "description \"over\nlines { with a brace\"", "words and more words", "tag 4094",
]

# Lines that open a block closed by a line "}" (the block's own last line).
OPENERS = [
    "{key} {", "{", "when HTTP_REQUEST {", "when HTTP_REQUEST { # a comment", "if {( [HTTP::header exists \"X\"]) }{ #if x",
    "} elseif { $y } {", "switch -glob [HTTP::uri] {", "\"/api*\" {", "tables {", "rows {", "{key} { # note",
]


def _blank_end(rng):
    return rng.choice(["", "", "", " ", "   ", "\t", " \t "])


def _body(rng, depth, out, indent):
    for _ in range(rng.randint(0, 4)):
        roll = rng.random()
        if depth < 4 and roll < 0.35:
            opener = rng.choice(OPENERS).replace("{key}", rng.choice(["k", "pool__members", "cert-key-chain", "x.y"]))
            if opener.startswith("} elseif"):
                # only after an "if" block of its own
                out.append(indent + "if { $x } {" + _blank_end(rng))
                _body(rng, depth + 1, out, indent + "    ")
                out.append(indent + opener + _blank_end(rng))
            else:
                out.append(indent + opener + _blank_end(rng))
            _body(rng, depth + 1, out, indent + "    ")
            out.append(indent + "}" + _blank_end(rng))
        else:
            out.append(indent + rng.choice(PLAIN_LINES) + _blank_end(rng))


def other_object(rng, n):
    """An object of another kind whose braces balance."""
    header = rng.choice(OTHER_HEADERS).format(n=n)
    if rng.random() < 0.2:
        return header + " { " + rng.choice(["address 10.0.0.1", "items { a b }", "{ items { a b } }", "", "a \"}\" b"]) + " }"
    lines = [header + " {" + _blank_end(rng)]
    _body(rng, 0, lines, "    ")
    lines.append("}" + _blank_end(rng))
    return "\n".join(lines)


KIND_TEXTS = [kind.text for kind in KINDS]

# Lines with quotes as devices and people write them into an object of one of the kinds: quoted texts
# (empty, escaped quotes, braces, lines that look like a listing's, a comment after them), comment
# lines, quoted values inside blocks.
QUOTED_LINES = [
    'description ""', 'description "19\\" rack, \\"row\\" 3"', 'description "a } quoted { text"',
    'description "over\nlines { with a brace\n}\n  ltm pool /Common/inside {\n}"',
    'description "quoted" # and a comment',
    '# a comment with a " quote and it\'s {', 'metadata {\n        k {\n            value "x y"\n        }\n    }',
    'description "ends with a brace }"',
]


def kind_object(rng, n):
    """A sample object of one of the kinds, its name ended with n, a quoted line at the head of its
    body half of the time."""
    header, body = rng.choice(KIND_TEXTS).rstrip("\n").split("\n", 1)
    if rng.random() < 0.5:
        body = "    " + rng.choice(QUOTED_LINES) + _blank_end(rng) + "\n" + body
    return header.removesuffix(" {") + f"{n} {{\n" + body


def valid_listing(seed):
    """A listing of seed `seed`, and the text of its objects of the kinds alone."""
    rng = random.Random(seed)
    parts, alone = [], []
    for n in range(rng.randint(1, 8)):
        if rng.random() < 0.5:
            obj = kind_object(rng, n)
            alone.append(obj)
        else:
            obj = other_object(rng, n)
        parts.append(obj)
        if rng.random() < 0.2:
            parts.append(rng.choice(["", "# a comment line {", "#", "   "]))
    text = "\n".join(parts) + rng.choice(["\n", "\n", "", "\n\n"])
    if rng.random() < 0.2:
        text = text.replace("\n", "\r\n")
    return text, "\n".join(alone) + "\n"
