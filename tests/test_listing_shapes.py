"""Shapes of listings as devices, people and other tools write them: bodies with lines they do not
know, quoted texts over several lines, comment lines inside blocks, the virtual server's type words
among the words of a one-line block, numbers with blanks after them, entries of profiles, policies
and members without braces, comment lines holding braces and quotes in the blocks a body skips and
in its lists, empty member bodies and lists written "none". Each shape is read written line by line and on one line,
and round-trips through the document forms; whole listings read the same under the changes of
line ends, indentation and layout that editors and tools make."""
import json
import warnings
from pathlib import Path

import pytest
from hypothesis import given, settings

from helpers import FORMATS, KINDS, objects_with_comment_lines, read, write
from quilvarn import LTM, Pool, SnatPool, Virtual, partition

DATA = Path(__file__).resolve().parent / "data"
SHAPES = DATA / "shapes.conf"
CORPUS = Path(__file__).resolve().parents[2] / "shared" / "corpus" / "configs"
LISTINGS = sorted(DATA.glob("*.conf")) + sorted(CORPUS.glob("*.conf"))


def as_documents(obj):
    """Checks that the object reads back from every document form as it was, and that its dict
    form is the JSON form's data."""
    for fmt in FORMATS:
        assert read(type(obj), fmt, write(obj, fmt)).to_dict() == obj.to_dict(), fmt
    assert json.loads(json.dumps(obj.to_dict())) == json.loads(obj.to_json())


def profiles(v):
    return [(p.name, p.context) for p in v.profiles]


def member_names(pool):
    return [m.name.get_val() for m in pool.members]


# ---- The listing of shapes ---------------------------------------------------------------------------

def test_the_listing_of_shapes_reads_every_object():
    ltm = LTM(SHAPES.read_text())   # and warns nothing: the test run makes warnings errors
    assert [(p.name, p.rd, p.description) for p in ltm.partitions] == [
        ("Tenant", 2, '"Web tenant, \\"blue\\" rack"'), ("Lab", 7, '"lab { staging }"'), ("Common", 0, "")]
    # the lines inside quoted texts that look like object headers begin no object
    assert [p.get_full_path() for p in ltm.pools] == ["/Tenant/App1/web_pool", "/Common/quiet_pool"]
    assert [v.name.get_val() for v in ltm.virtual_servers] == [
        "/Tenant/App1/web_vs", "/Common/block_vs", "/Common/relay_vs", "/Common/forward_vs"]
    assert [(s.name.get_val(), s.members) for s in ltm.snat_pools] == [
        ("/Tenant/snat_web", ["/Tenant/10.1.30.1%2", "/Tenant/10.1.30.2%2"]), ("/Common/snat_spare", [])]


def test_the_pools_of_the_listing():
    web, quiet = LTM(SHAPES.read_text()).pools
    assert web.description == ('"Web tier, owner: ops\nchange 4711 { moved to route domain 2 }\n'
                               '  ltm pool /Tenant/App1/fake_pool {\n}"')
    assert (web.lb_mode, web.min_active_members, web.monitor) == ("least-connections-member", 1, "/Tenant/https_443")
    first, empty, empty_on_two_lines, fqdn = web.members
    assert (first.name.get_val(), first.destination, first.priority_group, first.ratio) == (
        "10.1.20.11%2:https", "10.1.20.11%2", 2, 3)
    # empty bodies: the member's name and defaults, its siblings kept
    assert empty.to_dict() == {"name": "10.1.20.12%2:https", "destination": "none"}
    assert empty_on_two_lines.to_dict() == {"name": "10.1.20.13%2:8443", "destination": "none"}
    assert (fqdn.name.get_val(), fqdn.destination, fqdn.session) == (
        "app.example.com:https", "app.example.com", "user-disabled")
    assert (fqdn.fqdn.autopopulate, fqdn.fqdn.name) == ("enabled", "app.example.com")
    assert (quiet.members, quiet.monitor) == ([], "none")


