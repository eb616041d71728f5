/*
 * Checks PathPattern, which splits an object path into partition, name, route domain, port and
 * service groups. Its run-time matcher is compared with an oracle that compiles the same pattern
 * text with RE2. The cases are fixed tables, Unicode digits and spaces, texts that are not UTF-8,
 * seeded random texts, long texts under a time bound, and concurrent calls. ObjectPath is checked
 * next: it trims white space and derives its name and partition through the same pattern. runtime
 * and oracle both render their result through describe, so each comparison is one string equality.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "brelmark/path.hpp"
#include "oracles/path_oracle.hpp"

namespace {

using brelmark::ObjectPath;
using brelmark::PathCaptures;
using brelmark::PathPattern;
using Opt = std::optional<std::string_view>;
// Short spelling for an absent group in the case tables.
constexpr std::nullopt_t no = std::nullopt;

// An absent group prints as "-" and a present one in quotes, so an empty group ("\"\"") stays
// distinct from an absent one.
std::string show(const Opt& o) { return o ? std::string("\"").append(*o) + "\"" : "-"; }

// The groups print in the fixed order partition, name, rd, port, svc. For example, "vs%2:80"
// prints as - "vs" "2" "80" -.
std::string describe(bool matched, const PathCaptures& c) {
  if (!matched) return "no match";
  return show(c.partition) + " " + show(c.name) + " " + show(c.rd) + " " + show(c.port) + " " + show(c.svc);
}

// The groups of the run-time matcher and of the oracle, the pattern compiled by RE2.
std::string runtime(std::string_view text) {
  PathCaptures c;
  const bool matched = PathPattern::match(text, c);
  return describe(matched, c);
}

std::string oracle(std::string_view text) {
  PathCaptures c;
  const bool matched = brelmark::test::oracle_path_match(text, c);
  return describe(matched, c);
}

struct MatchCase {
  std::string_view path;
  Opt partition, name, rd, port, svc;
};

// gtest calls this to print a failing parameter, so a failure shows its path.
void PrintTo(const MatchCase& c, std::ostream* os) { *os << show(c.path); }

class PatternMatch : public ::testing::TestWithParam<MatchCase> {};

TEST_P(PatternMatch, Groups) {
  const MatchCase& c = GetParam();
  PathCaptures got;
  ASSERT_TRUE(PathPattern::match(c.path, got));
  EXPECT_EQ(oracle(c.path), runtime(c.path));
  EXPECT_EQ(show(got.partition), show(c.partition));
  EXPECT_EQ(show(got.name), show(c.name));
  EXPECT_EQ(show(got.rd), show(c.rd));
  EXPECT_EQ(show(got.port), show(c.port));
  EXPECT_EQ(show(got.svc), show(c.svc));
  // The groups are slices of the matched text.
  for (const Opt& g : {got.partition, got.name, got.rd, got.port, got.svc}) {
    if (!g) continue;
    EXPECT_GE(g->data(), c.path.data());
    EXPECT_LE(g->data() + g->size(), c.path.data() + c.path.size());
  }
  // The optional-returning form agrees.
  const auto again = PathPattern::match(c.path);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(show(again->name), show(c.name));
  EXPECT_EQ(show(again->svc), show(c.svc));
}

// Some traces, read from the pattern text checked below. In "Common//vs" the name's optional
// leading slash takes the second "/". In "vs:80x" the port needs digits up to the end, so "80x"
// falls to the service. In "vs:" the colon is optional and \S+ takes ":" itself. In "/a/" no name
// can follow the partition, so the name is "a" and the service is "/".
INSTANTIATE_TEST_SUITE_P(
    Table, PatternMatch,
    ::testing::Values(
        MatchCase{"/Common/vs", "Common", "vs", no, no, no},
        MatchCase{"Common/vs", "Common", "vs", no, no, no},
        MatchCase{"Common//vs", "Common", "vs", no, no, no},
        MatchCase{"vs", no, "vs", no, no, no},
        MatchCase{"/Common/vs:80", "Common", "vs", no, "80", no},
        MatchCase{"/Common/vs:ssh", "Common", "vs", no, no, "ssh"},
        MatchCase{"/Common/10.1.1.1%2:443", "Common", "10.1.1.1", "2", "443", no},
        MatchCase{"vs%2:80", no, "vs", "2", "80", no},
        MatchCase{"vs%2::80", no, "vs", "2", "80", no},
        MatchCase{"vs%2:", no, "vs", "2", no, no},
        MatchCase{"vs%2ssh", no, "vs", "2", no, "ssh"},
        MatchCase{"vs%99999", no, "vs", "99999", no, no},
        MatchCase{"vs80", no, "vs80", no, no, no},
        MatchCase{"vs:80x", no, "vs", no, no, "80x"},
        MatchCase{"vs:", no, "vs", no, no, ":"},
        MatchCase{"vs%x", no, "vs", no, no, "%x"},
        MatchCase{"a:b:c", no, "a", no, no, "b:c"},
        MatchCase{"/a/b/c", "a", "b", no, no, "/c"},
        MatchCase{"/Common/app.app/vs", "Common", "app.app", no, no, "/vs"},
        MatchCase{"/a/", no, "a", no, no, "/"}));

// Unicode classes: any decimal digit (Nd) is a digit, only White_Space ends a
// service name, and the name class excludes nothing but "/", ":", "%" and the
// blank.
INSTANTIATE_TEST_SUITE_P(
    Unicode, PatternMatch,
    ::testing::Values(
        MatchCase{"vs:\u0668\u0660", no, "vs", no, "\u0668\u0660", no},  // Arabic-Indic 80
        MatchCase{"vs%\u0662:\u06f4\u06f4\u06f3", no, "vs", "\u0662", "\u06f4\u06f4\u06f3", no},
        MatchCase{"vs:\uff18\uff10", no, "vs", no, "\uff18\uff10", no},  // fullwidth digits
        MatchCase{"vs:\u00b2", no, "vs", no, no, "\u00b2"},            // superscript: not Nd
        MatchCase{"vs:\u2168", no, "vs", no, no, "\u2168"},            // roman numeral: Nl
        MatchCase{"/Gemeinsam/st\u00e4dte", "Gemeinsam", "st\u00e4dte", no, no, no},
        MatchCase{"/\u5171\u901a/\u540d\u524d:http", "\u5171\u901a", "\u540d\u524d", no, no,
                  "http"},
        MatchCase{"a\u3000b", no, "a\u3000b", no, no, no},
        MatchCase{"a\u00a0b\u2028", no, "a\u00a0b\u2028", no, no, no},
        MatchCase{"a\tb", no, "a\tb", no, no, no},
        MatchCase{"vs:\u200b", no, "vs", no, no, "\u200b"},  // zero-width space is no white space
        MatchCase{"vs:\U0001f600", no, "vs", no, no, "\U0001f600"},
        // A final line feed belongs to the name: "$" is the very end of the text.
        MatchCase{"vs\n", no, "vs\n", no, no, no},
        MatchCase{"/Common/vs\n", "Common", "vs\n", no, no, no}));

class PatternNoMatch : public ::testing::TestWithParam<std::string_view> {};

TEST_P(PatternNoMatch, Rejects) {
  PathCaptures got;
  // The stale value is seeded so the check below shows that a failed match clears the captures.
  got.name = "stale";
  EXPECT_FALSE(PathPattern::match(GetParam(), got));
  EXPECT_FALSE(got.name.has_value());  // cleared on failure
  EXPECT_FALSE(PathPattern::match(GetParam()).has_value());
  EXPECT_EQ(oracle(GetParam()), "no match");
}

using namespace std::string_view_literals;

// "vs:80\n" fails: the port and service groups cannot take a line feed, and ":" is barred from the
// name. "vs\n" matches, by contrast, because the name class admits the line feed.
INSTANTIATE_TEST_SUITE_P(
    Table, PatternNoMatch,
    ::testing::Values(""sv, "a b"sv, "%1"sv, "//a/b"sv, "vs "sv, "vs:80\n"sv, " vs"sv,
                      "vs:\t"sv, "vs:ab\u3000"sv, "vs:a\u00a0b"sv, "vs%2: 80"sv, "/"sv, ":80"sv,
                      // Not well-formed UTF-8.
                      "vs\xff"sv, "/Common/\xc0\x80"sv, "\xe2\x80"sv, "vs:\xed\xa0\x80"sv));

TEST(PathPattern, KeepsItsText) {
  EXPECT_EQ(PathPattern::text(),
            R"(^(?:(?:/?)(?P<partition>[^/:% ]+?)/)?(?:(?:/?)(?P<name>[^/:% ]+))(?:%(?P<rd>\d+)(?::?))?(?::?(?:(?P<port>\d+)|(?P<svc>\S+)))?$)");
  // The exact text and its length are both pinned, so any change to the pattern must also change
  // this test.
  EXPECT_EQ(PathPattern::text().size(), 126u);
}

TEST(PathPattern, NulIsAnOrdinaryCharacter) {
  // The explicit length 8 keeps the NUL and the two bytes after it in the string.
  const std::string path("/P/a\0b:x", 8);
  const auto m = PathPattern::match(path);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(*m->name, std::string_view("a\0b", 3));
  EXPECT_EQ(*m->svc, "x");
}

// Each row is checked against both matchers. In "/a/:80", taking "a" as the partition would leave
// ":80", where no name can start. The partition group is therefore skipped: the name is "a" (after
// its optional slash) and the service is "/:80".
TEST(PathPattern, TellingPaths) {
  struct Case {
    const char* text;
    const char* groups;
  };
  const Case cases[] = {
      {"/Common/vs", "\"Common\" \"vs\" - - -"},
      {"Common//vs", "\"Common\" \"vs\" - - -"},
      {"vs", "- \"vs\" - - -"},
      {"/Common/10.1.1.1%2:443", "\"Common\" \"10.1.1.1\" \"2\" \"443\" -"},
      {"/Common/10.1.1.1%2", "\"Common\" \"10.1.1.1\" \"2\" - -"},
      {"/Common/10.1.1.1:http", "\"Common\" \"10.1.1.1\" - - \"http\""},
      {"vs%2::80", "- \"vs\" \"2\" \"80\" -"},
      {"vs%2:", "- \"vs\" \"2\" - -"},
      {"vs%2ssh", "- \"vs\" \"2\" - \"ssh\""},
      {"vs:", "- \"vs\" - - \":\""},
      {"vs%x", "- \"vs\" - - \"%x\""},
      {"a:b:c", "- \"a\" - - \"b:c\""},
      {"/a/b/c", "\"a\" \"b\" - - \"/c\""},
      {"/a/", "- \"a\" - - \"/\""},
      {"/a/:80", "- \"a\" - - \"/:80\""},   // the partition gives way when the rest cannot match
      {"vs\n", "- \"vs\n\" - - -"},           // a final line feed belongs to the name
      {"vs:\xd9\xa3", "- \"vs\" - \"\xd9\xa3\" -"},  // Arabic-Indic digit three is a port digit
      {"vs:80\n", "no match"},
      {"", "no match"},
      {"a b", "no match"},
      {"%1", "no match"},
      {"//a/b", "no match"},
      {"vs ", "no match"},
      {"/Common/\xff", "no match"},           // not UTF-8
  };
  for (const Case& c : cases) {
    EXPECT_EQ(runtime(c.text), c.groups) << c.text;
    EXPECT_EQ(oracle(c.text), c.groups) << c.text;
  }
}

TEST(PathPattern, AgreesWithTheOracleOnRandomTexts) {
  // "/" is listed three times and ":" twice so they are drawn more often than the other pieces.
  const std::vector<std::string> pieces = {
      "/", "/", "/", ":", ":", "%", " ", "\t", "\n", "\r", "Common", "vs", "a", "ssh", "80", "0", "99999",
      "10.1.1.1", ".", "\xc2\xa0" /* U+00A0 */, "\xe3\x80\x80" /* U+3000 */, "\xe2\x80\x8b" /* U+200B */,
      "\xd9\xa3" /* Arabic-Indic three */, "\xef\xbc\x91" /* fullwidth one */, "\xc3\xa9" /* e acute */,
      "\xc2\x85" /* U+0085 */, "\xe2\x80\xa8" /* U+2028 */, "x9",
  };
  // A fixed seed makes every run draw the same texts, so a failure repeats.
  std::mt19937 rng(20240611);
  // uniform_int_distribution includes both bounds: a text has 0 to 9 pieces, and a length of 0
  // gives the empty text.
  std::uniform_int_distribution<std::size_t> length(0, 9), piece(0, pieces.size() - 1);
  for (int i = 0; i < 200000; ++i) {
    std::string text;
    for (std::size_t n = length(rng); n > 0; --n) text += pieces[piece(rng)];
    ASSERT_EQ(runtime(text), oracle(text)) << "text: \"" << text << "\"";
  }
}

