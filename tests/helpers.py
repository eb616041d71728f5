"""What the test modules share: the document formats and their calls, the Profile class, small
builders and the attribute states tests compare, the configuration listings several modules read,
the path of the type stub and the hypothesis strategies of texts, numbers and whole listings.

A plain module that tests import by name: pytest puts this folder on the path for its test modules.
It holds no fixtures, so there is no conftest.py (which is pytest's file for fixtures and hooks, and
not one to import names from)."""
import json
import subprocess
import sys
from pathlib import Path
from typing import Callable, NamedTuple

from hypothesis import strategies as st

import quilvarn
from quilvarn import LtmPath, Pool, PoolMember, Snat, SnatPool, Virtual, partition

# ---- Formats ---------------------------------------------------------------------------------------

FORMATS = ["json", "yaml", "toml"]


def write(obj, fmt):
    return getattr(obj, "to_" + fmt)()


def read(cls, fmt, text):
    return getattr(cls, "from_" + fmt)(text)


# ---- The type stub --------------------------------------------------------------------------------

# The stub installed beside the module when there is one, else the one in the source tree.
_INSTALLED_STUB = Path(quilvarn.__file__).with_name("quilvarn.pyi")
STUB = _INSTALLED_STUB if _INSTALLED_STUB.exists() else Path(__file__).resolve().parents[1] / "src" / "quilvarn.pyi"


# ---- Generated listings ----------------------------------------------------------------------------

# The project's listing generator (bench/gen_listing.py), and the shared one beside the repository,
# which tests may compare with when it is there.
LISTING_GENERATOR = Path(__file__).resolve().parents[1] / "bench" / "gen_listing.py"
SHARED_GENERATOR = Path(__file__).resolve().parents[2] / "shared" / "bench" / "gen_config.py"


def generate_listing(*args, generator=LISTING_GENERATOR):
    """The text the generator writes for these arguments ("--apps", "40" or "--megabytes", "8")."""
    return subprocess.run([sys.executable, str(generator), *args], capture_output=True, text=True,
                          check=True).stdout


# Characters with the Unicode White_Space property, which the written-when rules trim.
WHITE_SPACE = ("\t\n\x0b\x0c\r \x85\xa0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008\u2009"
               "\u200a\u2028\u2029\u202f\u205f\u3000")


def is_blank(text):
    return text.strip(WHITE_SPACE) == ""


# ---- Values and their states ---------------------------------------------------------------------------

# Profile is a class of the module without a module attribute: reach it through a Virtual.
Profile = type(Virtual.from_json(
    '{"name":"n","destination":"d","ip-protocol":"tcp","mask":"m","profiles":[["x"]]}').profiles[0])


# Every class of the module, Profile with them.
CLASSES = [getattr(quilvarn, name) for name in quilvarn.__all__] + [Profile]


def make_profile(name, context=None):
    p = Profile()
    p.name = name
    p.context = context
    return p


def make_snat(type_, pool):
    s = Snat()
    s.type_ = type_
    s.pool = pool
    return s


def make_partition(name, rd, description):
    p = partition("auth partition Common {\n}")
    p.name, p.rd, p.description = name, rd, description
    return p


def make_snatpool(name, members, partition_):
    pool = SnatPool.new_default()
    pool.name = LtmPath(name)
    pool.members = members
    pool.partition = partition_
    return pool


def member_from(document):
    """A member holding exactly the given document's values (texts untrimmed)."""
    return PoolMember.from_json(json.dumps(document))


def pool_from(document):
    """A pool holding exactly the given document's values (texts untrimmed)."""
    return Pool.from_json(json.dumps(document))


DEFAULT_MEMBER = {"name": "", "destination": "", "priority_group": 0, "session": "", "state": "",
                  "monitor": "default", "ratio": 1}


def attributes(member):
    return {key: (getattr(member, key).get_val() if key == "name" else getattr(member, key))
            for key in DEFAULT_MEMBER}


def fqdn_pair(member):
    return member.fqdn.autopopulate, member.fqdn.name


def member_state(member):
    return attributes(member), fqdn_pair(member)


