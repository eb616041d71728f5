#pragma once
// The lexical building blocks the object grammars are made of.
//
// White space here is exactly space, tab, carriage return and line feed; blanks are
// space and tab. Every parser here takes the remaining text and returns the rest after it;
// a failing step fails the parser with that step's error, at the place where the step
// began.
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <runtime/scan.hpp>

#include "brelmark/parse.hpp"
#include "brelmark/records.hpp"

namespace brelmark::lex {

// What a parser reads: a view of the listing, which the results are slices of.
using Input = std::string_view;
using Unit = std::monostate;

// A fixed set of at most kMaxChars ASCII characters. The scans below compare 16 characters at a
// time against each of them.
class CharSet {
 public:
  static constexpr std::size_t kMaxChars = 5;

  consteval explicit CharSet(std::string_view chars) {
    if (chars.empty() || chars.size() > kMaxChars) throw "a CharSet holds 1 to kMaxChars characters";
    for (char c : chars) bits_[static_cast<unsigned char>(c)] = true;
    for (std::size_t i = 0; i < kMaxChars; ++i) chars_[i] = chars[i < chars.size() ? i : 0];
  }
  constexpr bool contains(char c) const noexcept { return bits_[static_cast<unsigned char>(c)]; }
  // The characters, the first repeated where there are fewer than kMaxChars.
  constexpr char at(std::size_t i) const noexcept { return chars_[i]; }

 private:
  std::array<bool, 256> bits_{};
  std::array<char, kMaxChars> chars_{};
};

inline constexpr CharSet kWhiteSpace{" \t\r\n"};
inline constexpr CharSet kBlockLineStop{"\t\r\n}"};  // a line of a named block keeps its spaces

constexpr bool is_space(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
constexpr bool is_blank(char c) noexcept { return c == ' ' || c == '\t'; }
constexpr bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

inline Input drop(Input in, std::size_t n) noexcept { return Input(in.data() + n, in.size() - n); }

// ---- the parse context ------------------------------------------------------------------

// The list and block scans below can run far ahead of where they start and fail there,
// and the grammars restart them from nearby places again and again (every line of a
// text that never closes a brace). A ParseContext remembers, for the parser call over one
// text that makes it, where those scans ended, so that a restarted scan stops where it meets
// ground already covered: the whole call stays linear in the size of the text. Every scan
// that may run far takes the call's context; the grammar's entry points make one and hand it
// down. A scan of another text (one that does not run to the end of the context's) and a scan
// under ParseContext::plain() run plainly, with the same results.
class ScanMemo;
class SharedDepthIndex;
struct Spares;
class ParseContext {
 public:
  // The context of a parser call over `text`. With `shared` (of the same text), its brace-depth
  // index is `shared`'s, which the threads of one parse in pieces share.
  explicit ParseContext(Input text, SharedDepthIndex* shared = nullptr) noexcept
      : begin_(text.data()), end_(text.data() + text.size()), shared_(shared) {}
  ~ParseContext();
  ParseContext(const ParseContext&) = delete;
  ParseContext& operator=(const ParseContext&) = delete;

  // The context of no text, under which every scan runs plainly: for a scan whose time does not
  // depend on the scans before it. It never makes a memory, so every thread may use it.
  static ParseContext& plain() noexcept;

  // The memory for a scan of `in`, made on first use; null where `in` does not run to the end
  // of the context's text.
  ScanMemo* memo_for(Input in) {
    if (!begin_ || in.data() < begin_ || in.data() + in.size() != end_) return nullptr;
    return memo_ ? memo_ : make_memo();
  }

  // The lines that may begin an object after the start of the object the whole-configuration
  // parse reads now (its header lines from `next` to `end`): that object's body ends at the first
  // of them that does begin one (reaches_next_object), so that no object is read past the next
  // one, and a reading of a text that holds many unclosed objects stays linear. Outside that
  // parse (the object parsers of one object) every line is looked at where a body meets it.
  void set_object_lines(const char* const* next, const char* const* end) noexcept {
    lines_ = next;
    lines_end_ = end;
    limit_ = next != end ? reinterpret_cast<std::uintptr_t>(*next) : kNoLimit;
    cut_ = nullptr;
  }
  // True where a body that goes on at `at` would run into the next object: `at` is at or past a
  // line that begins one (then `cut()`). One comparison where it is not near such a line.
  [[gnu::always_inline]] bool reaches_next_object(const char* at) noexcept {
    return reinterpret_cast<std::uintptr_t>(at) >= limit_ && passes_object_line(at);
  }
  // The line reaches_next_object found, where the object read now was cut short; else null.
  const char* cut() const noexcept { return cut_; }

  // The room of the lists the call keeps for the next objects (spares.hpp): none until the
  // whole-configuration parse hands on its first object, and never in the context of no text.
  Spares* spares() const noexcept { return spares_; }
  // The same, made where there is none; null where no memory is left for it (the parse goes on
  // without).
  Spares* make_spares() noexcept;

 private:
  ScanMemo* make_memo();
  bool passes_object_line(const char* at) noexcept;

  static constexpr std::uintptr_t kNoLimit = ~std::uintptr_t{0};
  const char* begin_;
  const char* end_;
  SharedDepthIndex* shared_;
  ScanMemo* memo_ = nullptr;
  Spares* spares_ = nullptr;
  const char* const* lines_ = nullptr;
  const char* const* lines_end_ = nullptr;
  std::uintptr_t limit_ = 0;  // the first of lines_, where one is left (0: every line, without lines_)
  const char* cut_ = nullptr;
};

// ---- leaves -------------------------------------------------------------------------

// The length of the leading run of characters that are (`inside`) or are not in `set`. Sixteen
// characters at a time while that many remain, then one at a time.
template <bool inside>
inline std::size_t span_of(Input in, const CharSet& set) noexcept {
  const char* stop = runtime::find_first(
      in.data(), in.data() + in.size(),
      [&set](auto v) {
        const auto hit = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(set.at(0))), _mm_cmpeq_epi8(v, _mm_set1_epi8(set.at(1)))),
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(set.at(2))), _mm_cmpeq_epi8(v, _mm_set1_epi8(set.at(3)))),
                         _mm_cmpeq_epi8(v, _mm_set1_epi8(set.at(4)))));
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
        return inside ? ~mask & 0xFFFFu : mask;
      },
      [&set](unsigned char c) { return set.contains(static_cast<char>(c)) != inside; });
  return static_cast<std::size_t>(stop - in.data());
}