def test_the_virtual_servers_of_the_listing():
    web, block, relay, forward = LTM(SHAPES.read_text()).virtual_servers
    assert web.description == ('"19\\" rack, row 3\n# not a comment: the text goes on\n'
                               '  ltm virtual /Tenant/App1/fake_vs {\n}"')
    assert (web.destination.get_val(), web.pool.get_val()) == ("/Tenant/10.1.10.20%2:https", "/Tenant/App1/web_pool")
    assert profiles(web) == [("/Common/http", None), ("/Common/tcp", None), ("/Common/clientssl", "clientside")]
    assert (web.rules, web.vlans, web.vlans_enabled) == (["/Common/redirect_rule"], ["/Common/external"], True)
    assert (web.snat.type_, web.snat.pool, web.source) == ("snat", "/Tenant/snat_web", "0.0.0.0/0")
    # type words among the words of a one-line object
    assert (block.translate_address, block.ip_protocol, block.mask, block.disabled) == (
        "disabled", "tcp", "255.255.255.255", False)
    assert profiles(block) == [("/Common/http", None), ("/Common/tcp", "all")]
    assert (relay.ip_protocol, relay.mask, profiles(relay), relay.vlans_enabled) == (
        "udp", "any", [("/Common/udp", None)], False)
    # lists written "none"
    assert (forward.policies, forward.profiles, forward.rules, forward.security_log_profiles, forward.vlans) == (
        [], [], [], [], [])
    assert (forward.ip_protocol, forward.translate_address, forward.translate_port) == ("any", "disabled", "disabled")


def test_the_objects_of_the_listing_round_trip():
    ltm = LTM(SHAPES.read_text())
    as_documents(ltm)
    for obj in ltm.partitions + ltm.pools + ltm.virtual_servers + ltm.snat_pools:
        as_documents(obj)


# ---- Each shape, line by line and on one line -----------------------------------------------------------

# (class, the object written line by line, the same on one line or None, what is read, its value)
def case(cls, lines, one_line, get, expected, id):
    return pytest.param(cls, lines, one_line, get, expected, id=id)


SKIPPED_LINES = [
    case(SnatPool, 'ltm snatpool /Common/sp {\n    description "x"\n    members {\n        10.0.0.1\n    }\n}\n',
         'ltm snatpool /Common/sp { description "x" members { 10.0.0.1 } }',
         lambda s: s.members, ["10.0.0.1"], "SNAT pool description"),
    case(SnatPool, "ltm snatpool sp {\n    metadata {\n        owner {\n            value ops\n        }\n    }\n"
                   "    members {\n        10.0.0.1\n    }\n    partition Common\n}\n",
         "ltm snatpool sp { metadata { owner { value ops } } members { 10.0.0.1 } partition Common }",
         lambda s: (s.members, s.partition), (["10.0.0.1"], "Common"), "SNAT pool block"),
    case(partition, "auth partition P {\n    inherited-traffic-group true\n    default-route-domain 3\n}\n",
         "auth partition P { inherited-traffic-group true default-route-domain 3 }",
         lambda p: p.rd, 3, "partition line"),
    case(partition, 'auth partition P {\n    metadata {\n        owner {\n            value ops\n        }\n    }\n'
                    '    description "x"\n}\n',
         'auth partition P { metadata { owner { value ops } } description "x" }',
         lambda p: (p.rd, p.description), (0, '"x"'), "partition block"),
]

