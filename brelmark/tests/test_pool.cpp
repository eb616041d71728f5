// The "ltm pool" grammar, its members and the record accessors.
#include <gtest/gtest.h>

#include "brelmark/grammar.hpp"
#include "grammar_test_util.hpp"

namespace brelmark {
namespace {

using test::Err;
using test::expect_outcome;
using test::Ok;
using test::opt;
using test::Outcome;
using K = ParseErrorKind;

// The pool is followed by a snatpool text, to check that the parse stops after the pool's closing
// brace and line feed and leaves the next object as the rest.
TEST(Pool, MembersAndProperties) {
  const std::string_view text =
      "ltm pool /Common/web_pool {\n"
      "    description \"Web servers\"\n"
      "    load-balancing-mode least-connections-member\n"
      "    members {\n"
      "        /Common/10.1.1.10:443 {\n"
      "            address 10.1.1.10\n"
      "            metadata {\n"
      "                owner {\n"
      "                    value ops\n"
      "                }\n"
      "            }\n"
      "            priority-group 10\n"
      "            ratio 2\n"
      "            session monitor-enabled\n"
      "            state up\n"
      "            monitor /Common/http\n"
      "        }\n"
      "        /Common/app-fqdn:443 {\n"
      "            fqdn {\n"
      "                autopopulate enabled\n"
      "                name app.example.com\n"
      "                interval 3600\n"
      "            }\n"
      "        }\n"
      "    }\n"
      "    min-active-members 1\n"
      "    monitor /Common/http and /Common/gateway_icmp \n"
      "    partition Tenant1\n"
      "    service-down-action reset\n"
      "}\n"
      "ltm snatpool s { }";
  auto r = parse_pool(text);
  expect_outcome(r, text, Ok("ltm snatpool s { }"));
  const ParsedPool& p = r.value();
  EXPECT_EQ(p.name.text(), "/Common/web_pool");
  EXPECT_EQ(p.description, "\"Web servers\"");
  EXPECT_EQ(p.load_balancing_mode, "least-connections-member");
  EXPECT_EQ(p.min_active_members, 1);
  // The value runs to the end of its line, trailing blank included.
  EXPECT_EQ(p.monitor, "/Common/http and /Common/gateway_icmp ");  // untrimmed
  EXPECT_EQ(p.partition, "Tenant1");
  ASSERT_EQ(p.members.size(), 2u);

  const ParsedPoolMember& m = p.members[0];
  EXPECT_EQ(m.name.text(), "/Common/10.1.1.10:443");
  EXPECT_EQ(m.address, "10.1.1.10");
  EXPECT_EQ(m.priority_group, 10);
  EXPECT_EQ(m.ratio, 2);
  EXPECT_EQ(m.session, "monitor-enabled");
  EXPECT_EQ(m.state, "up");
  EXPECT_EQ(m.monitor, "/Common/http");  // read after the nested metadata block
  // This member has no fqdn block, so both fields keep their defaults, "disabled" and "none".
  EXPECT_EQ(m.fqdn.autopopulate, "disabled");
  EXPECT_EQ(m.fqdn.name, "none");
  // The first member has an address, and destination() returns it. The second has only an fqdn
  // name, and destination() returns that. A member with neither returns "none", as checked at the
  // end of MembersBlocks.
  EXPECT_EQ(m.destination(), "10.1.1.10");

  const ParsedPoolMember& f = p.members[1];
  EXPECT_EQ(f.address, "");
  EXPECT_EQ(f.fqdn.autopopulate, "enabled");
  EXPECT_EQ(f.fqdn.name, "app.example.com");
  EXPECT_EQ(f.destination(), "app.example.com");
  // A member without these lines gets the defaults monitor "default", priority group 0 and ratio
  // 1.
  EXPECT_EQ(f.monitor, "default");
  EXPECT_EQ(f.priority_group, 0);
  EXPECT_EQ(f.ratio, 1);

  auto copy = p.members_copy();
  ASSERT_EQ(copy.size(), 2u);
  // The copied records still point at the same bytes of the parsed text, so the text must outlive
  // the copy.
  EXPECT_EQ(copy[1].fqdn.name.data(), f.fqdn.name.data());  // still a view into the text
}

TEST(Pool, EmptyBodyGivesDefaults) {
  // "ltm poolp {}" shows no blank is needed between the keyword and the name. Leading and trailing
  // blanks around the object are consumed.
  for (std::string_view text : {"ltm pool p {\n}", "ltm poolp {}", "  ltm pool p { \n\n }  "}) {
    SCOPED_TRACE(text);
    auto r = parse_pool(text);
    expect_outcome(r, text, Ok(""));
    const ParsedPool& p = r.value();
    EXPECT_EQ(p.name.text(), "p");
    EXPECT_TRUE(p.members.empty());
    EXPECT_EQ(p.monitor, "");
    EXPECT_EQ(p.description, "");
    EXPECT_EQ(p.load_balancing_mode, "round-robin");
    EXPECT_EQ(p.partition, "Common");
    EXPECT_EQ(p.min_active_members, 0);
  }
}

TEST(Pool, NumbersThatAreNotNumbersKeepTheEarlierValue) {
  struct Case {
    std::string_view line;
    std::uint16_t want;
  };
  // A line whose value is not a 16-bit unsigned number keeps the earlier 3: 70000 is past 65535,
  // and "-1" and "x" are no such numbers. "+2", "007" and a trailing blank all read.
  const Case cases[] = {
      {"min-active-members +2", 2}, {"min-active-members 007", 7}, {"min-active-members 70000", 3},
      {"min-active-members -1", 3}, {"min-active-members 2 ", 2},  {"min-active-members x", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::string text = "ltm pool p {\n min-active-members 3\n " + std::string(c.line) + "\n}";
    auto r = parse_pool(text);
    ASSERT_TRUE(r.ok()) << r.error().to_string();
    EXPECT_EQ(r.value().min_active_members, c.want);
  }
  // Inside a member, priority-group 70000 keeps the default 0, while ratio 0 is taken as given
  // rather than replaced by the default 1.
  auto r = parse_pool("ltm pool p {\n members {\n  m {\n   priority-group 70000\n   ratio 0\n  }\n }\n}");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().members.at(0).priority_group, 0);
  EXPECT_EQ(r.value().members.at(0).ratio, 0);
}

TEST(Pool, MembersBlocks) {
  struct Case {
    const char* name;
    std::string_view body;
    std::vector<std::string> members;
  };
  // "members none" reads as no members. A later members block replaces the earlier list. A member
  // with neither address nor fqdn is still listed.
  const Case cases[] = {
      {"members line with a value", " members none\n", {}},
      {"empty members block", " members { }\n", {}},
      {"second block replaces the first", " members {\n  a {\n   address 1\n  }\n }\n members {\n  b {\n   address 2\n  }\n }\n",
       {"b"}},
      {"member without address or fqdn", " members {\n  c {\n   session user-disabled\n  }\n }\n", {"c"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = "ltm pool p {\n" + std::string(c.body) + "}";
    auto r = parse_pool(text);
    ASSERT_TRUE(r.ok()) << r.error().to_string();
    std::vector<std::string> names;
    for (const auto& m : r.value().members) names.emplace_back(m.name.text());
    EXPECT_EQ(names, c.members);
  }
  auto r = parse_pool("ltm pool p {\n members {\n  c {\n   state down\n  }\n }\n}");
  EXPECT_EQ(r.value().members.at(0).destination(), "none");
}

TEST(Pool, FqdnBlocks) {
  struct Case {
    const char* name;
    std::string_view member_body;
    std::string_view autopopulate, fqdn_name;
  };
  // Every fqdn block resets both fields to "disabled" and "none" before reading its keys. So in
  // the fourth case the later block's missing autopopulate line brings back "disabled".
  const Case cases[] = {
      {"autopopulate only", "fqdn {\n autopopulate enabled\n }", "enabled", "none"},
      {"one line, pair against brace", "fqdn { name a.example.com}", "disabled", "a.example.com"},
      {"unknown key ignored", "fqdn {\n other 1\n name n\n }", "disabled", "n"},
      {"each block gives both anew", "fqdn {\n autopopulate enabled\n }\n fqdn {\n name n\n }", "disabled", "n"},
      // A key without a value fails the block; it is skipped and the earlier settings stay.
      {"broken block skipped", "fqdn {\n autopopulate enabled\n }\n fqdn {\n name a b\n }", "enabled", "none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = "ltm pool p {\n members {\n  m {\n " + std::string(c.member_body) + "\n  }\n }\n}";
    auto r = parse_pool(text);
    ASSERT_TRUE(r.ok()) << r.error().to_string();
    ASSERT_EQ(r.value().members.size(), 1u);
    EXPECT_EQ(r.value().members[0].fqdn.autopopulate, c.autopopulate);
    EXPECT_EQ(r.value().members[0].fqdn.name, c.fqdn_name);
  }
}

TEST(Pool, MembersOnOneLineAndEmptyMembers) {
  // A member written on one line reads as one written over several.
  std::string_view one_line = "ltm pool p {\n members {\n  m { address 10.0.0.1 }\n }\n}";
  auto r = parse_pool(one_line);
  expect_outcome(r, one_line, Ok(""));
  ASSERT_EQ(r.value().members.size(), 1u);
  EXPECT_EQ(r.value().members[0].address, "10.0.0.1");
  // A member with an empty body is a member with its name and default fields; its siblings
  // and the pool's other lines are read.
  for (std::string_view text : {"ltm pool p {\n members {\n  m { }\n  n:80 {\n   ratio 2\n  }\n }\n monitor x\n}",
                                "ltm pool p {\n members {\n  m {\n  }\n  n:80 { ratio 2 }\n }\n monitor x\n}"}) {
    SCOPED_TRACE(text);
    auto empty = parse_pool(text);
    expect_outcome(empty, text, Ok(""));
    ASSERT_EQ(empty.value().members.size(), 2u);
    EXPECT_EQ(empty.value().members[0].name.text(), "m");
    EXPECT_EQ(empty.value().members[0].ratio, 1);
    EXPECT_EQ(empty.value().members[1].ratio, 2);
    EXPECT_EQ(empty.value().monitor, "x");
  }
}

// Where a member's body and the pool's close: a "}" followed by "{" heads an unknown block.
TEST(Pool, WhereTheBodiesClose) {
  struct Case {
    const char* name;
    std::string_view text;
    Outcome want;
    std::vector<std::string> members;
  };
  // After the pool's close, "{" heads an unknown block instead of ending the body, so the parse
  // runs to the end of the text and fails with Tag and an empty rest. A word right after a
  // member's "}" is read as the next member, with default fields.
  const Case cases[] = {
      {"pool closes against a word", "ltm pool p {\n monitor m\n}x", Ok("x"), {}},
      {"brace block after the pool's close", "ltm pool p {\n monitor m\n}\n{\n}\nz", Err(K::Tag, ""), {}},
      {"brace block after a member's close",
       "ltm pool p {\n members {\n  m1 {\n   address 1\n  }\n  {\n  }\n  }\n }\n}\nrest", Ok("rest"), {"m1"}},
      // The member closes against "x", a name without braces: a member with its defaults.
      {"member closes against a word", "ltm pool p {\n members {\n  m1 {\n   address 1\n  }x\n }\n}\nrest",
       Ok("rest"), {"m1", "x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = parse_pool(c.text);
    expect_outcome(r, c.text, c.want);
    // A failed parse has no members to compare; the outcome check above already covers it.
    if (!r) continue;
    std::vector<std::string> names;
    for (const auto& m : r.value().members) names.emplace_back(m.name.text());
    EXPECT_EQ(names, c.members);
  }
}

TEST(Pool, MonitorWithBracesKeepsTheLine) {
  auto r = parse_pool("ltm pool p {\n    monitor min 1 of { /Common/http /Common/tcp }\n}");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().monitor, "min 1 of { /Common/http /Common/tcp }");
}

TEST(Pool, CrLfLinesAndBlankLines) {
  // CR LF line ends and blank lines between the body's lines read the same as plain line feeds.
  std::string_view text = "ltm pool p {\r\n\r\n    members {\r\n        m {\r\n            address 1.2.3.4\r\n        }\r\n    }\r\n\r\n}\r\n";
  auto r = parse_pool(text);
  expect_outcome(r, text, Ok(""));
  ASSERT_EQ(r.value().members.size(), 1u);
  EXPECT_EQ(r.value().members[0].address, "1.2.3.4");
}

TEST(PoolAccessors, NamePartAndPartition) {
  struct Case {
    std::string_view name;
    std::optional<std::string_view> name_part;
    std::optional<std::string_view> partition;  // with no default
  };
  // name_part and path_partition go through the path pattern: a name it rejects ("%1", "//a/b")
  // gives no name part and no partition.
  const Case cases[] = {
      {"/Common/web_pool", "web_pool", "Common"},
      {"web_pool", "web_pool", std::nullopt},
      {"\u00a0/Tenant1/p\u00a0", "p", "Tenant1"},  // no-break spaces trimmed
      {"%1", std::nullopt, std::nullopt},          // the path pattern does not match
      {"//a/b", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = "ltm pool " + std::string(c.name) + " {\n members {\n  " + std::string(c.name) +
                       " {\n   address 1.1.1.1\n  }\n }\n}";
    auto r = parse_pool(text);
    ASSERT_TRUE(r.ok()) << r.error().to_string();
    EXPECT_EQ(opt(r.value().name_part()), opt(c.name_part));
    EXPECT_EQ(opt(r.value().members.at(0).name_part()), opt(c.name_part));
    EXPECT_EQ(opt(r.value().path_partition(std::nullopt)), opt(c.partition));
    // Where the name has no partition, the given default "Common" is returned instead.
    EXPECT_EQ(opt(r.value().path_partition("Common")), opt(c.partition ? c.partition : "Common"));
  }
}

}  // namespace
}  // namespace brelmark