def pool_state(pool):
    state = {key: getattr(pool, key) for key in ("monitor", "description", "min_active_members", "lb_mode")}
    state["name"] = pool.name.get_val()
    state["members"] = [member_state(m) for m in pool.members]
    state["partition"] = pool.get_partition("<none>")
    return state


# The Virtual's attributes by kind, and all of them in the order of its table.
VIRTUAL_TEXTS = ["description", "partition", "ip_protocol", "mask", "translate_address", "translate_port",
                 "source"]
VIRTUAL_OPTIONAL_TEXTS = ["creation_time", "last_modified_time", "fw_enforced_policy"]
VIRTUAL_TEXT_LISTS = ["vlans", "rules", "security_log_profiles"]
VIRTUAL_FLAGS = ["vlans_enabled", "disabled"]
VIRTUAL_PATHS = ["name", "destination", "pool"]
VIRTUAL_ATTRIBUTES = ["name", "destination", "description", "partition", "ip_protocol", "creation_time",
                      "last_modified_time", "profiles", "mask", "pool", "snat", "translate_address",
                      "translate_port", "vlans", "vlans_enabled", "source", "disabled", "rules", "policies",
                      "fw_enforced_policy", "security_log_profiles"]


def plain(value):
    """An attribute value as plain Python data (paths as text, Profile and Snat as dicts)."""
    if isinstance(value, LtmPath):
        return ("path", value.get_val())
    if isinstance(value, list):
        return [plain(v) for v in value]
    if isinstance(value, tuple):
        return tuple(plain(v) for v in value)
    if hasattr(value, "to_dict"):
        return (type(value).__name__, value.to_dict(), str(value))
    return value


def virtual_state(v):
    return {a: plain(getattr(v, a)) for a in VIRTUAL_ATTRIBUTES}


# ---- Listings --------------------------------------------------------------------------------------

POOL_TEXT = """ltm pool /Tenant/pool_app {
    description "App servers"
    load-balancing-mode least-connections-member
    members {
        /Tenant/10.1.10.1%2:80 {
            address 10.1.10.1%2
            priority-group 10
            ratio 2
            session monitor-enabled
            state up
        }
        /Tenant/app-fqdn:443 {
            fqdn {
                autopopulate enabled
                name app.backend.example.com
            }
        }
        /Common/10.1.10.3:http {
            address 10.1.10.3
            monitor /Common/tcp
        }
        bare {
            session user-disabled
        }
    }
    min-active-members 1
    monitor /Tenant/mon_app and /Common/gateway_icmp
}
"""

# Every field of a virtual server.
VIRTUAL_TEXT = """ltm virtual /Common/vs_web {
    creation-time 2024-03-11:09:14:52
    description "Web front end"
    destination /Common/10.0.0.1:443
    disabled
    fw-enforced-policy /Common/fw
    ip-protocol tcp
    last-modified-time 2024-05-02:17:40:03
    mask 255.255.255.255
    partition Common
    persist {
        /Common/cookie {
            default yes
        }
    }
    policies {
        /Common/policy_a { }
        /Common/policy_b {
            rule1
            rule2
        }
    }
    pool /Common/pool_web
    profiles {
        /Common/http { }
        /Common/tcp {
            context clientside
        }
    }
    rules {
        /Common/irule_a
        /Common/irule_b
    }
    security-log-profiles {
        /Common/log_a
    }
    source 0.0.0.0/0
    source-address-translation {
        pool /Common/snat_web
        type snat
    }
    translate-address enabled
    translate-port enabled
    vlans {
        /Common/external
        /Common/internal
    }
    vlans-enabled
}
"""

PARTITION_TEXT = "auth partition Tenant {\n    default-route-domain 2\n    description \"the tenant\"\n}\n"
SNATPOOL_TEXT = "ltm snatpool /Tenant/snat_app {\n    members {\n        /Tenant/10.2.0.1\n        10.2.0.2\n    }\n}\n"


def partition_listing(name, rd=None):
    body = f"    default-route-domain {rd}\n" if rd is not None else ""
    return f"auth partition {name} {{\n{body}}}\n"