// Texts near the shapes the matcher reads at once ("/partition/name", with ":port" or
// "%rd[:port]"), from a few bytes to past 64, each with one thing that may break the shape.
TEST(PathPattern, AgreesWithTheOracleNearTheUsualShapes) {
  // Names of 40 and 70 characters carry the whole path past 64 bytes.
  const std::vector<std::string> names = {"a", "Common", "Tenant_1", "10.1.1.1", "web-pool.example.com",
                                          std::string(40, 'n'), std::string(70, 'n')};
  const std::vector<std::string> tails = {"", ":80", ":8443", "%1", "%12:443", "%", "%:80", "%1:", ":",
                                          ":http", "%1x", "%1:8x", "::80", "%1::80", ":80/x"};
  const std::vector<std::string> breaks = {"", "/", "//", ":", "%", " ", "\t", "\n", "\xc3\xa9", "\xd9\xa3",
                                           "\xff", "\xc2\xa0", "0"};
  std::mt19937 rng(20261212);
  std::uniform_int_distribution<std::size_t> name(0, names.size() - 1), tail(0, tails.size() - 1),
      brk(0, breaks.size() - 1), coin(0, 3);
  for (int i = 0; i < 100000; ++i) {
    std::string text = "/" + names[name(rng)] + "/" + names[name(rng)] + tails[tail(rng)];
    // coin takes values 0 to 3, so each change below happens in one text out of four. at includes
    // text.size(), so a break may also land at the very end.
    if (coin(rng) == 0) {  // one break at any place, or none
      std::uniform_int_distribution<std::size_t> at(0, text.size());
      text.insert(at(rng), breaks[brk(rng)]);
    }
    // Dropping the leading slash tries the same shapes as relative paths.
    if (coin(rng) == 0) text.erase(0, 1);
    ASSERT_EQ(runtime(text), oracle(text)) << "text: \"" << text << "\"";
  }
}

