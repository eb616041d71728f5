// The "auth partition" and "ltm snatpool" grammars.
#include <gtest/gtest.h>

#include "brelmark/grammar.hpp"
#include "grammar_test_util.hpp"

namespace brelmark {
namespace {

using test::Err;
using test::expect_outcome;
using test::Ok;
using test::opt;
using test::strings;
using K = ParseErrorKind;
using Strings = std::vector<std::string>;

// Each text must parse whole. The expected fields show that the last description and the last
// route domain line win. "+5" and "05" both read as 5. A quoted description keeps its quotes, and
// a description runs to the end of its line, braces included, so "b { c }" stays whole. With no
// route domain line the value is 0, and with no description it is empty.
TEST(Partition, Properties) {
  struct Case {
    const char* name;
    std::string_view text;
    std::string_view want_name, description;
    std::uint16_t route_domain;
  };
  const Case cases[] = {
      {"empty body", "auth partition P {\n}", "P", "", 0},
      {"both lines", "\n auth partition Tenant1 {\n    default-route-domain 5\n    description \"Tenant 1\"\n}", "Tenant1",
       "\"Tenant 1\"", 5},
      {"plus sign", "auth partition P {\n default-route-domain +5\n}", "P", "", 5},
      {"leading zero", "auth partition P {\n default-route-domain 05\n}", "P", "", 5},
      {"last line wins", "auth partition P {\n description a\n description b { c }\n default-route-domain 1\n default-route-domain 2\n}",
       "P", "b { c }", 2},
      {"name against brace", "auth partition P{}", "P", "", 0},
      {"no-break space kept in name", "auth partition P\u00a0 {\n}", "P\u00a0", "", 0},
      {"blanks after the number", "auth partition P {\n    default-route-domain 5 \n}", "P", "", 5},
      {"unknown lines and comments skipped",
       "auth partition P {\n    # route domain { of the site\n    other x\n    default-route-domain 3\n}", "P", "", 3},
      {"unknown word and block on one line", "auth partition P { other x inherited { a } description d }", "P", "d", 0},
      {"description without value", "auth partition P {\n    description\n}", "P", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = parse_partition(c.text);
    // Ok("") asks for a successful parse with nothing left of the text after the partition.
    expect_outcome(r, c.text, Ok(""));
    EXPECT_EQ(r.value().name, c.want_name);
    EXPECT_EQ(r.value().description, c.description);
    EXPECT_EQ(r.value().default_route_domain, c.route_domain);
  }
}

// A route domain that is not a 16-bit number ends the body: the partition fails at its
// closing brace, with the rest from the keyword on.
TEST(Partition, RouteDomainThatIsNotANumberFailsRecoverably) {
  struct Case {
    std::string_view text;
    std::string_view at;
  };
  // Each bad value fails with Tag, and the rest starts at the keyword. Values that fail: 65536,
  // one past the largest 16-bit value; -1; "5x"; no value at all; blanks only.
  const Case cases[] = {
      {"auth partition P {\n    default-route-domain x\n}", "default-route-domain x\n}"},
      {"auth partition P {\n    default-route-domain -1\n}", "default-route-domain -1\n}"},
      {"auth partition P {\n    default-route-domain 65536\n}", "default-route-domain 65536\n}"},
      {"auth partition P { default-route-domain 5x }", "default-route-domain 5x }"},
      {"auth partition P {\n    default-route-domain\n}", "default-route-domain\n}"},
      {"auth partition P {\n    default-route-domain   \n}", "default-route-domain   \n}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    expect_outcome(parse_partition(c.text), c.text, Err(K::Tag, c.at));
  }
}

// "ltm snatpools" shows the keyword needs no blank before the name, so the name reads as "s". The
// name is trimmed of no-break spaces, but the partition value keeps its trailing blank ("Tenant1
// "). A quoted member is stored without its quotes. A later members block replaces the earlier
// list instead of adding to it.
TEST(SnatPool, MembersAndPartition) {
  struct Case {
    const char* name;
    std::string_view text;
    std::string_view want_name;
    Strings members;
    std::string_view partition;
  };
  const Case cases[] = {
      {"listing layout", "ltm snatpool /Common/snat1 {\n    members {\n        /Common/1.1.1.1\n        /Common/1.1.1.2\n    }\n}\n",
       "/Common/snat1", {"/Common/1.1.1.1", "/Common/1.1.1.2"}, ""},
      {"quoted member", "ltm snatpool s {\n members { \"a b\" c }\n partition Tenant1 \n}", "s", {"a b", "c"}, "Tenant1 "},
      {"no white space before name", "ltm snatpools {\n}", "s", {}, ""},
      {"name trimmed of no-break spaces", "ltm snatpool \u00a0s\u00a0 {}", "s", {}, ""},
      {"second list replaces the first", "ltm snatpool s {\n members {\n a\n }\n members { }\n}", "s", {}, ""},
      {"last partition wins", "ltm snatpool s {\n partition A\n partition B\n}", "s", {}, "B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = parse_snat_pool(c.text);
    expect_outcome(r, c.text, Ok(""));
    EXPECT_EQ(r.value().name.text(), c.want_name);
    EXPECT_EQ(strings(r.value().members), c.members);
    // members_copy must give the same strings, in the same order, as the members held by the
    // record.
    EXPECT_EQ(strings(r.value().members_copy()), c.members);
    EXPECT_EQ(r.value().partition, c.partition);
  }
}

// needed is how many more characters the grammar wanted. The empty text needs all 12 of "ltm
// snatpool", and so does a text of blanks only. "ltm snat" has 8 of them, so it needs 4. A text
// that stops after the name, or inside the body, needs only 1.
TEST(SnatPool, TextThatEndsEarlyIsIncomplete) {
  struct Case {
    std::string_view text;
    std::size_t needed;
  };
  const Case cases[] = {
      {"", 12},
      {"  \n ", 12},
      {"ltm snat", 4},
      {"ltm snatpool sp", 1},
      {"ltm snatpool sp  \n", 1},
      {"ltm snatpool sp {\n    members {\n        a\n    }\n", 1},
      {"ltm snatpool sp {", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = parse_snat_pool(c.text);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().type, ParseError::Type::Incomplete);
    EXPECT_EQ(r.error().needed, c.needed);
    EXPECT_EQ(r.error().to_string(), "Parsing requires " + std::to_string(c.needed) + " bytes/chars");
  }
}

// The cases show that, with no default, a partition line counts only when the name carries its own
// partition: "sp" with "partition Common" gives nothing. Once a default is given, the partition
// line wins over it. With no partition line, the default is the result.
TEST(SnatPool, PartitionOr) {
  struct Case {
    std::string_view name;
    std::string_view line;  // the "partition" line, or empty for none
    std::optional<std::string_view> dflt;
    std::optional<std::string_view> want;
  };
  const Case cases[] = {
      {"/Common/sp", "partition Common", std::nullopt, "Common"},
      {"sp", "partition Common", std::nullopt, std::nullopt},
      {"/Common/sp", "", std::nullopt, std::nullopt},
      {"/Common/sp", "partition X", "D", "X"},
      {"sp", "partition X", "D", "X"},  // the default stands in for the name's partition
      {"sp", "", "D", "D"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " / " + std::string(c.line));
    // An empty line stands in the body when a case has no partition line, so the text still
    // parses.
    std::string text = "ltm snatpool " + std::string(c.name) + " {\n " + std::string(c.line) + "\n}";
    auto r = parse_snat_pool(text);
    ASSERT_TRUE(r.ok()) << r.error().to_string();
    EXPECT_EQ(opt(r.value().partition_or(c.dflt)), opt(c.want));
  }
}

}  // namespace
}  // namespace brelmark
