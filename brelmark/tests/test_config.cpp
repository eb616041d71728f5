// The whole-configuration parser.
#include <gtest/gtest.h>

#include "brelmark/grammar.hpp"
#include "grammar_test_util.hpp"

namespace brelmark {
namespace {

using test::is_tail_of;
using Strings = std::vector<std::string>;

// The names of each list, partitions last so the appended "Common" shows.
struct Found {
  // Each list keeps the order parse_config gives its objects in; a partition's name is taken as
  // written, while the other kinds' names are their path text.
  Strings virtual_servers, pools, snat_pools, partitions;
  // Held as a string, so the comparison is by content; whether the rest lies at the text's end is
  // checked in parse with is_tail_of.
  std::string rest;
};

// A failed parse gives an empty Found. Every case here expects "Common" among the partitions, so
// that empty result fails its comparison as well as the expectation below.
Found parse(std::string_view text) {
  auto r = parse_config(text);
  // EXPECT rather than ASSERT, because gtest's ASSERT macros return from the function and so only
  // work in one that returns void; a failure is recorded and the parse goes on.
  EXPECT_TRUE(r.ok()) << r.error().to_string();
  if (!r) return {};
  // The rest must be a view of the text's own end, not a copy. For "ltm pool p {\n}\nltm snat" the
  // rest "ltm snat" must start 8 bytes before the text's end.
  EXPECT_TRUE(is_tail_of(r.rest(), text));
  Found f;
  // of<T>() gives the records of one kind, and each loop copies their names out, in order.
  for (const auto& v : r.value().of<ParsedVirtualServer>()) f.virtual_servers.emplace_back(v.name.text());
  for (const auto& p : r.value().of<ParsedPool>()) f.pools.emplace_back(p.name.text());
  for (const auto& s : r.value().of<ParsedSnatPool>()) f.snat_pools.emplace_back(s.name.text());
  for (const auto& p : r.value().of<ParsedPartition>()) f.partitions.emplace_back(p.name);
  f.rest = r.rest();
  return f;
}

// Lists are compared one by one, so a failure names the list that differs.
void expect_found(const Found& got, const Found& want) {
  EXPECT_EQ(got.virtual_servers, want.virtual_servers);
  EXPECT_EQ(got.pools, want.pools);
  EXPECT_EQ(got.snat_pools, want.snat_pools);
  EXPECT_EQ(got.partitions, want.partitions);
  EXPECT_EQ(got.rest, want.rest);
}

// An empty or blank text still yields "Common". A partition named exactly "Common" replaces the
// appended one, but "common" does not, so the match is case-sensitive. Objects of different kinds
// may interleave and each list keeps text order. Duplicate names are all kept.
TEST(Config, ObjectsInTextOrderAndTheCommonPartition) {
  struct Case {
    const char* name;
    std::string_view text;
    Found want;
  };
  const Case cases[] = {
      {"empty text", "", {{}, {}, {}, {"Common"}, ""}},
      {"white space only", " \n\t\r\n ", {{}, {}, {}, {"Common"}, ""}},
      {"partition named Common", "auth partition Common {\n description x\n}\n", {{}, {}, {}, {"Common"}, ""}},
      {"partition named common", "auth partition common {\n}\n", {{}, {}, {}, {"common", "Common"}, ""}},
      {"mixed order",
       "ltm virtual v1 {\n mask m\n}\nauth partition T {\n}\nltm pool p {\n}\nltm virtual v2 {\n mask m\n}\n"
       "ltm snatpool s {\n}\n",
       {{"v1", "v2"}, {"p"}, {"s"}, {"T", "Common"}, ""}},
      {"same names all stay", "ltm pool p {\n}\nltm pool p {\n}\n", {{}, {"p", "p"}, {}, {"Common"}, ""}},
      {"comments, other objects and blank lines skipped",
       "# comment line\n\nltm node /Common/n1 {\n    address 10.0.0.1\n}\nsys global-settings {\n    hostname x\n}\n"
       "ltm profile tcp /Common/t {\n    options { a b }\n}\n{ stray list }\nltm pool p {\n}\n",
       {{}, {"p"}, {}, {"Common"}, ""}},
      {"objects directly after each other", "ltm pool a {\n}ltm pool b {\n}", {{}, {"a", "b"}, {}, {"Common"}, ""}},
      {"a listing printed one object per line",
       "auth partition T { default-route-domain 2 description \"T one\" }\n"
       "ltm node /T/n1 { address 10.0.0.1%2 }\n"
       "ltm pool /T/p { members { /T/n1:80 { address 10.0.0.1%2 } } monitor /Common/http }\n"
       "ltm snatpool /T/s { members { /T/10.1.1.1 } }\n"
       "ltm virtual /T/v { destination /T/10.0.0.9%2:80 persist { /Common/cookie { default yes } } pool /T/p "
       "profiles { /Common/tcp { } } }\n",
       {{"/T/v"}, {"/T/p"}, {"/T/s"}, {"T", "Common"}, ""}},
      {"two one-line objects on one line", "ltm pool a { monitor m } ltm pool b { members { m:1 { address 1 } } }",
       {{}, {"a", "b"}, {}, {"Common"}, ""}},
  };
  // SCOPED_TRACE adds the case name to any failure raised inside expect_found.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_found(parse(c.text), c.want);
  }
}

// An object whose body fails is dropped, and parsing goes on at the next line that begins an
// object. For example, partition T with "default-route-domain x" is skipped and U with 2 is kept,
// giving {"U","Common"}. A pool that lacks its brace at the end leaves rest "".
TEST(Config, ObjectsWhoseBodiesFailAreSkipped) {
  struct Case {
    const char* name;
    std::string_view text;
    Found want;
  };
  const Case cases[] = {
      {"virtual with a block that does not close",
       "ltm virtual bad {\n vlans { v1\n}\nltm virtual good {\n mask m\n}\n", {{"good"}, {}, {}, {"Common"}, ""}},
      {"virtual at the end without its brace", "ltm pool p {\n}\nltm virtual v {\n mask m\n", {{}, {"p"}, {}, {"Common"}, ""}},
      {"pool at the end without its brace", "ltm pool p {\n monitor m\n", {{}, {}, {}, {"Common"}, ""}},
      {"partition with a line that does not close", "auth partition T {\n other {\n}\nltm pool p {\n}\n", {{}, {"p"}, {}, {"Common"}, ""}},
      {"partition with a route domain that is not a number",
       "auth partition T {\n default-route-domain x\n}\nauth partition U {\n default-route-domain 2\n}\n",
       {{}, {}, {}, {"U", "Common"}, ""}},
      {"SNAT pool that does not close", "ltm snatpool s {\n members {\n a\n}\nltm pool p {\n}\n", {{}, {"p"}, {}, {"Common"}, ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_found(parse(c.text), c.want);
  }
}

// Only an unfinished SNAT pool, or a proper prefix of its keyword such as "ltm snat", left at the
// end is returned as the rest. The start of another keyword ("ltm vir") is skipped. An unfinished
// SNAT pool that has an object after it is skipped too, leaving rest "".
TEST(Config, WhereTheItemListEnds) {
  struct Case {
    const char* name;
    std::string_view text;
    Found want;
  };
  const Case cases[] = {
      {"proper prefix of the SNAT-pool keyword", "ltm pool p {\n}\nltm snat", {{}, {"p"}, {}, {"Common"}, "ltm snat"}},
      {"beginning of another keyword is skipped", "ltm pool p {\n}\nltm vir", {{}, {"p"}, {}, {"Common"}, ""}},
      {"unfinished SNAT pool at the end", "ltm pool p {\n}\nltm snatpool s {\n members {\n a\n }\n",
       {{}, {"p"}, {}, {"Common"}, "ltm snatpool s {\n members {\n a\n }\n"}},
      {"SNAT pool name at the end", "ltm snatpool s  ", {{}, {}, {}, {"Common"}, "ltm snatpool s  "}},
      {"unfinished SNAT pool followed by an object", "ltm snatpool s {\n members {\n a\n }\nltm pool p {\n}\n",
       {{}, {"p"}, {}, {"Common"}, ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_found(parse(c.text), c.want);
  }
}

// The items before an object decide where objects are looked for: no item runs past a line that
// begins an object ("hidden"), and every item ends exactly where the next begins ("p"). Each
// text is long enough after every item for the item to be told from its first bytes.
TEST(Config, ItemsBeforeAnObjectInLongerTexts) {
  // Concatenates s n times; repeat("a {\n", 12) gives twelve nested openings, 48 bytes.
  auto repeat = [](std::string_view s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
  };
  struct Case {
    const char* name;
    std::string before;
    // Pools expected. "hidden" appears when the item before it stops at the line that begins that
    // pool, so that pool is read as well.
    Strings pools;
  };
  // Forty spaces. Two of them push the next item 80 bytes past a line end, and one puts a block's
  // brace 40 bytes after its word.
  const std::string gap(40, ' ');
  const Case cases[] = {
      {"a line", "    address 10.1.1.10\n", {"p"}},
      {"a line with CR LF", "address 10.1.1.10\r\n}\r\n", {"p"}},
      {"a line \"}\" alone, then an indented one", "}\n        }\n    other line\n", {"p"}},
      {"a line \"}\" followed by a block on the next line", "}\n{\n" "ltm pool hidden {\n}\n", {"hidden", "p"}},
      {"an object keyword's first word", "ltm node /Common/n {\n    address 10.0.0.1\n}\n", {"p"}},
      {"a keyword that is no object's", "auth user admin {\n    role admin\n}\n", {"p"}},
      {"a line longer than the first bytes read", "send \"" + std::string(90, 'g') + "\"\n", {"p"}},
      {"the next item far past the line end", "key value\n" + gap + gap + "next line\n", {"p"}},
      {"a block", "word {\n" "ltm pool hidden {\n}\n", {"hidden", "p"}},
      {"a block whose brace is on the next line", "word\n{\n" "ltm pool hidden {\n}\n", {"hidden", "p"}},
      {"a block whose brace is a little after its word", "word" + std::string(20, ' ') + "{\n" "ltm pool hidden {\n}\n",
       {"hidden", "p"}},
      {"a block whose brace is far after its word", "word" + gap + "{\n" "ltm pool hidden {\n}\n", {"hidden", "p"}},
      {"a first word longer than the first bytes read", std::string(70, 'w') + " {\n" "ltm pool hidden {\n}\n", {"hidden", "p"}},
      {"vertical tab and form feed are no white space", "a\vb {\n" "ltm pool hidden {\n}\n", {"hidden", "p"}},
      {"a form feed inside the first word", "a\fb c\n", {"p"}},
      {"an object keyword later in a line", "x ltm pool hidden {\n}\n", {"p"}},
      {"a block without lines", "word { }\n", {"p"}},
      {"a block whose line runs into its \"}\" is a line", "word {\n    a}\n" "ltm pool hidden {\n}\n",
       {"hidden", "p"}},
      {"a block of a few lines", "word {\n    a b\n    c\n" "ltm pool hidden {\n}\n", {"hidden", "p"}},
      {"a block of many lines", "word {\n" + repeat("    line\n", 12) + "ltm pool hidden {\n}\n", {"hidden", "p"}},
      {"blocks that run on and fail, one inside the other", repeat("a {\n", 12) + "x}\n", {"p"}},
      {"a block of a long line", "word {\n" + std::string(300, 'x') + "\n" "ltm pool hidden {\n}\n", {"hidden", "p"}},
      {"a braced list", "{ a b }\n", {"p"}},
      {"a braced list ends at the next object", "{ a\n", {"p"}},
  };
  // An 83-byte comment line ("# ", 80 x, newline) before and after every case, so each item has
  // over 80 bytes of text after it.
  const std::string tail = "# " + std::string(80, 'x') + "\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case's items sit between the padding and pool p. The expectation is the case's pools,
    // no other objects and rest "".
    const std::string text = tail + c.before + "ltm pool p {\n}\n" + tail;
    expect_found(parse(text), {{}, c.pools, {}, {"Common"}, ""});
  }
}

// One byte-order mark at the very start is skipped; anywhere else the mark is text, and the
// line it begins is skipped as an unknown one.
TEST(Config, OneLeadingByteOrderMarkIsSkipped) {
  // These checks run at compile time. skip_byte_order_mark removes only one complete three-byte
  // mark at offset 0, and leaves a second mark, a mark after a space or a two-byte partial mark
  // untouched.
  static_assert(skip_byte_order_mark("\xEF\xBB\xBF" "x") == "x");
  static_assert(skip_byte_order_mark("\xEF\xBB\xBF" "\xEF\xBB\xBF" "x") == "\xEF\xBB\xBF" "x");
  static_assert(skip_byte_order_mark(" \xEF\xBB\xBF" "x") == " \xEF\xBB\xBF" "x");
  static_assert(skip_byte_order_mark("\xEF\xBB" "x") == "\xEF\xBB" "x");
  static_assert(skip_byte_order_mark("").empty());
  struct Case {
    const char* name;
    std::string_view text;
    Found want;
  };
  // A mark that is not skipped makes its line unknown, so the pool a on that line is lost and only
  // b is read.
  const Case cases[] = {
      {"mark before the first object", "\xEF\xBB\xBF" "ltm pool a {\n}\nltm pool b {\n}\n",
       {{}, {"a", "b"}, {}, {"Common"}, ""}},
      {"mark before a partition", "\xEF\xBB\xBF" "auth partition T {\n}\n", {{}, {}, {}, {"T", "Common"}, ""}},
      {"mark, then white space", "\xEF\xBB\xBF" "\n  ltm pool a {\n}\n", {{}, {"a"}, {}, {"Common"}, ""}},
      {"only a mark", "\xEF\xBB\xBF", {{}, {}, {}, {"Common"}, ""}},
      {"second mark", "\xEF\xBB\xBF" "\xEF\xBB\xBF" "ltm pool a {\n}\nltm pool b {\n}\n",
       {{}, {"b"}, {}, {"Common"}, ""}},
      {"mark after white space", " \xEF\xBB\xBF" "ltm pool a {\n}\nltm pool b {\n}\n", {{}, {"b"}, {}, {"Common"}, ""}},
      {"mark after the first object", "ltm pool a {\n}\n\xEF\xBB\xBF" "ltm pool b {\n}\n",
       {{}, {"a"}, {}, {"Common"}, ""}},
      {"two bytes of a mark", "\xEF\xBB" "ltm pool a {\n}\nltm pool b {\n}\n", {{}, {"b"}, {}, {"Common"}, ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_found(parse(c.text), c.want);
  }
}

// Properties written after nested unknown blocks are kept, and the objects after them read.
TEST(Config, VirtualWithNestedUnknownBlock) {
  std::string_view text =
      "ltm virtual /Common/vs {\n"
      "    persist {\n"
      "        /Common/cookie {\n"
      "            default yes\n"
      "        }\n"
      "    }\n"
      "    pool /Common/pool1\n"
      "    profiles {\n"
      "        /Common/http { }\n"
      "    }\n"
      "    source-address-translation {\n"
      "        type automap\n"
      "    }\n"
      "    vlans {\n"
      "        /Common/external\n"
      "    }\n"
      "}\n"
      "ltm pool /Common/pool1 {\n"
      "}\n";
  // persist, profiles and source-address-translation hold nested blocks. The pool line after
  // persist must still be kept, and the pool object after the virtual must still be read.
  auto r = parse_config(text);
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r.value().of<ParsedVirtualServer>().size(), 1u);
  const ParsedVirtualServer& v = r.value().of<ParsedVirtualServer>()[0];
  EXPECT_EQ(v.pool.text(), "/Common/pool1");
  EXPECT_EQ(v.profiles.size(), 1u);
  // The type is read from inside the source-address-translation block.
  EXPECT_EQ(v.source_address_translation.type, "automap");
  EXPECT_EQ(test::strings(v.vlans), (Strings{"/Common/external"}));
  EXPECT_EQ(r.value().of<ParsedPool>().size(), 1u);
}

// At the top level a block does not nest, and one whose own "}" is missing ends at the next line
// that begins an object: the objects after it are read. A line within a quoted text of an object
// begins none.
TEST(Config, TopLevelBlockWithoutItsBraceEndsAtTheNextObject) {
  // "broken" never closes and ends at the "ltm pool hidden" line, so both hidden and seen are
  // read.
  expect_found(parse("broken {\n    a\nltm pool hidden {\n}\nltm pool seen {\n}\n"),
               {{}, {"hidden", "seen"}, {}, {"Common"}, ""});
  // A quoted text ends unclosed before a line that begins an object: that line begins one.
  expect_found(parse("ltm pool a {\n    description \"x\nltm pool inside {\n}\"\n}\nltm pool b {\n}\n"),
               {{}, {"inside", "b"}, {}, {"Common"}, ""});
  // The members block of a is still open when "ltm pool b" begins. a fails, b is read, and the
  // trailing "}" line is skipped with rest "".
  expect_found(parse("ltm pool a {\n    members {\nltm pool b {\n}\n}\n"), {{}, {"b"}, {}, {"Common"}, ""});
}

// An odd quote in a rule skipped before an object does not change how the object's long blocks
// pair their braces.
TEST(Config, AQuoteInASkippedRuleLeavesTheObjectsAfterIt) {
  // The 600 x's make the persist block long. Each pass checks that pool /Common/p after the block
  // and the pool /Common/q object are both read.
  const std::string object = "ltm virtual /Common/v { persist { " + std::string(600, 'x') + " } pool /Common/p }\n";
  // The first pass has no rule. The second has a rule whose comment line holds an apostrophe and a
  // single double quote.
  for (std::string_view rule : {"", "ltm rule /Common/r {\n    # it's a \"test\n}\n"}) {
    const std::string text = std::string(rule) + object + "ltm pool /Common/q {\n    description \"d\"\n}\n";
    SCOPED_TRACE(rule);
    auto r = parse_config(text);
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r.value().of<ParsedVirtualServer>().size(), 1u);
    EXPECT_EQ(r.value().of<ParsedVirtualServer>()[0].pool.text(), "/Common/p");
    ASSERT_EQ(r.value().of<ParsedPool>().size(), 1u);
    // The description keeps its quotes: the field is "\"d\"", not "d".
    EXPECT_EQ(r.value().of<ParsedPool>()[0].description, "\"d\"");
  }
}

// Records are views into the caller's string, so the string must outlive the result. The appended
// "Common" is the last partition, with an empty description and route domain 0.
TEST(Config, RecordsViewTheText) {
  std::string text = "auth partition T {\n description d\n}\nltm snatpool s {\n members {\n m\n }\n}\n";
  auto r = parse_config(text);
  ASSERT_TRUE(r.ok());
  const auto& p = r.value().of<ParsedPartition>().at(0);
  EXPECT_GE(p.description.data(), text.data());
  EXPECT_LT(p.description.data(), text.data() + text.size());
  const auto& common = r.value().of<ParsedPartition>().at(1);
  EXPECT_EQ(common.name, "Common");
  EXPECT_EQ(common.description, "");
  EXPECT_EQ(common.default_route_domain, 0);
  // The member view starts at the "m" after the space: one byte past where " m\n" is found, which
  // is the member's line.
  EXPECT_EQ(r.value().of<ParsedSnatPool>().at(0).members.at(0).data(), text.data() + text.find(" m\n") + 1);
}

}  // namespace
}  // namespace brelmark

namespace brelmark {
namespace {

// A text without storage (a default string view) reads as the empty text everywhere.
TEST(Config, TextWithoutStorage) {
  // A default string_view has a null data pointer and size 0, and each parser must take it as the
  // empty text. parse_config still appends "Common", and the object parsers fail as they would on
  // "".
  const std::string_view none;
  auto config = parse_config(none);
  ASSERT_TRUE(config.ok());
  ASSERT_EQ(config.value().of<ParsedPartition>().size(), 1u);
  EXPECT_EQ(parse_virtual_server(none).error().kind, ParseErrorKind::Tag);
  EXPECT_EQ(parse_pool(none).error().kind, ParseErrorKind::Tag);
  EXPECT_EQ(parse_partition(none).error().kind, ParseErrorKind::Tag);
  // Unlike the other kinds, the SNAT-pool error here reports a needed count. Its value, 12, is the
  // length of "ltm snatpool".
  EXPECT_EQ(parse_snat_pool(none).error().needed, 12u);
  // A member address must begin with a digit, so the empty text fails with Digit rather than Tag.
  EXPECT_EQ(parse_member_address(none).error().kind, ParseErrorKind::Digit);
}

}  // namespace
}  // namespace brelmark