LONG_RULES = " ".join(f"/Common/rule_{k:02}" for k in range(20))
QUOTED = [
    case(Virtual, 'ltm virtual /Common/v {\n    description "first line\nsecond { line"\n'
                  '    destination /Common/1.1.1.1:80\n    pool /Common/p\n}\n',
         'ltm virtual /Common/v { description "first line\nsecond { line" destination /Common/1.1.1.1:80 pool /Common/p }',
         lambda v: (v.description, v.destination.get_val(), v.pool.get_val()),
         ('"first line\nsecond { line"', "/Common/1.1.1.1:80", "/Common/p"), "over two lines"),
    case(Virtual, 'ltm virtual /Common/v {\n    description "19\\" rack"\n    destination /Common/1.1.1.1:80\n}\n',
         'ltm virtual /Common/v { description "19\\" rack" destination /Common/1.1.1.1:80 }',
         lambda v: (v.description, v.destination.get_val()), ('"19\\" rack"', "/Common/1.1.1.1:80"), "escaped quote"),
    # past 256 bytes on one line
    case(Virtual, 'ltm virtual /Common/v {\n    description "19\\" rack"\n    destination /Common/1.1.1.1:80\n'
                  '    rules {\n' + "".join(f"        {r}\n" for r in LONG_RULES.split()) + "    }\n}\n",
         'ltm virtual /Common/v { description "19\\" rack" destination /Common/1.1.1.1:80 rules { ' + LONG_RULES + " } }",
         lambda v: (v.description, v.destination.get_val(), len(v.rules)), ('"19\\" rack"', "/Common/1.1.1.1:80", 20),
         "escaped quote, long line"),
    case(Virtual, 'ltm virtual /Common/v {\n    description "a # b } c {"\n    mask any\n}\n',
         'ltm virtual /Common/v { description "a # b } c {" mask any }',
         lambda v: (v.description, v.mask), ('"a # b } c {"', "any"), "hash and braces"),
    case(Pool, 'ltm pool /Common/p {\n    description "x\n ltm pool /Common/fake {\n}"\n    monitor /Common/tcp\n}\n',
         'ltm pool /Common/p { description "x\n ltm pool /Common/fake {\n}" monitor /Common/tcp }',
         lambda p: (p.description, p.monitor), ('"x\n ltm pool /Common/fake {\n}"', "/Common/tcp"),
         "indented header inside"),
    case(partition, 'auth partition P {\n    description "lab\n{ staging \\\\"\n    default-route-domain 4\n}\n',
         'auth partition P { description "lab\n{ staging \\\\" default-route-domain 4 }',
         lambda p: (p.description, p.rd), ('"lab\n{ staging \\\\"', 4), "escaped backslash before the end"),
]

# The "one line" forms here open a block read as words, with a comment line inside it.
COMMENTS = [
    case(Virtual, "ltm virtual v {\n    profiles {\n        # both sides\n        /Common/tcp { }\n    }\n}\n",
         "ltm virtual v { profiles { /Common/tcp { }\n        # both sides\n    } }",
         profiles, [("/Common/tcp", None)], "profiles"),
    case(Virtual, "ltm virtual v {\n    # moved in May\n    destination /Common/1.1.1.1:80\n    pool /Common/p\n}\n",
         "ltm virtual v { destination /Common/1.1.1.1:80\n    # moved in May\n    pool /Common/p }",
         lambda v: (v.destination.get_val(), v.pool.get_val()), ("/Common/1.1.1.1:80", "/Common/p"), "body"),
    case(Virtual, "ltm virtual v {\n    source-address-translation {\n        # outbound\n        type automap\n    }\n}\n",
         "ltm virtual v { source-address-translation {\n        # outbound\n        type automap } }",
         lambda v: v.snat.type_, "automap", "source-address-translation"),
    case(Virtual, "ltm virtual v {\n    rules {\n        # first\n        /Common/r1\n        #second\n    }\n"
                  "    vlans {\n        # inside\n        /Common/internal\n    }\n}\n",
         "ltm virtual v { rules { /Common/r1\n        # first\n    } vlans {\n    # inside\n    /Common/internal } }",
         lambda v: (v.rules, v.vlans), (["/Common/r1"], ["/Common/internal"]), "rules and vlans"),
    case(SnatPool, "ltm snatpool sp {\n    members {\n        # the first\n        10.0.0.1\n    }\n}\n",
         "ltm snatpool sp { members { 10.0.0.1\n        # the last\n    } }",
         lambda s: s.members, ["10.0.0.1"], "SNAT pool members"),
    case(Pool, "ltm pool p {\n    members {\n        # primary\n        m:80 {\n            # from the review\n"
               "            ratio 2\n        }\n    }\n}\n",
         "ltm pool p { members { m:80 { ratio 2\n            # from the review\n        } } }",
         lambda p: [(m.name.get_val(), m.ratio) for m in p.members], [("m:80", 2)], "members and member body"),
    case(partition, "auth partition P {\n    # the lab\n    default-route-domain 3\n}\n",
         "auth partition P { default-route-domain 3\n    # the lab\n}",
         lambda p: p.rd, 3, "partition"),
    # after a value on its line, "#" is part of the value
    case(Virtual, "ltm virtual v {\n    description x # y\n}\n", None, lambda v: v.description, "x # y",
         "hash after a value"),
    case(Virtual, "ltm virtual v {\n    destination /Common/1.1.1.1:80\n    policies {\n        # the first\n"
                  "        /Common/p1\n        /Common/p2 {\n        }\n        # the last\n    }\n}\n",
         "ltm virtual v { destination /Common/1.1.1.1:80 policies { /Common/p1\n        # the middle\n"
         "        /Common/p2 { } } }",
         lambda v: v.policies, [("/Common/p1", []), ("/Common/p2", [])], "policies"),
]