TEST(PathPattern, LongTextsAreMatchedInLinearTime) {
  std::string name(100000, 'a');
  // The final blank fails the whole match only after 50000 name characters and 49990 route domain
  // digits have been read.
  std::string digits = "/p/" + std::string(50000, 'n') + "%" + std::string(49990, '7') + ":x y";
  std::string tail = "/p/n:" + std::string(100000, '9');
  for (const std::string* text : {&name, &digits, &tail}) {
    auto start = std::chrono::steady_clock::now();
    PathCaptures c;
    // The result is ignored here; only the time is bounded, and the assertions after the loop
    // check that the port group captured all 100000 digits.
    PathPattern::match(*text, c);
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count(), 50);
  }
  PathCaptures c;
  ASSERT_TRUE(PathPattern::match(tail, c));
  EXPECT_EQ(c.port->size(), 100000u);
}

struct LongCase {
  const char* what;
  std::string path;
  bool matches;
};

// Linear time: paths of 100,000 characters, shaped to provoke backtracking in
// a backtracking engine, are decided quickly.
TEST(PathPattern, LongPathsAreLinear) {
  // slashes repeats "a/" 50000 times, 100000 characters in all. It matches as partition "a", name
  // "a" and the rest as the service, since \S+ admits "/".
  const std::size_t n = 100000;
  std::string slashes;
  for (std::size_t i = 0; i < n / 2; ++i) slashes += "a/";
  const std::vector<LongCase> cases = {
      {"one name", std::string(n, 'a'), true},
      {"name and blank", std::string(n - 1, 'a') + " ", false},
      {"partition and name", std::string("/").append(n / 2, 'p') + "/" + std::string(n / 2, 'n'), true},
      {"many slashes", slashes, true},
      {"many slashes and blank", slashes + " ", false},
      {"long service", std::string("vs:").append(n, 'x'), true},
      {"long port then letter", std::string("vs:").append(n, '1') + "x", true},
      {"long route domain", std::string("vs%").append(n, '7'), true},
      {"colons", std::string("a").append(n, ':'), true},
      {"colons and blank", std::string("a").append(n, ':') + " ", false},
  };
  for (const LongCase& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    const bool got = PathPattern::match(c.path).has_value();
    // A double-valued duration keeps fractions of a millisecond for the 50 ms bound.
    const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);
    EXPECT_EQ(got, c.matches) << c.what;
    EXPECT_LT(ms.count(), 50.0) << c.what;
  }
}