// Zero or more white-space characters; never fails. Returns the rest.
inline Input opt_ws(Input in) noexcept {
  if (in.empty() || !is_space(in[0])) return in;
  return drop(in, span_of<true>(in, kWhiteSpace));
}

// opt_ws before a "{", where the white space is most often one space: that one is passed
// without a scan.
inline Input opt_ws_to_brace(Input in) noexcept {
  if (in.size() >= 2 && in[0] == ' ' && in[1] == '{') return drop(in, 1);
  return opt_ws(in);
}

// One or more white-space characters, else "MultiSpace".
inline ParseResult<Input> required_ws(Input in) {
  Input rest = opt_ws(in);
  if (rest.size() == in.size()) return ParseError::error(ParseErrorKind::MultiSpace, in);
  return {rest, in.substr(0, in.size() - rest.size())};
}

// True when the text begins with `lit`: eight, else four characters at a time, the last
// group overlapping the one before it.
inline bool has_prefix(Input in, Input lit) noexcept {
  const std::size_t n = lit.size();
  if (in.size() < n) return false;
  const char* a = in.data();
  const char* b = lit.data();
  auto same = [&]<class Word>(std::size_t at, Word) {
    Word x, y;
    std::memcpy(&x, a + at, sizeof x);
    std::memcpy(&y, b + at, sizeof y);
    return x == y;
  };
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 < n; i += 8)
      if (!same(i, std::uint64_t{})) return false;
    return same(n - 8, std::uint64_t{});
  }
  if (n >= 4) return same(0, std::uint32_t{}) && same(n - 4, std::uint32_t{});
  for (std::size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// Exactly `lit`, else "Tag" (also when the text is shorter than it).
inline ParseResult<Input> literal(Input in, Input lit) {
  if (!has_prefix(in, lit)) return ParseError::error(ParseErrorKind::Tag, in);
  return {drop(in, lit.size()), in.substr(0, lit.size())};
}

// As `literal`, but a text that ends while it still agrees with `lit` is Incomplete,
// needing the characters still missing.
ParseResult<Input> streaming_literal(Input in, Input lit);

// How the text at `at` spells `keyword`, words apart by one space, where the text may put any run
// of blanks (spaces and tabs, no line end) between its words: the length of the text that spells
// it, and the keyword's characters still missing where the text ends while it agrees (0: spelled
// whole). Nothing where the text departs from it.
struct SpelledKeyword {
  std::size_t length;
  std::size_t missing;
};
constexpr std::optional<SpelledKeyword> spelled_keyword(Input at, Input keyword) noexcept {
  std::size_t i = 0;
  for (std::size_t k = 0; k < keyword.size(); ++k) {
    if (i == at.size()) return SpelledKeyword{i, keyword.size() - k};
    if (keyword[k] != ' ') {
      if (at[i++] != keyword[k]) return std::nullopt;
      continue;
    }
    if (!is_blank(at[i])) return std::nullopt;
    while (i < at.size() && is_blank(at[i])) ++i;
  }
  return SpelledKeyword{i, 0};
}

// An object's keyword (`literal` of it, with its words apart by any run of blanks), else "Tag";
// with `streaming`, a text that ends while it still agrees is Incomplete, as `streaming_literal`.
inline ParseResult<Input> keyword_words(Input in, Input keyword, bool streaming = false) {
  if (has_prefix(in, keyword)) [[likely]] return {drop(in, keyword.size()), in.substr(0, keyword.size())};
  const auto spelled = spelled_keyword(in, keyword);
  if (!spelled || (spelled->missing != 0 && !streaming)) return ParseError::error(ParseErrorKind::Tag, in);
  if (spelled->missing != 0) return ParseError::incomplete(spelled->missing);
  return {drop(in, spelled->length), in.substr(0, spelled->length)};
}

// The bytes of a line where a quote put into an object's keyword may stand: every keyword of
// kObjectKindRows with a quote or two put into it fits (static_assert in outer_text.cpp).
inline constexpr std::size_t kKeywordQuoteWindow = 32;

// Whether a double quote stands among the first kKeywordQuoteWindow bytes of `in` (or all of it,
// where shorter).
[[gnu::always_inline]] inline bool quote_among_keyword_window(Input in) noexcept {
#if defined(__SSE2__)
  if (in.size() >= kKeywordQuoteWindow) {
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in.data()));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in.data() + 16));
    return _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(low, quote), _mm_cmpeq_epi8(high, quote))) != 0;
  }