# A comment line counts no brace and opens no quoted text: in a block the body skips, in the lists
# of members, profiles, policies, rules and translations, and in the blocks of unknown lines of each
# kind. The one-line forms hold the comment line in a block read as words.
COMMENTS_WITH_BRACES = ["# }", "# {", "# it's \"odd", "\t#}{ \"x"]
BRACED_COMMENTS = [
    case_ for comment in COMMENTS_WITH_BRACES for case_ in [
        case(Pool, f"ltm pool /Common/p {{\n    persist {{\n        {comment}\n        k v\n    }}\n"
                   '    description "d"\n    monitor /Common/m\n}\n',
             f'ltm pool /Common/p {{ persist {{ k v\n        {comment}\n    }} description "d" monitor /Common/m }}',
             lambda p: (p.description, p.monitor), ('"d"', "/Common/m"), f"pool block, {comment}"),
        case(Pool, f"ltm pool /Common/p {{\n    members {{\n        {comment}\n        m:80 {{\n            {comment}\n"
                   '            ratio 2\n        }\n    }\n    description "d"\n}\n',
             f'ltm pool /Common/p {{ members {{ m:80 {{ ratio 2\n            {comment}\n        }}\n        {comment}\n'
             '    } description "d" }',
             lambda p: ([(m.name.get_val(), m.ratio) for m in p.members], p.description), ([("m:80", 2)], '"d"'),
             f"members, {comment}"),
        case(Virtual, f"ltm virtual /Common/v {{\n    profiles {{\n        {comment}\n        /Common/tcp {{\n"
                      f"            {comment}\n            context all\n        }}\n    }}\n    rules {{\n        {comment}\n"
                      f"        /Common/r\n    }}\n    source-address-translation {{\n        {comment}\n        type automap\n"
                      '    }\n    description "d"\n}\n',
             f"ltm virtual /Common/v {{ profiles {{ /Common/tcp {{ context all\n            {comment}\n        }}\n"
             f"        {comment}\n    }} rules {{ /Common/r\n        {comment}\n    }} source-address-translation {{"
             f' type automap\n        {comment}\n    }} description "d" }}',
             lambda v: (profiles(v), v.rules, v.snat.type_, v.description),
             ([("/Common/tcp", "all")], ["/Common/r"], "automap", '"d"'), f"virtual server lists, {comment}"),
        case(Virtual, f"ltm virtual /Common/v {{\n    policies {{\n        {comment}\n        /Common/p1 {{\n"
                      f"            {comment}\n            a b\n        }}\n        /Common/p2\n    }}\n"
                      '    description "d"\n}\n',
             f"ltm virtual /Common/v {{ policies {{ /Common/p1 {{\n            {comment}\n            a b\n        }}"
             f' /Common/p2\n        {comment}\n    }} description "d" }}',
             lambda v: (v.policies, v.description), ([("/Common/p1", ["a b"]), ("/Common/p2", [])], '"d"'),
             f"policies, {comment}"),
        case(SnatPool, f"ltm snatpool /Common/s {{\n    metadata {{\n        {comment}\n    }}\n    members {{\n"
                       f"        {comment}\n        10.0.0.1\n    }}\n    partition Common\n}}\n",
             f"ltm snatpool /Common/s {{ metadata {{ k v\n        {comment}\n    }} members {{ 10.0.0.1\n        {comment}\n"
             "    } partition Common }",
             lambda s: (s.members, s.partition), (["10.0.0.1"], "Common"), f"SNAT pool, {comment}"),
        case(partition, f"auth partition P {{\n    metadata {{\n        {comment}\n    }}\n    description \"d\"\n"
                        "    default-route-domain 3\n}\n",
             f'auth partition P {{ metadata {{ k v\n        {comment}\n    }} description "d" default-route-domain 3 }}',
             lambda p: (p.description, p.rd), ('"d"', 3), f"partition, {comment}"),
    ]]

# Each type word among the words of a one-line block, and the properties after it read.
TYPE_WORDS = ["enabled", "disabled", "vlans-enabled", "vlans-disabled", "ip-forward", "l2-forward", "reject",
              "stateless", "dhcp-relay", "internal"]