def pool_listing(name):
    return (f"ltm pool {name} {{\n    members {{\n        10.0.0.1:80 {{\n            address 10.0.0.1\n"
            "        }\n    }\n}\n")


def snatpool_listing(name):
    return f"ltm snatpool {name} {{\n    members {{\n        10.1.1.1\n    }}\n}}\n"


def virtual_listing(name):
    return f"ltm virtual {name} {{\n    destination 10.0.0.9:443\n    ip-protocol tcp\n    mask 255.255.255.255\n}}\n"


class Kind(NamedTuple):
    """A kind of object the LTM reads: the keyword its headers begin with, the LTM's list of them,
    its class, a sample object with every field written, and a builder of a listing of one object
    with the given name."""
    keyword: str
    ltm_list: str
    cls: type
    text: str
    listing: Callable[[str], str]


# The kinds in the order of the LTM's lists. The tests that go over every kind take them from here;
# test_ltm.py holds this table to the LTM's lists.
KINDS = [
    Kind("auth partition", "partitions", partition, PARTITION_TEXT, partition_listing),
    Kind("ltm virtual", "virtual_servers", Virtual, VIRTUAL_TEXT, virtual_listing),
    Kind("ltm pool", "pools", Pool, POOL_TEXT, pool_listing),
    Kind("ltm snatpool", "snat_pools", SnatPool, SNATPOOL_TEXT, snatpool_listing),
]
# A whole configuration of one object of each kind.
LTM_TEXT = "".join(kind.text for kind in KINDS)


# ---- Strategies ------------------------------------------------------------------------------------

# Texts near the keywords, with the white space and case variants the written-when tests see.
KEYWORD_TEXTS = ["default", "DEFAULT", " default ", "disabled", "Disabled\u3000", "enabled", "round-robin",
                 " ROUND-ROBIN", "Common", "common ", "none", "", " ", "\xa0", "\u200b", "8080", "~", "null",
                 "true", "yes", "a: b", "#x", "- x", "'q'", '"q"', "line\nfeed", "tab\tx", "\\"]
keyword_texts = st.one_of(
    st.sampled_from(KEYWORD_TEXTS),
    st.text(st.characters(blacklist_categories=("Cs",)), max_size=10),
)
# Canonical texts: the writers drop nothing of them, so reading what they wrote gives them back.
canonical_texts = st.text(st.characters(blacklist_categories=("Cs", "Zs", "Zl", "Zp", "Cc")),
                          min_size=1, max_size=10).filter(lambda t: t.strip() == t and t.lower() not in {
                              "default", "disabled", "round-robin", "common"})
short_texts = st.text(max_size=12)
# Texts that are blank (but not empty) do not read back unchanged: writers leave them out.
non_blank_texts = short_texts.filter(lambda t: t == "" or not is_blank(t))
u16s = st.one_of(st.sampled_from([0, 1, 2, 65535]), st.integers(0, 65535))


# Documents of members and pools: any texts, and canonical ones.
def fqdn_documents(text=keyword_texts):
    return st.fixed_dictionaries({}, optional={"autopopulate": text, "name": text})


def member_documents(text=keyword_texts, number=u16s):
    return st.fixed_dictionaries({"name": text}, optional={
        "destination": text, "priority-group": number, "session": text, "state": text,
        "fqdn": fqdn_documents(text), "monitor": text, "ratio": number})


canonical_members = st.fixed_dictionaries({"name": canonical_texts}, optional={
    "destination": canonical_texts, "priority-group": u16s, "session": canonical_texts,
    "state": canonical_texts, "fqdn": st.fixed_dictionaries({"autopopulate": canonical_texts,
                                                             "name": canonical_texts}),
    "monitor": st.one_of(st.just("default"), canonical_texts), "ratio": u16s})


def pool_documents(text=keyword_texts):
    return st.fixed_dictionaries({"name": text}, optional={
        "members": st.lists(member_documents(text), max_size=3), "monitor": text, "description": text,
        "min-active-members": u16s, "load-balancing-mode": text, "partition": text})