#endif
  return std::memchr(in.data(), '"', std::min<std::size_t>(in.size(), kKeywordQuoteWindow)) != nullptr;
}

// The length of the leading run of characters outside `set`.
inline std::size_t span_outside(Input in, const CharSet& set) noexcept { return span_of<false>(in, set); }

inline constexpr CharSet kLineEnds{"\r\n"};

// The length of the text up to its first carriage return or line feed.
inline std::size_t line_length(Input in) noexcept { return span_of<false>(in, kLineEnds); }

inline ParseResult<Input> run_of(Input in, std::size_t n) {
  if (n == 0) return ParseError::error(ParseErrorKind::IsNot, in);
  return {drop(in, n), in.substr(0, n)};
}

// One or more characters outside `set`, as many as there are, else "IsNot".
inline ParseResult<Input> run_outside(Input in, const CharSet& set) { return run_of(in, span_outside(in, set)); }

// One or more characters up to a carriage return or line feed, else "IsNot".
inline ParseResult<Input> run_to_line_end(Input in) { return run_of(in, line_length(in)); }

// One or more blanks, else "IsA".
inline ParseResult<Input> blanks(Input in) {
  std::size_t i = 0;
  while (i < in.size() && is_blank(in[i])) ++i;
  if (i == 0) return ParseError::error(ParseErrorKind::IsA, in);
  return {drop(in, i), in.substr(0, i)};
}

