// The lexical building blocks: values, rests, error kinds and error places.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "grammar/keyword_lines.hpp"
#include "grammar/lexer.hpp"
#include "grammar_test_util.hpp"

namespace brelmark {
namespace {

using namespace lex;
using test::Err;
using test::expect_outcome;
using test::Ok;
using test::Outcome;
using test::strings;
using K = ParseErrorKind;

// The scans of these tests run without memory, but where a test says otherwise.
ParseContext& plain_cx = ParseContext::plain();

TEST(Leaves, LiteralsRunsBlanksAndWhiteSpace) {
  struct Case {
    std::string_view text;
    Outcome want;
  };
  // A literal, also against a shorter text.
  for (auto [text, want] : std::vector<Case>{
           {"ltm pool x", Ok(" x")}, {"ltm poo", Err(K::Tag, "ltm poo")}, {"LTM pool", Err(K::Tag, "LTM pool")}}) {
    SCOPED_TRACE(text);
    expect_outcome(literal(text, "ltm pool"), text, want);
  }
  // Runs outside a set take all they can, the whole rest when it holds none of the set.
  for (auto [text, want] : std::vector<Case>{
           {"abc def", Ok(" def")}, {"abc", Ok("")}, {" abc", Err(K::IsNot, " abc")}, {"", Err(K::IsNot, "")}}) {
    SCOPED_TRACE(text);
    expect_outcome(run_outside(text, kWhiteSpace), text, want);
  }
  // Only space, tab, CR and LF are white space: form feed and vertical tab are not.
  for (auto [text, want] : std::vector<Case>{{" \t\r\nx", Ok("x")},
                                             {"\fx", Err(K::MultiSpace, "\fx")},
                                             {"\vx", Err(K::MultiSpace, "\vx")},
                                             {"x", Err(K::MultiSpace, "x")}}) {
    SCOPED_TRACE(text);
    expect_outcome(required_ws(text), text, want);
  }
  for (auto [text, want] : std::vector<Case>{{" \tx", Ok("x")}, {"\nx", Err(K::IsA, "\nx")}}) {
    SCOPED_TRACE(text);
    expect_outcome(blanks(text), text, want);
  }
}

TEST(Leaves, StreamingLiteralCountsMissingCharacters) {
  struct Case {
    std::string_view text;
    std::optional<std::size_t> needed;  // Incomplete
    Outcome want;                       // otherwise
  };
  const Case cases[] = {
      {"", 12, {}},
      {"ltm snat", 4, {}},
      {"ltm snatpool", std::nullopt, Ok("")},
      {"ltm snatpoolx", std::nullopt, Ok("x")},
      {"ltm snap", std::nullopt, Err(K::Tag, "ltm snap")},
      {"x", std::nullopt, Err(K::Tag, "x")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = streaming_literal(c.text, "ltm snatpool");
    if (c.needed) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().type, ParseError::Type::Incomplete);
      EXPECT_EQ(r.error().needed, c.needed);
    } else {
      expect_outcome(r, c.text, c.want);
    }
  }
}

TEST(Blocks, KeyValueLine) {
  struct Case {
    std::string_view text;
    Outcome want;
    std::string_view value;
  };
  const Case cases[] = {
      {"description hello  \nnext", Ok("\nnext"), "hello  "},  // trailing blanks kept
      {"  description x\r\ny", Ok("\r\ny"), "x"},                // stops before CR
      {"description \"a { b }\"", Ok(""), "\"a { b }\""},         // braces and quotes kept
      {"description\t x", Ok(""), "x"},
      {"description\nx", Err(K::IsA, "\nx"), ""},
      {"description", Err(K::IsA, ""), ""},
      {"descriptions x", Err(K::IsA, "s x"), ""},  // a longer word does not match
      {"description   \nx", Err(K::IsNot, "\nx"), ""},
      {"  other x", Err(K::Tag, "other x"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = key_value_line(c.text, "description");
    expect_outcome(r, c.text, c.want);
    if (r) {
      EXPECT_EQ(r.value(), c.value);
    }
  }
}

TEST(Blocks, FlagLineAndSpacedLiteral) {
  struct Case {
    std::string_view text;
    Outcome want;
  };
  for (auto [text, want] : std::vector<Case>{{"  disabled\n  next", Ok("next")},
                                             {"disabledfoo x", Ok("foo x")},  // a longer word matches
                                             {"enabled", Err(K::Tag, "enabled")}}) {
    SCOPED_TRACE(text);
    expect_outcome(flag_line(text, "disabled"), text, want);
  }
  for (auto [text, want] : std::vector<Case>{{" \n}\n x", Ok("x")}, {"\n x }", Err(K::Tag, "x }")}}) {
    SCOPED_TRACE(text);
    expect_outcome(spaced_literal(text, "}"), text, want);
  }
  for (auto [text, want] : std::vector<Case>{{" members{ a", Ok("a")},
                                             {"members \n {\n  a", Ok("a")},
                                             {"members x", Err(K::Tag, "x")}}) {
    SCOPED_TRACE(text);
    expect_outcome(block_open(text, "members"), text, want);
  }
}

TEST(Blocks, BracedList) {
  struct Case {
    std::string_view text;
    Outcome want;
    std::vector<std::string> elements;
  };
  const Case cases[] = {
      {"{}", Ok(""), {}},
      {"{ }x", Ok("x"), {}},
      {" {\n  a\n  b\n }\n next", Ok("next"), {"a", "b"}},
      {"{ a b }", Ok(""), {"a", "b"}},
      {"{ \"a b\" c }", Ok(""), {"a b", "c"}},          // quotes dropped, blanks kept
      {"{ \"\" }", Ok(""), {"\"\""}},                   // empty quotes are a word
      {"{ \"a\\\" b\" c }", Ok(""), {"a\\\" b", "c"}},      // an escaped quote within
      {"{\n \"a\n b\" c\n}", Ok(""), {"\"a", "b\"", "c"}},  // a quoted element closes on its line
      {"{ \"abc\n}", Ok(""), {"\"abc"}},                // unclosed quote: a word
      {"{ a{b\" }", Ok(""), {"a{b\""}},                 // words may hold "{" and quotes
      {"{ a b}", Ok(""), {"a", "b"}},                     // the last word may touch "}"
      {"{a}", Ok(""), {"a"}},
      {"{ \"a\"b }", Err(K::Tag, "b }"), {}},              // quoted element followed by a word
      {"{ a", Err(K::Tag, ""), {}},
      {"{ a ", Err(K::Tag, ""), {}},
      {"a }", Err(K::Tag, "a }"), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = braced_list(plain_cx, c.text);
    expect_outcome(r, c.text, c.want);
    if (r) {
      EXPECT_EQ(strings(r.value()), c.elements);
    }
    // The skipping form agrees on the outcome.
    expect_outcome(skip_braced_list(plain_cx, c.text), c.text, c.want);
  }
  // keyword_list needs no white space between the keyword and "{".
  std::string_view text = "  vlans{ v1 v2 }\nx";
  auto r = keyword_list(plain_cx, text, "vlans");
  expect_outcome(r, text, Ok("x"));
  EXPECT_EQ(strings(r.value()), (std::vector<std::string>{"v1", "v2"}));
  expect_outcome(keyword_list(plain_cx, "vlans-enabled", "vlans"), "vlans-enabled", Err(K::Tag, "-enabled"));
}

TEST(Blocks, NamedBlock) {
  struct Case {
    std::string_view text;
    Outcome want;
    std::string_view word;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"  persist {\n    cookie x\n    a b\n}\nrest", Ok("\nrest"), "persist", {"cookie x", "a b"}},
      {"b { }", Ok(""), "b", {}},
      {"b {}", Ok(""), "b", {}},
      {"b { x\t}", Ok(""), "b", {"x"}},                  // a tab before "}" separates
      {"b { x }", Err(K::SeparatedList, "}"), "", {}},           // the blank belongs to the line
      {"outer {\n inner {\n  a\n }\n}", Ok("\n}"), "outer", {"inner {", "a"}},  // no nesting
      {"b x", Err(K::Tag, "x"), "", {}},
      {"b {\n x", Err(K::SeparatedList, ""), "", {}},
      {"", Err(K::IsNot, ""), "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = named_block(plain_cx, c.text);
    expect_outcome(r, c.text, c.want);
    if (r) {
      EXPECT_EQ(r.value().word, c.word);
      EXPECT_EQ(strings(r.value().lines), c.lines);
    }
    expect_outcome(skip_block(plain_cx, c.text), c.text, c.want);
  }
}

TEST(Blocks, BodyBlockPairsItsBraces) {
  struct Case {
    std::string_view text;
    Outcome want;
  };
  const Case cases[] = {
      // A block is taken whole, nested braces paired, on many lines or one, whatever its name.
      {"persist {\n    /Common/cookie {\n        default yes\n    }\n}\npool p", Ok("\npool p")},
      {"persist { /Common/cookie { default yes } }\nx", Ok("\nx")},
      {"metadata { a}x", Ok("x")},
      {"clone-pools {\n a {\n  b {\n  }\n }\n}", Ok("")},
      {"vlans {\n a {\n  b\n }\n}", Ok("")},
      {"vlans { v1}", Ok("")},
      // Braces within a quoted text on one line do not count; a quote left open is a character.
      {"metadata { v \"a } b\" }x", Ok("x")},
      {"metadata { v \"a\n} x", Ok(" x")},
      {"persist { a {", Err(K::Tag, "")},  // never closed
      {"pool x", Err(K::Tag, "x")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    expect_outcome(skip_body_block(plain_cx, c.text), c.text, c.want);
  }
}

TEST(Blocks, BodyBlockPairsBracesOfALongText) {
  // Past the short scan the call's brace-depth index finds the pairing brace; quoted texts that
  // cross its chunks do not count there either.
  std::string text = "metadata {\n";
  for (int i = 0; i < 200; ++i) text += "    k" + std::to_string(i) + " { value \"}{ " + std::string(i % 70, 'x') + "\" }\n";
  text += "}\nrest";
  ParseContext cx(text);
  expect_outcome(skip_body_block(cx, text), text, Ok("\nrest"));
}

TEST(Blocks, BodyBlockFindsTheSameBraceWithTheIndexAsPlainly) {
  // The index counts its chunks by their marks: its pairing brace is the plain scan's wherever
  // the block lies among the chunks, with quoted texts that open within words, that close in
  // later chunks, that hold braces, that never close, and a block that never closes.
  const std::string_view bodies[] = {
      "k v",
      "a\"b { c",
      "q \"} {{ \" x { y }",
      "w \"}",
      "u \"long } quoted text that runs on past the end of one block of marks and into the next {{ one \"",
      "e \"\\\" } \" z",
  };
  for (std::size_t lead = 0; lead < 300; lead += 37) {
    for (std::size_t n = 0; n < std::size(bodies); ++n) {
      for (bool closed : {true, false}) {
        std::string text = std::string(lead, ' ') + "metadata {";
        for (std::size_t k = 0; k < 40; ++k) (text += ' ') += bodies[(n + k) % std::size(bodies)];
        text += closed ? " } } }\nrest" : "\nrest";
        const Input block = drop(text, lead);
        SCOPED_TRACE(testing::Message() << "lead " << lead << ", body " << n << ", closed " << closed);
        const auto plain = skip_body_block(plain_cx, block);
        ParseContext cx(text);
        const auto indexed = skip_body_block(cx, block);
        ASSERT_EQ(plain.ok(), indexed.ok());
        if (plain.ok()) {
          EXPECT_EQ(plain.rest().data(), indexed.rest().data());
        }
      }
    }
  }
}

TEST(Blocks, BodyBlockFindsTheSameBraceWithTheIndexCountedPiecemeal) {
  // The index is counted as queries need it, and a later query passes the ground an earlier one
  // counted: blocks whose quoted texts cross the edges of large nodes (every 64 KiB) at many
  // places, closing right after them, after a blank (a count from the edge opens a quoted text
  // there), over a whole node, or never, pair their braces as plainly, from the outer block and
  // from the inner blocks near each edge, asked first to last and last to first.
  constexpr std::size_t kNodeSpan = 64 * 1024;
  const std::string inner = "n { " + std::string(300, 'x') + " }";
  std::string over_a_slice = "o \"";
  for (std::size_t k = 0; over_a_slice.size() < 2 * kNodeSpan; ++k) over_a_slice += k % 7 == 0 ? "} " : "{ x ";
  over_a_slice += "\"";
  const std::string_view items[] = {
      "k v", "q \"} {{ \" x { y }", "s \"ends after a blank { \"", "e \"\\\" } \" z", inner, "t \"a\nb } c\"",
  };
  for (std::size_t lead : {0, 37, 300}) {
    for (bool long_quote : {false, true}) {
      for (bool closed : {true, false}) {
        std::string text = std::string(lead, ' ') + "metadata {";
        for (std::size_t k = 0; text.size() < 5 * kNodeSpan; ++k) {
          (text += ' ') += k == 100 && long_quote ? std::string_view(over_a_slice) : items[k % std::size(items)];
        }
        text += closed ? " } } }\nrest" : "\nrest";
        std::vector<std::size_t> starts{lead};
        for (std::size_t at = text.find(inner); at != std::string::npos; at = text.find(inner, at + 1)) {
          if ((at + 1000) % kNodeSpan < 2000) starts.push_back(at);
        }
        SCOPED_TRACE(testing::Message() << "lead " << lead << ", long quote " << long_quote << ", closed " << closed);
        ASSERT_GT(starts.size(), 4u);
        std::vector<std::optional<const char*>> plain;
        for (std::size_t at : starts) {
          const auto r = skip_body_block(plain_cx, drop(text, at));
          plain.push_back(r.ok() ? std::optional(r.rest().data()) : std::nullopt);
        }
        for (bool backwards : {false, true}) {
          ParseContext cx(text);
          for (std::size_t k = 0; k < starts.size(); ++k) {
            const std::size_t n = backwards ? starts.size() - 1 - k : k;
            SCOPED_TRACE(testing::Message() << "block at " << starts[n] << ", backwards " << backwards);
            const auto r = skip_body_block(cx, drop(text, starts[n]));
            EXPECT_EQ(r.ok() ? std::optional(r.rest().data()) : std::nullopt, plain[n]);
          }
        }
      }
    }
  }
}

// A quote in text before a block (a rule's comment, skipped line by line) opens nothing for a count
// that starts at the block: the index follows the quoted texts of the count from where it starts.
TEST(Blocks, BodyBlockIndexFollowsTheQuotesOfItsOwnCount) {
  const std::string block = "persist { " + std::string(400, 'x') + " \"a } b\" { c } }";
  for (std::string_view before : {"# it's a \"test\n", "when X { log \"odd\n}\n", "\"\\\"\n", ""}) {
    for (std::size_t pad : {0, 100, 255, 256, 3000}) {
      const std::string text = std::string(before) + std::string(pad, ' ') + block + " after \"closing\" rest";
      const std::size_t at = text.find("persist");
      const auto plain = skip_body_block(plain_cx, drop(text, at));
      ParseContext cx(text);
      const auto indexed = skip_body_block(cx, drop(text, at));
      SCOPED_TRACE(testing::Message() << before << " / " << pad);
      ASSERT_TRUE(plain.ok());
      ASSERT_TRUE(indexed.ok());
      EXPECT_EQ(indexed.rest().data(), plain.rest().data());
      EXPECT_EQ(indexed.rest().substr(0, 6), " after");
    }
  }
}

// A comment line counts no brace and opens no quoted text, in the plain scan and in the index
// alike: comment lines whose line end, blanks and "#" fall on either side of the edge of one of
// the index's chunks (every 256 bytes), after LF or CR LF, or that run over a whole chunk, pair
// the block's braces as plainly.
TEST(Blocks, BodyBlockIndexPassesCommentLinesAsPlainly) {
  const std::string long_line = "# " + std::string(600, '}');
  const std::string_view comments[] = {"# } \"", "#{", "\t # it's \"odd {", long_line};
  std::string filler;
  for (int k = 0; k < 70; ++k) filler += "    k { v }\n";  // past the plain scan and a chunk after it
  for (std::string_view line_end : {"\n", "\r\n"}) {
    for (std::string_view comment : comments) {
      for (std::string_view blanks : {"", "   ", " \t "}) {
        for (std::size_t lead = 0; lead < 256; ++lead) {
          const std::string text = std::string(lead, ' ') + "metadata {" + std::string(line_end) + filler +
                                   std::string(blanks) + std::string(comment) + std::string(line_end) +
                                   "    \"a } b\" { c }" + std::string(line_end) + "}" + std::string(line_end) + "rest";
          const Input block = drop(text, lead);
          SCOPED_TRACE(testing::Message() << comment << " after " << blanks.size() << " blanks, lead " << lead);
          const auto plain = skip_body_block(plain_cx, block);
          ParseContext cx(text);
          const auto indexed = skip_body_block(cx, block);
          ASSERT_TRUE(plain.ok());
          ASSERT_TRUE(indexed.ok());
          EXPECT_EQ(plain.rest(), std::string(line_end) + "rest");
          EXPECT_EQ(indexed.rest().data(), plain.rest().data());
        }
      }
    }
  }
}

// Random texts of braces, quotes, backslashes, "#", blanks and line ends: from every "{", the
// index pairs the braces as plainly, in texts whose blocks run over many chunks.
TEST(Blocks, BodyBlockIndexPairsRandomTextsAsPlainly) {
  constexpr std::string_view kChars = "{{{}}}\"\\##   \t\n\n\n\rxxxxxxxxxxxxxxxxxxxx";
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (int round = 0; round < 40; ++round) {
    std::string text;
    for (std::size_t k = 0; k < 3000; ++k) text += kChars[next() % kChars.size()];
    ParseContext cx(text);
    for (std::size_t at = text.find('{'); at != std::string::npos; at = text.find('{', at + 1)) {
      SCOPED_TRACE(testing::Message() << "round " << round << ", block at " << at);
      const Input body = drop(text, at + 1);
      const auto plain = group_rest(plain_cx, body);
      const auto indexed = group_rest(cx, body);
      ASSERT_EQ(plain.has_value(), indexed.has_value());
      if (plain) {
        ASSERT_EQ(plain->data(), indexed->data());
      }
    }
  }
}

TEST(Blocks, WordValuesAndItems) {
  struct Case {
    std::string_view text;
    std::optional<std::string_view> value;
  };
  for (auto [text, want] : std::vector<Case>{{"10.0.0.1 }", "10.0.0.1"},
                                             {"10.0.0.1}", "10.0.0.1"},
                                             {"\"App servers\" x", "\"App servers\""},
                                             {"\"open x", "\"open"},
                                             {"} x", std::nullopt},
                                             {"{ x", std::nullopt},
                                             {"", std::nullopt}}) {
    SCOPED_TRACE(text);
    auto value = word_value(plain_cx, text);
    ASSERT_EQ(value.has_value(), want.has_value());
    if (want) {
      EXPECT_EQ(value->value, *want);
    }
  }
  struct Item {
    std::string_view text;
    std::string_view rest;
  };
  for (auto [text, rest] : std::vector<Item>{{"serverssl-use-sni disabled }", "}"},
                                            {"vlans-disabled mask any", "mask any"},
                                            {"ip-forward }", "}"},
                                            {"persist { a { default yes } } pool p", "pool p"},
                                            {"vs-index 5}", "}"},
                                            {"lonely }", "}"}}) {
    SCOPED_TRACE(text);
    constexpr Input kStandalone[]{"vlans-disabled", "ip-forward"};
    auto r = skip_word_item(plain_cx, text, word_length(text), kStandalone);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, rest);
  }
  EXPECT_TRUE(words_follow("  address 1.1.1.1 }"));
  EXPECT_FALSE(words_follow("  \r\n  address"));
  EXPECT_FALSE(words_follow(""));
}

// A quoted text runs from a quote that begins a word to the next quote no backslash escapes, over
// lines; a value read to its line end is opened by one at its first character only.
TEST(QuotedTexts, CloseAtTheNextUnescapedQuote) {
  struct Case {
    std::string_view text;
    std::optional<std::size_t> close;
  };
  for (auto [text, close] : std::vector<Case>{{R"("ab")", 3},
                                             {"\"a\nb { c\"", 8},
                                             {R"("19\" rack")", 10},
                                             {R"("a\\" b")", 4},  // an escaped backslash
                                             {R"("")", 1},
                                             {R"("never)", std::nullopt},
                                             {R"("\")", std::nullopt}}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(quote_close(plain_cx, text), close);
  }
  // A long quoted text, and one that never closes, scanned once under a context: a quote inside
  // them closes where the whole one does.
  const std::string long_text = "\"" + std::string(1000, 'x') + "\\\"" + std::string(1000, 'y') + "\" tail";
  ParseContext cx(long_text);
  EXPECT_EQ(quote_close(cx, long_text), 2003u);
  EXPECT_EQ(quote_close(cx, Input(long_text).substr(1002)), 1001u);
  const std::string unclosed = "\"" + std::string(1000, 'x') + "\\\"" + std::string(1000, 'y');
  ParseContext other(unclosed);
  EXPECT_EQ(quote_close(other, unclosed), std::nullopt);
  EXPECT_EQ(quote_close(other, Input(unclosed).substr(1002)), std::nullopt);
}

TEST(QuotedTexts, ValuesLinesAndComments) {
  EXPECT_EQ(value_line_length(plain_cx, "\"a\nb\" c\nnext"), 7u);
  EXPECT_EQ(value_line_length(plain_cx, "a \"b\nc\""), 4u);  // a quote within the value opens none
  EXPECT_EQ(value_line_length(plain_cx, "\"open\nnext"), 5u);  // nor one that never closes
  auto line = line_value(plain_cx, "  \"first\nsecond { line\"  \n}");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->value, "\"first\nsecond { line\"  ");
  EXPECT_EQ(skip_line_rest(plain_cx, "x \"a {\n}\" y\nz"), std::optional<Input>("z"));
  EXPECT_EQ(skip_line_rest(plain_cx, "x\"a { b"), std::optional<Input>("{ b"));  // within a word
  const std::string body = "{\n  # a { comment\n\t# and \"another\n  item";
  EXPECT_EQ(gap(Input(body).substr(1)), "item");
  const std::string after_word = "{ x # not a comment";
  EXPECT_FALSE(comment_at(Input(after_word).substr(4)));
}

TEST(Blocks, SkipLineAndRestOfLine) {
  struct Case {
    std::string_view text;
    Outcome want;
  };
  for (auto [text, want] : std::vector<Case>{{"  abc def { x", Ok("{ x")},     // stops at a brace
                                             {"abc\r\n  next", Ok("next")},    // takes the white space after
                                             {"  }", Err(K::IsNot, "}")},
                                             {" {", Err(K::IsNot, "{")},
                                             {"  ", Err(K::IsNot, "")}}) {
    SCOPED_TRACE(text);
    expect_outcome(skip_line(plain_cx, text), text, want);
  }
  for (auto [text, want] : std::vector<Case>{{"  a { } b\r\nx", Ok("\r\nx")}, {" \n ", Err(K::IsNot, "")}}) {
    SCOPED_TRACE(text);
    expect_outcome(rest_of_line(text), text, want);
  }
}

TEST(Blocks, KeyValuePairsAndBlocks) {
  struct PairCase {
    std::string_view text;
    Outcome want;
    std::string_view key, value;
  };
  const PairCase pairs[] = {
      {"type snat\n", Ok("\n"), "type", "snat"},
      {"a\tb}", Ok("}"), "a", "b"},
      {"a", Err(K::IsA, ""), "", ""},
      {"a  \n", Err(K::IsNot, "\n"), "", ""},
      {"}", Err(K::IsNot, "}"), "", ""},
  };
  for (const auto& c : pairs) {
    SCOPED_TRACE(c.text);
    auto r = key_value_pair(c.text);
    expect_outcome(r, c.text, c.want);
    if (r) {
      EXPECT_EQ(r.value().first, c.key);
      EXPECT_EQ(r.value().second, c.value);
    }
  }

  struct BlockCase {
    std::string_view text;
    Outcome want;
    std::size_t pairs;
  };
  const BlockCase blocks[] = {
      {"fqdn {\n  autopopulate enabled\n  name a.example.com\n}\nx", Ok("\nx"), 2},
      {"fqdn { name x}", Ok(""), 1},  // a pair directly against "}" is accepted
      {"fqdn{}", Ok(""), 0},
      {"fqdn { a b c }", Err(K::Tag, "c }"), 0},  // "c" lacks its value
      {"fqdns { }", Err(K::Tag, "s { }"), 0},
  };
  for (const auto& c : blocks) {
    SCOPED_TRACE(c.text);
    auto r = key_value_block(plain_cx, c.text, "fqdn");
    expect_outcome(r, c.text, c.want);
    if (r) {
      EXPECT_EQ(r.value().size(), c.pairs);
    }
  }
}

TEST(Blocks, U16Value) {
  struct Case {
    std::string_view text;
    std::optional<std::uint16_t> want;
  };
  const Case cases[] = {
      {"+7", 7}, {"007", 7}, {"65535", 65535}, {"0", 0}, {"65536", std::nullopt}, {"99999999999", std::nullopt},
      {"-1", std::nullopt}, {"+", std::nullopt}, {"", std::nullopt}, {"2 ", std::nullopt}, {"1a", std::nullopt},
      {"++1", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(u16_value(c.text), c.want);
  }
}

TEST(Repetitions, GuardsAgainstItemsThatConsumeNothing) {
  auto nothing = [](Input in) -> ParseResult<Unit> { return {in, Unit{}}; };
  auto r0 = repeat(Input("abc"), false, nothing);
  ASSERT_FALSE(r0.ok());
  EXPECT_EQ(r0.error().kind, K::Many0);
  auto r1 = repeat(Input("abc"), true, nothing);
  ASSERT_FALSE(r1.ok());
  EXPECT_EQ(r1.error().kind, K::Many1);
  // The first item's own error for an empty at-least-one repetition.
  auto word = [](Input in) { return run_outside(opt_ws(in), kWhiteSpace); };
  auto empty = repeat(Input("  "), true, word);
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().kind, K::IsNot);
}

}  // namespace
}  // namespace brelmark

// The lines that may begin an object are found alike 64 bytes at a time with AVX2 and with SSE2,
// and a byte at a time at the end: texts of random lines, each start of a line at every offset of
// the 64-byte groups and of their ends.
TEST(ObjectLines, FoundAlikeOnEveryPath) {
  std::mt19937 random(7);
  const std::string_view starts[] = {"ltm pool p {", "auth partition P", "a", "l", "x", "", "    ltm pool", "m"};
  for (int round = 0; round < 200; ++round) {
    std::string text;
    while (text.size() < static_cast<std::size_t>(random() % 400)) {
      text += starts[random() % std::size(starts)];
      text.append(random() % 70, 'b');
      text += '\n';
    }
    std::vector<std::size_t> wide, narrow;
    brelmark::each_line_starting_l_or_a(text, [&](std::string_view line) { wide.push_back(text.size() - line.size()); });
    brelmark::each_line_starting_l_or_a(text, [&](std::string_view line) { narrow.push_back(text.size() - line.size()); }, false);
    EXPECT_EQ(wide, narrow) << text;
    // Every start of a line that begins with "l" or "a" is handed on (with some others that the
    // groups' one comparison lets through).
    for (std::size_t i = 0; i < text.size(); ++i) {
      if ((i == 0 || text[i - 1] == '\n') && (text[i] == 'l' || text[i] == 'a')) {
        EXPECT_TRUE(std::find(wide.begin(), wide.end(), i) != wide.end()) << i;
      }
    }
  }
}