TYPES = [
    case(Virtual, f"ltm virtual /Common/v {{\n    destination /Common/1.1.1.1:80\n    {word}\n    translate-address disabled\n"
                  "    ip-protocol tcp\n    mask 255.255.255.255\n    profiles {\n        /Common/tcp { }\n    }\n}\n",
         f"ltm virtual /Common/v {{ destination /Common/1.1.1.1:80 {word} translate-address disabled ip-protocol tcp "
         "mask 255.255.255.255 profiles { /Common/tcp { } } }",
         lambda v: (v.translate_address, v.ip_protocol, v.mask, profiles(v), v.disabled, v.vlans_enabled),
         ("disabled", "tcp", "255.255.255.255", [("/Common/tcp", None)], word == "disabled", word == "vlans-enabled"),
         word)
    for word in TYPE_WORDS]

NONE = "ltm virtual v {\n" + "".join(f"    {key} none\n" for key in [
    "policies", "pool", "profiles", "rules", "security-log-profiles", "vlans"]) + "}\n"
VALUES = [
    case(Pool, "ltm pool p {\n    members {\n        m:80 {\n            priority-group 2 \n            ratio 3 \n"
               "        }\n    }\n    min-active-members 1 \n}\n",
         "ltm pool p { members { m:80 { priority-group 2  ratio 3  } }  min-active-members 1  }",
         lambda p: (p.members[0].ratio, p.members[0].priority_group, p.min_active_members), (3, 2, 1),
         "numbers with blanks after them"),
    case(partition, "auth partition P {\n    default-route-domain 5 \n}\n", "auth partition P { default-route-domain 5  }",
         lambda p: p.rd, 5, "route domain with a blank after it"),
    case(Virtual, "ltm virtual v {\n    profiles {\n        /Common/http\n        /Common/tcp\n    }\n}\n",
         "ltm virtual v { profiles { /Common/http /Common/tcp } }",
         profiles, [("/Common/http", None), ("/Common/tcp", None)], "profiles without braces"),
    case(Virtual, "ltm virtual v {\n    profiles {\n        /Common/http\n        /Common/ssl {\n"
                  "            context clientside\n        }\n    }\n}\n",
         "ltm virtual v { profiles { /Common/http /Common/ssl { context clientside } } }",
         profiles, [("/Common/http", None), ("/Common/ssl", "clientside")], "profiles with and without braces"),
    case(Virtual, "ltm virtual v {\n    policies {\n        /Common/pol\n    }\n}\n",
         "ltm virtual v { policies { /Common/pol } }", lambda v: v.policies, [("/Common/pol", [])],
         "policies without braces"),
    case(Virtual, "ltm virtual v {\n    policies {\n        /Common/a\n        /Common/b {\n        }\n"
                  "        /Common/c\n    }\n    pool /Common/p\n}\n",
         "ltm virtual v { policies { /Common/a /Common/b { } /Common/c } pool /Common/p }",
         lambda v: (v.policies, v.pool.get_val()), ([("/Common/a", []), ("/Common/b", []), ("/Common/c", [])], "/Common/p"),
         "policies with and without braces"),
    case(Pool, "ltm pool p {\n    members {\n        n1:80\n        n2:80 {\n            address 10.0.0.2\n"
               "        }\n        n3:80\n    }\n}\n",
         "ltm pool p { members { n1:80 n2:80 { address 10.0.0.2 } n3:80 } }",
         lambda p: [m.to_dict() for m in p.members],
         [{"name": "n1:80", "destination": "none"}, {"name": "n2:80", "destination": "10.0.0.2"},
          {"name": "n3:80", "destination": "none"}], "members with and without braces"),
    case(Pool, "ltm pool p {\n    members {\n        n1:80 { }\n        n2:80 {\n            address 10.0.0.2\n"
               "        }\n    }\n}\n",
         "ltm pool p { members { n1:80 { } n2:80 { address 10.0.0.2 } } }",
         lambda p: [m.to_dict() for m in p.members],
         [{"name": "n1:80", "destination": "none"}, {"name": "n2:80", "destination": "10.0.0.2"}], "empty member body"),
    case(Pool, "ltm pool p {\n    members {\n        n0:80 {\n            address 10.0.0.1\n        }\n"
               "        n1:80 {\n        }\n    }\n}\n",
         "ltm pool p { members { n0:80 { address 10.0.0.1 } n1:80 {\n} } }",
         member_names, ["n0:80", "n1:80"], "empty member body on two lines"),
    case(SnatPool, "ltm snatpool sp {\n    members none\n    partition Common\n}\n",
         "ltm snatpool sp { members none partition Common }",
         lambda s: (s.members, s.partition), ([], "Common"), "SNAT pool members none"),
    case(Pool, "ltm pool p {\n    members none\n    monitor none\n}\n", "ltm pool p { members none monitor none }",
         lambda p: (p.members, p.monitor), ([], "none"), "pool members none"),
    case(Virtual, NONE, NONE.replace("\n   ", "").replace("\n", " "),
         lambda v: (v.policies, v.profiles, v.rules, v.security_log_profiles, v.vlans, v.pool.get_val()),
         ([], [], [], [], [], "none"), "virtual server lists none"),
]