// The value without the blanks at its end.
inline Input trim_blanks_end(Input value) noexcept {
  while (!value.empty() && is_blank(value.back())) value.remove_suffix(1);
  return value;
}

// The first word of a text that begins with a character other than white space, and what
// follows it: enough to tell whether a block starts there and, when it must, to find the
// end of the line without scanning the word again.
struct FirstWord {
  Input text;
  std::size_t word;  // the length of the first word
  Input after;        // the text after the word and the white space after it

  bool block_header() const noexcept { return word != 0 && !after.empty() && after[0] == '{'; }
  // line_length(text).
  std::size_t line_length() const noexcept {
    const std::size_t gap_end = text.size() - after.size();
    std::size_t n = word;
    while (n < gap_end && text[n] != '\r' && text[n] != '\n') ++n;
    return n == gap_end ? n + lex::line_length(after) : n;
  }
};
inline FirstWord first_word(Input at) noexcept {
  const std::size_t word = span_outside(at, kWhiteSpace);
  return {at, word, opt_ws(drop(at, word))};
}

// [ws] word [ws] "{", the hot loops' form: the word and the text after the "{", or nothing. The
// word ends at white space or "{", so that an entry of a one-line list may touch its brace
// ("tcp{ }").
inline constexpr CharSet kEntryNameStop{" \t\r\n{"};
struct BlockHead {
  Input word;
  Input body;
};
inline std::optional<BlockHead> block_head(Input in) noexcept {
  Input at = opt_ws(in);
  const std::size_t word = span_outside(at, kEntryNameStop);
  if (word == 0 || at[0] == '}') return std::nullopt;
  Input open = opt_ws_to_brace(drop(at, word));
  if (open.empty() || open[0] != '{') return std::nullopt;
  return BlockHead{at.substr(0, word), drop(open, 1)};
}

// A property's value and the rest after it.
struct LineValue {
  Input value;
  Input rest;
  bool open_quote = false;  // a quoted text that may lack its closing quote (quote_may_lack_close)
};

// ---- blocks read as words ------------------------------------------------------------
//
// A block whose "{" is followed on its own line by more than blanks ("{ address 10.0.0.1 }",
// and every block of an object written on one line) is read as words: a property's value is one
// word or one double-quoted text, a nested block is a word followed by its own braces, and line
// ends are white space like any other. A block whose "{" ends its line is read line by line.

// True when the text after a block's "{" holds more than blanks before its line ends.
inline bool words_follow(Input after_brace) noexcept {
  std::size_t i = 0;
  while (i < after_brace.size() && is_blank(after_brace[i])) ++i;
  return i < after_brace.size() && after_brace[i] != '\r' && after_brace[i] != '\n';
}

constexpr bool ends_word(char c) noexcept { return is_space(c) || c == '{' || c == '}'; }

// The length of the word at `at`: its run outside white space and braces.
inline std::size_t word_length(Input at) noexcept {
  std::size_t n = 0;
  while (n < at.size() && !ends_word(at[n])) ++n;
  return n;
}

// A name alone at `at`, in a block of named entries (profiles, pool members, policies): a word (up
// to white space or a brace) that no "{" follows, which reads as an entry with its defaults, as
// the same name with empty braces does. The name and the rest after its white space, or nothing.
inline std::optional<LineValue> lone_name(Input at) noexcept {
  const std::size_t word = word_length(at);
  if (word == 0) return std::nullopt;
  Input after = opt_ws(drop(at, word));
  if (after.starts_with('{')) return std::nullopt;
  return LineValue{at.substr(0, word), after};
}