canonical_pools = st.fixed_dictionaries({"name": canonical_texts}, optional={
    "members": st.lists(canonical_members, min_size=1, max_size=3), "monitor": canonical_texts,
    "description": canonical_texts, "min-active-members": u16s,
    "load-balancing-mode": st.one_of(st.just("round-robin"), canonical_texts),
    "partition": st.one_of(st.just("Common"), canonical_texts)})


@st.composite
def virtuals(draw, text=short_texts):
    v = Virtual.new_default()
    for attribute in VIRTUAL_TEXTS + VIRTUAL_PATHS:
        setattr(v, attribute, draw(text))
    for attribute in VIRTUAL_OPTIONAL_TEXTS:
        setattr(v, attribute, draw(st.none() | text))
    for attribute in VIRTUAL_TEXT_LISTS:
        setattr(v, attribute, draw(st.lists(text, max_size=3)))
    for attribute in VIRTUAL_FLAGS:
        setattr(v, attribute, draw(st.booleans()))
    v.profiles = [make_profile(n, c) for n, c in draw(st.lists(st.tuples(text, st.none() | text), max_size=3))]
    v.snat = make_snat(draw(text), draw(text))
    v.policies = draw(st.lists(st.tuples(text, st.lists(text, max_size=3)), max_size=3))
    return v


# A description as listings write it: words, or a quoted text (over lines, holding braces, escaped
# quotes); a lone quote would open a quoted text that runs on to the next quote of the listing.
listing_descriptions = st.one_of(
    st.text("ab ,", max_size=6).map(str.strip),
    st.text('ab ,{}\n"', max_size=8).map(lambda t: '"' + t.replace('"', '\\"') + '"'))

# Objects of a whole configuration, each as (the keyword of its kind, its listing), with text that is
# none of them ("junk"). test_ltm.py holds LISTING_OBJECTS to the kinds.
LISTING_NAMES = st.text("abcxyz019_-.", min_size=1, max_size=8).map(lambda s: "n" + s)
LISTING_PATHS = st.tuples(st.sampled_from(["", "/Common/", "/Tenant_1/"]), LISTING_NAMES).map("".join)
LISTING_OBJECTS = {
    "auth partition": st.builds(
        lambda n, rd, d: f"auth partition {n} {{\n" + (f"    default-route-domain {rd}\n" if rd is not None else "")
        + (f"    description {d}\n" if d else "") + "}\n",
        LISTING_NAMES, st.none() | st.integers(0, 65535), listing_descriptions),
    "ltm pool": st.builds(pool_listing, LISTING_PATHS),
    "ltm snatpool": st.builds(
        lambda n, members, p: f"ltm snatpool {n} {{\n    members {{\n"
        + "".join(f"        {m}\n" for m in members) + "    }\n" + (f"    partition {p}\n" if p else "") + "}\n",
        LISTING_PATHS, st.lists(st.sampled_from(["10.0.0.1", "/Common/10.0.0.2", '"q t"']), max_size=3),
        st.sampled_from(["", "Common", "Tenant "])),
    "ltm virtual": st.builds(virtual_listing, LISTING_PATHS),
}
listing_objects = st.one_of(
    *(st.tuples(st.just(keyword), objects) for keyword, objects in LISTING_OBJECTS.items()),
    st.tuples(st.just("junk"), st.sampled_from(["# comment\n", "net vlan /Common/v {\n    tag 1\n}\n", "\n"])),
)
generated_listings = st.lists(listing_objects, max_size=8)


def listing_text(objects):
    return "".join(text for _, text in objects)


# Objects of each kind as lists of lines, with what their bodies read and what they skip:
# properties, lists, entries with bodies, unknown lines and blocks, quoted texts (a line may hold
# one over several lines, "#" and braces in it). The first line is the header, the last the "}".
def _block(head, lines):
    return [head + " {"] + ["    " + line for line in lines] + ["}"]