SHAPES_BY_NAME = {"skipped": SKIPPED_LINES, "quoted": QUOTED, "comments": COMMENTS,
                  "comments with braces": BRACED_COMMENTS, "type words": TYPES, "values": VALUES}
# Each case of the tables written line by line and, where it has one, on one line.
SHAPE_CASES = [pytest.param(cls, text, get, expected, id=f"{shape}: {param.id}, {form}")
               for shape, table in SHAPES_BY_NAME.items() for param in table
               for cls, lines, one_line, get, expected in [param.values]
               for form, text in [("lines", lines), ("one line", one_line)] if text is not None]


@pytest.mark.parametrize("cls, text, get, expected", SHAPE_CASES)
def test_each_shape_reads_and_round_trips(cls, text, get, expected):
    obj = cls(text)
    assert get(obj) == expected
    as_documents(obj)


@pytest.mark.parametrize("cls, text, get, expected", SHAPE_CASES)
def test_each_shape_reads_alike_inside_a_whole_configuration(cls, text, get, expected):
    attribute = {Virtual: "virtual_servers", Pool: "pools", SnatPool: "snat_pools", partition: "partitions"}[cls]
    assert getattr(LTM(text), attribute)[0].to_dict() == cls(text).to_dict()


@pytest.mark.parametrize("text", [
    "auth partition P {\n    default-route-domain x\n}\n", "auth partition P { default-route-domain x }",
    "auth partition P {\n    inherited-traffic-group true\n    default-route-domain 70000\n}\n"])
def test_a_route_domain_that_is_no_number_still_fails_its_partition(text):
    with pytest.raises(RuntimeError, match="^Parsing Error: "):
        partition(text)


@pytest.mark.parametrize("threads", ["1", "2", "8"])
def test_a_line_that_begins_an_object_ends_a_quoted_text_unclosed(monkeypatch, threads):
    # A deleted closing quote costs the object that holds it, told with the quote's line; the
    # objects after it read as if it were closed.
    one = ('ltm virtual /Common/v {\n    description "x\nltm pool /Common/inside {\n}"\n'
           "    destination /Common/1.1.1.1:80\n    ip-protocol tcp\n    mask 255.255.255.255\n}\n"
           'ltm pool /Common/p {\n    description "y\nauth partition Inside {\n}\nltm snatpool inside {\n}\n"\n}\n')
    copies = 3 * 1024 * 1024 // len(one) + 1
    monkeypatch.setenv("QUILVARN_THREADS", threads)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        ltm = LTM(one * copies)
    assert [p.name for p in ltm.partitions] == ["Inside"] * copies + ["Common"]
    assert [s.name.get_val() for s in ltm.snat_pools] == ["inside"] * copies
    assert [p.get_full_path() for p in ltm.pools] == ["/Common/inside"] * copies
    assert ltm.virtual_servers == []
    [message] = [str(w.message) for w in caught]
    assert message.startswith(f"LTM skipped {2 * copies} objects that do not parse: "
                              "ltm virtual /Common/v (line 1): a quoted text opened at line 2 is not closed; "
                              "ltm pool /Common/p (line 9): a quoted text opened at line 10 is not closed; ")