// Eight threads each run 2000 rounds of four matches and check every group they expect.
TEST(PathPattern, MatchesOnManyThreads) {
  const std::vector<std::string_view> paths = {"/Common/vs:80", "vs%2ssh", "/a/b/c", "a b"};
  std::vector<std::thread> threads;
  std::vector<int> failures(8, 0);
  for (int t = 0; t < 8; ++t) {
    // Each thread writes only failures[t], so no two threads touch the same counter. The counts
    // are read only after every join.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        const auto m0 = PathPattern::match(paths[0]);
        const auto m1 = PathPattern::match(paths[1]);
        const auto m2 = PathPattern::match(paths[2]);
        const auto m3 = PathPattern::match(paths[3]);
        const bool ok = m0 && m0->port == "80" && m1 && m1->svc == "ssh" && m2 &&
                        m2->name == "b" && !m3;
        failures[t] += ok ? 0 : 1;
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int f : failures) EXPECT_EQ(f, 0);
}

struct TrimCase {
  std::string_view text;
  std::string_view path;
};

class ObjectPathMake : public ::testing::TestWithParam<TrimCase> {};

// Trimming removes ASCII white space, U+00A0 and U+3000, but not U+200B, which these cases treat
// as no white space.
TEST_P(ObjectPathMake, TrimsWhiteSpace) {
  const ObjectPath p(GetParam().text);
  EXPECT_EQ(p.text(), GetParam().path);
  EXPECT_EQ(p.to_string(), GetParam().path);
  EXPECT_EQ(p.empty(), GetParam().path.empty());
  if (!p.empty()) {
    // The trimmed text must start no earlier than the input, since it views the same bytes.
    EXPECT_GE(p.text().data(), GetParam().text.data());  // a view into the same text
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ObjectPathMake,
    ::testing::Values(TrimCase{"  /Common/vs \t\r\n", "/Common/vs"}, TrimCase{" \t\n ", ""},
                      TrimCase{"", ""}, TrimCase{"\u00a0/Common/vs\u00a0", "/Common/vs"},
                      TrimCase{"\u3000vs\u3000", "vs"},
                      TrimCase{"\u200bvs\u200b", "\u200bvs\u200b"},
                      TrimCase{"a b", "a b"}));

TEST(ObjectPath, EqualityComparesTexts) {
  const std::string a = " /Common/vs ", b = "/Common/vs\n";
  EXPECT_EQ(ObjectPath(a), ObjectPath(b));
  EXPECT_FALSE(ObjectPath(a) == ObjectPath("/Common/vt"));
  // A default ObjectPath equals one made of blanks only, because both trim to the empty text.
  EXPECT_EQ(ObjectPath(), ObjectPath("  "));
}

struct NameCase {
  std::string_view path;
  Opt name;
};

class ObjectPathName : public ::testing::TestWithParam<NameCase> {};

// The name of a path the pattern does not match is absent (never a fault).
TEST_P(ObjectPathName, Name) {
  // "/a/b/c" gives "b": the pattern puts "/c" in the service group, not in the name.
  EXPECT_EQ(show(ObjectPath(GetParam().path).name()), show(GetParam().name));
}

INSTANTIATE_TEST_SUITE_P(Cases, ObjectPathName,
                         ::testing::Values(NameCase{"/Common/vs:80", "vs"},
                                           NameCase{"/a/b/c", "b"}, NameCase{" vs\n", "vs"},
                                           NameCase{"/Common/10.1.1.1%2:443", "10.1.1.1"},
                                           NameCase{"", no}, NameCase{"a b", no},
                                           NameCase{"//a/b", no}, NameCase{"%1", no}));

struct PartitionCase {
  std::string_view path;
  Opt dflt;
  Opt partition;
};

class ObjectPathPartition : public ::testing::TestWithParam<PartitionCase> {};

// A partition in the path wins over the default. When the pattern does not match, as with "a b",
// the default is returned.
TEST_P(ObjectPathPartition, PartitionOrDefault) {
  EXPECT_EQ(show(ObjectPath(GetParam().path).partition(GetParam().dflt)),
            show(GetParam().partition));
}

INSTANTIATE_TEST_SUITE_P(Cases, ObjectPathPartition,
                         ::testing::Values(PartitionCase{"/Common/vs", no, "Common"},
                                           PartitionCase{"/Common/vs", "x", "Common"},
                                           PartitionCase{"vs", "Common", "Common"},
                                           PartitionCase{"vs", no, no},
                                           PartitionCase{"a b", "x", "x"},
                                           PartitionCase{"", no, no},
                                           PartitionCase{"/P/a/b", no, "P"}));

}  // namespace