// ---- quoted texts -------------------------------------------------------------------
//
// A quoted text opens at a double quote that begins a word (at the start of what is read, or
// after white space or a brace) and runs to the next double quote that no backslash escapes (a
// backslash escapes the character after it), over any number of lines: braces, "#" and line
// ends inside it are text, but no line that begins an object (begins_object): a quoted text still
// open at the line end before such a line ends there, unclosed, and that line end stands for its
// closing quote, so the item that holds it runs on to that line and is cut short there. A quote
// that never closes (to the end of the text) is a character of its word. Every reading
// of a body pairs quotes so: words and their values, skipped lines and blocks, and the brace
// pairing of short and long blocks. A value read to its line end is one value: a quoted text
// opens it at its first character only. An element of a braced list is a quoted text only where
// it closes on its line (a list walk's elements hold no line end).

// True when a double quote after `before` may open a quoted text (opens_quote).
constexpr bool quote_may_open_after(char before) noexcept { return is_space(before) || before == '{' || before == '}'; }

// quote_word: the double quote at `text[i]` is a word of its own between two braces ("{"}", the
// one-character word a rule's Tcl writes for a quote).
// opens_quote: the double quote at `text[i]` opens a quoted text: it begins a word (the text's
// first character, or one after white space or a brace) and is no quote_word. Every scan that
// pairs quotes asks this: the brace counts (count_braces and the brace-depth index), the outer
// text's reading (outer_text.cpp), the lines a body skips, the quote a skipped object left open
// and the stray quotes of a kept object (stray_quote).
constexpr bool quote_word(Input text, std::size_t i) noexcept {
  return i != 0 && text[i - 1] == '{' && i + 1 < text.size() && text[i + 1] == '}';
}
constexpr bool opens_quote(Input text, std::size_t i) noexcept {
  return i == 0 || (quote_may_open_after(text[i - 1]) && !quote_word(text, i));
}

// The offset of the quote that closes the quoted text opening at `at[0]` (a double quote), or of
// the line end that ends it unclosed before a line that begins an object, or nothing where none
// closes it. Under one context a long or unclosed quoted text is scanned once.
std::optional<std::size_t> quote_close(ParseContext& cx, Input at);

// Reading the text of an object from `from` (outside its quoted texts) with the quote rule of its
// bodies, comment lines passed: the first quote before `limit` that opens a quoted text a line
// beginning an object ends unclosed, or null.
const char* unclosed_quote(ParseContext& cx, Input from, const char* limit);

// The first line end in [from, to) before a line that begins an object (`end` the end of the
// text), or null.
const char* object_line_end(const char* from, const char* to, const char* end) noexcept;

// The length of a value read to its line end, from its first character: up to the first
// carriage return or line feed, and where the value opens with a quoted text, past that text
// first (a quote within a value read to its line end opens none); a quoted text that a line
// beginning an object ends unclosed ends the value at its line end.
// With whether its quoted text may lack its closing quote (quote_may_lack_close), told cheaply:
// one that never closes, or that closes right before a word and holds a line end.
struct QuotedLine {
  std::size_t length;
  bool open_quote;
};
QuotedLine quoted_line(ParseContext& cx, Input value);
inline std::size_t value_line_length(ParseContext& cx, Input value) {
  if (!value.empty() && value[0] == '"') [[unlikely]] return quoted_line(cx, value).length;
  return line_length(value);
}

// Whether `at` begins a line (within a text that has a character before it): where a line that
// begins an object may stand.
inline bool at_line_start(Input at) noexcept { return at.data()[-1] == '\n'; }

// Where a value at `value` opens with a quoted text that may lack its closing quote, the quoted
// text: one that never closes (to the end of the text: its quote is then a character, and the
// value its line), or one that runs over lines and whose closing quote has a character of a word
// or a "{" right after it. A deleted closing quote pairs the text with the next quote, most often
// the opening one of a later value, and the lines between, the object's own, become the text. A
// quoted text over lines that closes before white space or "}" gives nothing, whatever its lines
// hold: a description may hold braces, and lines that look like a listing's.
std::optional<Input> quote_may_lack_close(ParseContext& cx, Input value);