@pytest.mark.parametrize("text,at", [
    ('ltm pool /Common/p {\n    description "x\n}\nltm pool /Common/q {\n}\n', "ltm pool /Common/q {\n}\n"),
    # the body meets the line that begins the next object before the "}" it would take for its own
    ('ltm pool /Common/p {\n    monitor /Common/m\nltm pool /Common/q {\n}\n}\n', "ltm pool /Common/q {\n}\n}\n"),
])
def test_a_text_constructor_reads_its_object_up_to_a_line_that_begins_another(text, at):
    with pytest.raises(RuntimeError) as raised:
        Pool(text)
    assert str(raised.value) == f"Parsing Error: Error {{ input: {json.dumps(at)}, code: Tag }}"


# An object of each kind, written on lines and on one line, with its keyword's words apart by one
# space; a test puts other blanks there.
SPACED_OBJECTS = [
    (Virtual, "ltm virtual /Common/v {\n    destination /Common/1.1.1.1:80\n    pool /Common/p\n}\n",
     "ltm virtual /Common/v { destination /Common/1.1.1.1:80 pool /Common/p }\n"),
    (Pool, "ltm pool /Common/p {\n    monitor /Common/m\n}\n", "ltm pool /Common/p { monitor /Common/m }\n"),
    (SnatPool, "ltm snatpool /Common/s {\n    members {\n        /Common/10.0.0.9\n    }\n}\n",
     "ltm snatpool /Common/s { members { /Common/10.0.0.9 } }\n"),
    (partition, "auth partition P {\n    default-route-domain 3\n}\n", "auth partition P { default-route-domain 3 }\n"),
]


HEADER_STARTS = tuple(kind.keyword + " " for kind in KINDS)


def test_there_is_a_spaced_object_of_each_kind():
    missing = [kind.keyword for kind in KINDS if kind.cls not in {cls for cls, *_ in SPACED_OBJECTS}]
    assert missing == [], f"add an object of {missing} to SPACED_OBJECTS in tests/test_listing_shapes.py"


@pytest.mark.parametrize("blanks", ["\t", "  ", " \t "], ids=["tab", "two spaces", "mixed"])
@pytest.mark.parametrize("form", [1, 2], ids=["lines", "one line"])
def test_a_keyword_reads_with_any_run_of_blanks_between_its_words(monkeypatch, blanks, form):
    def odd(text):
        return "".join(line.replace(" ", blanks, 1) if line.startswith(HEADER_STARTS) else line
                       for line in text.splitlines(keepends=True))
    for cls, *texts in SPACED_OBJECTS:
        text = texts[form - 1]
        assert cls(odd(text)).to_json() == cls(text).to_json()
    listing = "".join(texts[form - 1] for _, *texts in SPACED_OBJECTS)
    copies = 3 * 1024 * 1024 // len(listing) + 1
    for threads in ["1", "8"]:
        monkeypatch.setenv("QUILVARN_THREADS", threads)
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            assert LTM(odd(listing)).to_json() == LTM(listing).to_json()
            big = LTM(odd(listing) * copies)
        assert big.to_json() == LTM(listing * copies).to_json()
        assert len(big.pools) == copies


@settings(max_examples=300, deadline=None)
@given(objects_with_comment_lines())
def test_comment_lines_in_a_body_change_nothing(texts):
    plain, commented = texts
    cls = next(kind.cls for kind in KINDS if plain.startswith(kind.keyword + " "))
    assert cls(commented).to_dict() == cls(plain).to_dict()
    assert LTM(commented).to_dict() == LTM(plain).to_dict()   # and no warning: the run makes them errors


@pytest.mark.parametrize("comment", ["# {", "# }", "# it's \"odd {"])
def test_a_rule_with_braces_in_its_comment_lines_is_skipped_whole(comment):
    # The skip of other kinds is unchanged by what bodies do with comment lines: it reads lines.
    rule = ("ltm rule /Common/r {\n    when HTTP_REQUEST {\n" f"        {comment}\n"
            '        if { 1 } {\n            log local0. "}"\n        }\n    }\n}\n')
    ltm = LTM(rule + "ltm pool /Common/p {\n    monitor /Common/m\n}\n" + rule
              + "ltm virtual /Common/v {\n    destination /Common/1.1.1.1:80\n}\n")
    assert [(p.get_full_path(), p.monitor) for p in ltm.pools] == [("/Common/p", "/Common/m")]
    assert [v.destination.get_val() for v in ltm.virtual_servers] == ["/Common/1.1.1.1:80"]