_quoted = st.sampled_from(['"a { b"', '"x\n# } y"', '"19\\" rack"', '"it\'s }"', '"over\n  { two\nlines"'])
_values = st.one_of(st.sampled_from(["v", "yes", "/Common/x"]), _quoted)
_unknown_items = st.recursive(
    st.builds(lambda key, value: [f"{key} {value}"], st.sampled_from(["k", "default", "owner"]), _values),
    lambda inner: st.builds(lambda name, items: _block(name, [line for item in items for line in item]),
                            st.sampled_from(["persist", "metadata", "/Common/cookie", "x"]),
                            st.lists(inner, max_size=3)),
    max_leaves=6)


# A block that the plain brace scan does not pair within its first 256 bytes.
_long_block = st.just(_block("metadata", [f"key{i} {{ value {i} }}" for i in range(20)]))


def _body(items):
    return st.lists(st.one_of(*items, _unknown_items, _long_block), max_size=5).map(
        lambda l: [line for item in l for line in item])


def _named_list(keyword, entries):
    return st.lists(entries, min_size=1, max_size=3).map(
        lambda l: _block(keyword, [line for entry in l for line in entry]))


_member = st.builds(
    _block, st.sampled_from(["/Common/10.0.0.1:80", "m:443", "app.example.com:http"]),
    _body([st.sampled_from([["address 10.0.0.1"], ["ratio 3"], ["session user-disabled"], ["monitor /Common/m"],
                            _block("fqdn", ["name app.example.com", "autopopulate enabled"])])]))
_profile = st.builds(_block, st.sampled_from(["/Common/tcp", "/Common/http"]),
                     _body([st.just(["context clientside"])]))
_policy = st.builds(_block, st.sampled_from(["/Common/p1", "/Common/p2"]),
                    st.lists(st.sampled_from(["a b", "c", "d e f"]), max_size=2))
_description = _quoted.map(lambda q: ["description " + q])

# By the keyword of their kind; test_ltm.py holds them to the kinds.
OBJECT_LINE_LISTS = {
    "ltm pool": st.builds(_block, st.just("ltm pool /Common/p"), _body([
        _named_list("members", _member), _description,
        st.sampled_from([["monitor /Common/m"], ["load-balancing-mode least-connections-member"],
                         ["min-active-members 1"]])])),
    # a virtual server's body holds an item at least
    "ltm virtual": st.builds(lambda head, body: _block(head, ["destination /Common/10.0.0.9:80"] + body), st.just("ltm virtual /Common/v"), _body([
        _named_list("profiles", _profile), _named_list("policies", _policy),
        _named_list("rules", st.sampled_from([["/Common/r1"], ["/Common/r2"]])),
        st.just(_block("source-address-translation", ["type automap", "pool /Common/s"])), _description,
        st.sampled_from([["destination /Common/10.0.0.1:80"], ["pool /Common/p"], ["ip-protocol tcp"],
                         ["mask 255.255.255.255"]])])),
    "ltm snatpool": st.builds(_block, st.just("ltm snatpool /Common/s"), _body([
        _named_list("members", st.sampled_from([["10.0.0.1"], ["/Common/10.0.0.2"]])),
        st.just(["partition Common"])])),
    "auth partition": st.builds(_block, st.just("auth partition T"), _body([
        _description, st.sampled_from([["default-route-domain 3"], ["default-route-domain 0"]])])),
}
object_line_lists = st.one_of(*OBJECT_LINE_LISTS.values())

# Comment lines as people leave them in a body: braces, quotes and "#" after the first.
COMMENT_LINES = ["# }", "# {", "# it's \"odd", '#"', "  #}{", "\t# \"x\" { }", "## { { }", "#"]


@st.composite
def objects_with_comment_lines(draw):
    """An object's text, and the same with comment lines put between the lines of its body."""
    lines = draw(object_line_lists)
    commented = list(lines)
    for _ in range(draw(st.integers(1, 4))):
        at = draw(st.integers(1, len(commented) - 1))
        commented.insert(at, draw(st.sampled_from(["", "    ", "\t"])) + draw(st.sampled_from(COMMENT_LINES)))
    return "\n".join(lines) + "\n", "\n".join(commented) + "\n"