// brelmark::stray_quote (brelmark/grammar.hpp), its scans under `cx`, over `object`; none where
// `dropped` tells a quoted text of the object that may lack its closing quote already.
const char* stray_quote(ParseContext& cx, Input object, const brelmark::DroppedProperties& dropped);
// The text of the object from `at` whose rest (after its "}" and the white space after it) begins at
// `rest`, to the end of the line of its "}", within a text that ends at `end`: the text
// stray_quote reads.
inline Input object_lines(const char* at, const char* rest, const char* end) noexcept {
  const char* brace_end = rest;
  while (brace_end > at && is_space(brace_end[-1])) --brace_end;
  if (brace_end != end && *brace_end == '\n') [[likely]] return Input(at, static_cast<std::size_t>(brace_end - at));
  const void* line_end = std::memchr(brace_end, '\n', static_cast<std::size_t>(end - brace_end));
  return Input(at, static_cast<std::size_t>((line_end ? static_cast<const char*>(line_end) : end) - at));
}

// A line whose first character other than a blank is "#": a comment, which every body and block
// skips. `at` begins with the "#" and lies within a text that has a character before it.
inline bool comment_at(Input at) noexcept {
  if (at.empty() || at[0] != '#') return false;
  const char* p = at.data() - 1;
  while (is_blank(*p)) --p;
  return *p == '\n' || *p == '\r';
}

// Where the brace and quote scans of a body go on from the line that begins at `line` (just after
// a line end): at that line's own end where it is a comment line, else `line`. A comment line
// counts no brace and opens no quoted text; a line within a quoted text is never one, as those
// scans pass quoted texts whole.
inline std::size_t past_comment_line(Input text, std::size_t line) noexcept {
  std::size_t j = line;
  while (j < text.size() && is_blank(text[j])) ++j;
  if (j == text.size() || text[j] != '#') return line;
  return j + line_length(drop(text, j));
}

// White space and whole comment lines; never fails. Returns the rest. Within a body or block, so
// that the character before `in` is there to be looked at.
[[gnu::cold]] Input gap_after_comment(Input in) noexcept;
[[gnu::always_inline]] inline Input gap(Input in) noexcept {
  in = opt_ws(in);
  if (in.empty() || in[0] != '#') [[likely]] return in;
  return gap_after_comment(in);
}

// A value of a block read as words, at `at` (white space passed): a quoted text, kept with its
// quotes, else a word. Nothing where a brace or the end of the text stands.
std::optional<LineValue> word_value(ParseContext& cx, Input at);

// The rest after the "}" that pairs with the "{" just before `body`: nested braces are counted,
// those within double-quoted texts are not. Nothing where the text ends first.
std::optional<Input> group_rest(ParseContext& cx, Input body);

// An item of a block read as words that is none of its properties, at `at` (white space already
// passed) whose first word is `word` (at least 1) bytes long: the word and its block, where "{"
// follows it; else the word alone, where it is one of the body's words that stand alone
// (`standalone`) or nothing follows it in the block; else the word and the value after it. The
// rest, or nothing.
std::optional<Input> skip_word_item(ParseContext& cx, Input at, std::size_t word, std::span<const Input> standalone);

// [ws] K [ws] value, in a block read as words: the value (word_value), else "Tag" (no K, or a
// longer word) or "IsNot" (no value).
ParseResult<Input> key_value_word(ParseContext& cx, Input in, Input keyword);

// ---- repetitions ----------------------------------------------------------------------

// Applies `item` (Input -> ParseResult<...>) until it fails recoverably; the rest is where
// the failed item began. With `at_least_one`, a failure of the first item is returned
// unchanged. An item that succeeds without consuming text fails the repetition ("Many0",
// or "Many1" with `at_least_one`). Incomplete is returned unchanged.
template <class Item>
ParseResult<Unit> repeat(Input in, bool at_least_one, Item&& item) {
  for (bool first = true;; first = false) {
    auto r = item(in);
    if (!r) {
      if (!r.error().recoverable() || (first && at_least_one)) return r.error();
      return {in, Unit{}};
    }
    if (r.rest().size() == in.size())
      return ParseError::error(at_least_one ? ParseErrorKind::Many1 : ParseErrorKind::Many0, in);
    in = r.rest();
  }
}