@pytest.mark.parametrize("threads", ["1", "8"])
def test_comment_lines_and_names_without_braces_read_alike_on_any_number_of_threads(monkeypatch, threads):
    # Long blocks, paired past the plain brace scan in the index the threads share, with comment
    # lines at every offset of its chunks; entries without braces in each block of named entries.
    def block(pad):
        return ("    metadata {\n" + "".join(f"        key{k} {{ value }}\n" for k in range(30))
                + " " * pad + "# } it's \"odd\n" + "        last { }\n    }\n")
    one = "".join(
        f"ltm virtual /Common/v{pad} {{\n    destination /Common/10.0.0.{pad}:80\n{block(pad)}"
        "    policies {\n        /Common/pol\n    }\n    profiles {\n        # {\n        /Common/tcp\n    }\n"
        f'    description "d"\n}}\nltm pool /Common/p{pad} {{\n{block(pad)}    members {{ m1:80 m2:80 {{ }} }}\n'
        "    monitor /Common/m\n}\n" for pad in range(256))
    copies = 3 * 1024 * 1024 // len(one) + 1
    monkeypatch.setenv("QUILVARN_THREADS", threads)
    ltm = LTM(one * copies)
    assert [(v.policies, profiles(v), v.description) for v in ltm.virtual_servers] == [
        ([("/Common/pol", [])], [("/Common/tcp", None)], '"d"')] * (256 * copies)
    assert [(member_names(p), p.monitor) for p in ltm.pools] == [(["m1:80", "m2:80"], "/Common/m")] * (256 * copies)


# ---- Whole listings in the layouts editors and tools give them -------------------------------------------

def trimmed(value):
    """The value with the blanks at the ends of the lines of every text removed, recursively: the
    layouts below add blanks at line ends, inside quoted texts too."""
    if isinstance(value, str):
        return "\n".join(line.rstrip() for line in value.split("\n")).rstrip()
    if isinstance(value, dict):
        return {key: trimmed(v) for key, v in value.items()}
    if isinstance(value, (list, tuple)):
        return type(value)(trimmed(v) for v in value)
    return value


def objects_on_one_line(text):
    """Each top-level block (a line at the left margin ending in "{", to the line "}") on one line:
    its line ends become blanks, except inside quoted texts, which keep them. Comment lines inside
    the block are left out: on one line, "#" after other words is text, so a comment cannot share
    the line with the words before it."""
    out, inside, quoted, escaped = [], False, False, False
    for line in text.split("\n"):
        if inside and not quoted and line.lstrip().startswith("#"):
            continue
        if inside and not quoted and line == "}":
            out.append("}\n")
            inside = False
            continue
        starts = not inside and line[:1].strip() and not line.startswith("#") and line.rstrip().endswith("{")
        for char in line:
            if escaped:
                escaped = False
            elif quoted:
                escaped, quoted = char == "\\", char != '"'
            elif char == '"':
                quoted = True
        inside = inside or bool(starts and not quoted)
        out.append(line + (" " if inside and not quoted else "\n"))
    return "".join(out)[:-1]   # every line was given an end, the last one has none


LAYOUTS = {
    "as it stands": lambda text: text,
    "CR LF": lambda text: text.replace("\n", "\r\n"),
    "tabs": lambda text: "\n".join("\t" * ((len(line) - len(line.lstrip(" "))) // 4) + line.lstrip(" ")
                                   if line.startswith("    ") else line for line in text.split("\n")),
    "two blanks after each line": lambda text: text.replace("\n", "  \n"),
    "objects on one line": objects_on_one_line,
}


def test_objects_on_one_line_keeps_quoted_line_ends_and_joins_the_rest():
    text = 'ltm pool p {\n    # c\n    description "a\n# b {"\n    members {\n        m:80 { }\n    }\n}\n# top\n'
    assert objects_on_one_line(text) == 'ltm pool p {     description "a\n# b {"     members {         m:80 { }     } }\n# top\n'


@pytest.mark.parametrize("layout", sorted(LAYOUTS))
@pytest.mark.parametrize("path", LISTINGS, ids=[p.name for p in LISTINGS])
def test_listings_read_the_same_in_every_layout(path, layout):
    text = path.read_text()
    expected = trimmed(LTM(text).to_dict())
    assert trimmed(LTM(LAYOUTS[layout](text)).to_dict()) == expected