// A separated list: `elem` once (a recoverable error gives an empty list), then
// separator and element again and again. A separator that fails ends the list before
// it; one that consumes nothing fails with "SeparatedList"; an element that fails after
// a separator ends the list before the separator. `push` receives each element's value.
template <class Elem, class Sep, class Push>
ParseResult<Unit> separated_list(Input in, Elem&& elem, Sep&& sep, Push&& push) {
  auto e = elem(in);
  if (!e) {
    if (!e.error().recoverable()) return e.error();
    return {in, Unit{}};
  }
  push(std::move(e).value());
  in = e.rest();
  for (;;) {
    auto s = sep(in);
    if (!s) {
      if (!s.error().recoverable()) return s.error();
      return {in, Unit{}};
    }
    if (s.rest().size() == in.size()) return ParseError::error(ParseErrorKind::SeparatedList, in);
    auto next = elem(s.rest());
    if (!next) {
      if (!next.error().recoverable()) return next.error();
      return {in, Unit{}};
    }
    push(std::move(next).value());
    in = next.rest();
  }
}

// ---- composite blocks ------------------------------------------------------------------

// [ws] K blanks value: the value runs to the line end, untrimmed; the line end stays.
inline ParseResult<Input> key_value_line(Input in, Input keyword) {
  auto key = literal(opt_ws(in), keyword);
  if (!key) return key.error();
  auto gap = blanks(key.rest());
  if (!gap) return gap.error();
  return run_to_line_end(gap.rest());
}
// The last characters of a line that may end it with "{": the brace, and the blanks after one.
inline constexpr auto kMayEndBlockLine = [] {
  std::array<bool, 256> may{};
  may['{'] = may[' '] = may['\t'] = true;
  return may;
}();

// The value of a key_value_line read from just after its keyword: blanks, then the value
// to the line end (value_line_length: untrimmed, at least one character), and the rest from the
// line end on. A value never keeps a brace: a line that ends with "{" opens a block, and has no
// value.
inline std::optional<LineValue> line_value(ParseContext& cx, Input after_keyword) {
  std::size_t i = 0;
  while (i < after_keyword.size() && is_blank(after_keyword[i])) ++i;
  if (i == 0) return std::nullopt;
  Input value = drop(after_keyword, i);
  QuotedLine line{0, false};
  if (value[0] == '"') [[unlikely]] {
    line = quoted_line(cx, value);
  } else {
    line.length = line_length(value);
  }
  const std::size_t n = line.length;
  if (n == 0) return std::nullopt;
  if (kMayEndBlockLine[static_cast<unsigned char>(value[n - 1])]) [[unlikely]] {
    if (trim_blanks_end(value.substr(0, n)).ends_with('{')) return std::nullopt;
  }
  return LineValue{value.substr(0, n), drop(value, n), line.open_quote};
}
// [ws] K [ws]: true. A longer word that begins with K matches too.
ParseResult<bool> flag_line(Input in, Input keyword);
// [ws] L [ws].
ParseResult<Unit> spaced_literal(Input in, Input lit);
// [ws] K [ws] "{" [ws].
ParseResult<Unit> block_open(Input in, Input keyword);
// A quoted text that closes on its line (kept without its quotes), else a word; a "{" alone is
// none ("IsNot").
ParseResult<Input> list_element(ParseContext& cx, Input in);
// [ws] "{" [ws] elements separated by white space [ws] "}" [ws]; the last element may touch
// the "}".
ParseResult<std::vector<Input>> braced_list(ParseContext& cx, Input in);
// The same, elements dropped.
ParseResult<Unit> skip_braced_list(ParseContext& cx, Input in);
// The same, with the elements when the last of them ends within `limit` bytes of `in`
// (else nothing; the rest is the same either way), in the room of a list given back to the
// context where it keeps one (spares.hpp).
ParseResult<std::optional<std::vector<Input>>> short_braced_list(ParseContext& cx, Input in, std::size_t limit);
// [ws] K braced_list.
ParseResult<std::vector<Input>> keyword_list(ParseContext& cx, Input in, Input keyword);

struct NamedBlock {
  Input word;
  std::vector<Input> lines;
};
// [ws] word [ws] "{" [ws] lines separated by white space [ws] "}". Blocks do not nest:
// the first "}" closes it. Nothing after the "}" is consumed.
ParseResult<NamedBlock> named_block(ParseContext& cx, Input in);
// A named_block, ignored.
ParseResult<Unit> skip_block(ParseContext& cx, Input in);
// An entry of a list of named blocks: a named_block, else [ws] a name alone (lone_name), which
// reads as a block with no lines. Nothing after it is consumed.
ParseResult<NamedBlock> named_entry(ParseContext& cx, Input in);
// The white space between two named entries, with the comment lines among it: at least one
// white-space character, else "MultiSpace".
ParseResult<Input> entry_gap(Input in);
// Named entries separated by entry gaps, from `in`: the text after the last of them, or `in`
// when no entry begins there (the list that `separated_list` of `named_entry` and `entry_gap`
// reads, without its entries).
Input named_entry_list_end(ParseContext& cx, Input in);
// Inside the body of an object: a block, from its header to the "}" that pairs with its "{"
// (nested braces counted, those within double-quoted texts not), on one line or many.
ParseResult<Unit> skip_body_block(ParseContext& cx, Input in);
// An item of an object's body read line by line that is none of its properties, at `at`
// (white space already passed) whose first word is `word` (at least 1) bytes long: a block
// (skip_body_block), else, when `braced_lists`, a braced list, else a line (skip_line). The
// rest, or nothing when none of them is there.
std::optional<Input> skip_body_item(ParseContext& cx, Input at, std::size_t word, bool braced_lists);
// [ws] a run outside "{", "}", CR and LF [ws].
ParseResult<Unit> skip_line(ParseContext& cx, Input in);
// The rest after skip_line, or nothing where it fails (the hot loops' form). Quoted texts are
// passed whole.
std::optional<Input> skip_line_rest_past_quote(ParseContext& cx, Input at, std::size_t quote);
inline constexpr CharSet kLineStopOrQuote{"{}\r\n\""};
inline std::optional<Input> skip_line_rest(ParseContext& cx, Input in) {
  Input at = opt_ws(in);
  const std::size_t n = span_outside(at, kLineStopOrQuote);
  if (n < at.size() && at[n] == '"') [[unlikely]] return skip_line_rest_past_quote(cx, at, n);
  if (n == 0) return std::nullopt;
  return opt_ws(drop(at, n));
}
// [ws] a run outside CR and LF.
ParseResult<Unit> rest_of_line(Input in);
// The rest after rest_of_line, or nothing where it fails.
inline std::optional<Input> rest_of_line_rest(Input in) noexcept {
  Input at = opt_ws(in);
  std::size_t n = line_length(at);
  if (n == 0) return std::nullopt;
  return drop(at, n);
}
// key blanks value, each one word (no white space, no "}").
ParseResult<std::pair<Input, Input>> key_value_pair(Input in);
// K [ws] "{" [ws] pairs separated by required white space [ws] "}". Nothing after the
// "}" is consumed.
ParseResult<std::vector<std::pair<Input, Input>>> key_value_block(ParseContext& cx, Input in, Input keyword);
// The same, pairs dropped.
ParseResult<Unit> skip_key_value_block(ParseContext& cx, Input in, Input keyword);
// The same, each pair handed to `sink(context, key, value)` while the pairs end within
// `limit` bytes of `in`: true when all of them did (`sink` then had them all).
using PairSink = void (*)(void* context, Input key, Input value);
ParseResult<bool> short_key_value_block(ParseContext& cx, Input in, Input keyword, std::size_t limit, PairSink sink,
                                       void* context);

// A value read as a 16-bit number: an optional "+" and one or more ASCII digits, at
// most 65535, nothing else.
std::optional<std::uint16_t> u16_value(Input value) noexcept;


}  // namespace brelmark::lex
