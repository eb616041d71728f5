// The whole-configuration parser: one item of the item list, and the single parse of the list.
// The parse in pieces is in pieces.cpp.
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

#include "brelmark/grammar.hpp"
#include "grammars.hpp"
#include "items.hpp"
#include "keyword_lines.hpp"
#include "lexer.hpp"
#include "outer_text.hpp"
#include "spares.hpp"

namespace brelmark {

using lex::drop;
using lex::first_word;
using lex::FirstWord;
using lex::has_prefix;
using lex::Input;
using lex::is_blank;
using lex::is_space;
using lex::kBlockLineStop;
using lex::opt_ws;
using lex::ParseContext;
using lex::span_outside;
using lex::spelled_keyword;
using lex::SpelledKeyword;
using lex::trim_blanks_end;

namespace {

using namespace items;

// The first line after `at` and before `end` that begins an object, or null: where an item at
// `at` that would run to `end` is cut short.
const char* cut_within(const ItemWalks& walks, Input at, const char* end) {
  const char* text_end = at.data() + at.size();
  for (const char* const* h = walks.header; h != walks.headers_end && *h < end; ++h) {
    if (*h > at.data() && begins_object(Input(*h, static_cast<std::size_t>(text_end - *h)))) return *h;
  }
  return nullptr;
}

// Moves the walks' first line that may begin an object past the item at `at`.
inline void pass_headers(ItemWalks& walks, Input at) noexcept {
  while (walks.header != walks.headers_end && *walks.header <= at.data()) ++walks.header;
}

// Notes in `skipped`, an object at `at` skipped where its text reads up to `until`, the quoted text
// before `until` that the next line beginning an object ended unclosed: the cause the warning names.
void note_unclosed_quote(ParseContext& cx, Input at, const char* until, const ItemWalks& walks,
                         SkippedObject& skipped) {
  const char* next = cut_within(walks, at, at.data() + at.size());
  if (!next) return;  // no line beginning an object ends a quoted text after `at`
  if (const char* quote = unclosed_quote(cx, at, std::min(until, next))) {
    skipped.cut = SkippedObject::Cut::unclosed_quote;
    skipped.quote_at = quote;
  }
}

// Tells the sink of an item at `at`, begun by the keyword of `kind`, whose grammar failed, where
// the keyword stands as a word of its own (not where the text ends within the keyword).
[[gnu::cold, gnu::noinline]] void report_skipped(ParseContext& cx, Input at, ObjectKind kind, const ParseError& error,
                                                 ConfigSink& sink, ItemWalks& walks) {
  const Input written = object_keyword(kind);
  const auto keyword = has_prefix(at, written) ? SpelledKeyword{written.size(), 0} : spelled_keyword(at, written);
  if (!keyword || keyword->missing != 0) return;
  const Input after = drop(at, keyword->length);
  if (!after.empty() && !is_space(after[0]) && after[0] != '{') return;
  at_object(cx, walks, at, nullptr, sink);
  const bool ended = error.type == ParseError::Type::Incomplete;
  SkippedObject skipped{at.data(), ended ? nullptr : error.input.data(), kind, error.type, error.kind};
  pass_headers(walks, at);
  note_unclosed_quote(cx, at, ended ? at.data() + at.size() : error.input.data(), walks, skipped);
  sink.on_skipped(skipped);
}

// Tells the sink that the object of `kind` at `at` ran past the line at `cut` that begins an
// object, and gives the text from that line on: the next item.
[[gnu::cold, gnu::noinline]] Input cut_short(ParseContext& cx, Input at, const char* cut, ObjectKind kind,
                                             ConfigSink& sink, ItemWalks& walks) {
  SkippedObject skipped{at.data(), cut, kind, ParseError::Type::Error, ParseErrorKind::Tag};
  at_object(cx, walks, at, nullptr, sink);
  skipped.cut = SkippedObject::Cut::next_object;
  note_unclosed_quote(cx, at, cut, walks, skipped);
  sink.on_skipped(skipped);
  const char* end = at.data() + at.size();
  return Input(cut, static_cast<std::size_t>(end - cut));
}

// Hands a parsed object to the sink, with the properties it was read without, and gives the
// rest; nothing when it did not parse, and then the sink is told of the object skipped. An
// object that runs past a line beginning another is skipped, and the item ends at that line.
// The result is taken by reference, so that its record moves once, to the sink (a copy of the
// result here cost some 0.3 M instructions a parse of an 8 MB listing).
template <class Record>
std::optional<Input> take(ParseContext& cx, ParseResult<Record>&& r, Input at, ObjectKind kind, ConfigSink& sink,
                          ItemWalks& walks) {
  if (!r) {
    // Its body ran into the next object, and failed there (not at a block or line before it).
    if (const char* cut = cx.cut(); cut && r.error().input.data() >= cut) [[unlikely]] {
      pass_headers(walks, at);
      return cut_short(cx, at, cut, kind, sink, walks);
    }
    report_skipped(cx, at, kind, r.error(), sink, walks);
    return std::nullopt;
  }
  Input rest = r.rest();
  pass_headers(walks, at);
  const bool may_cut = walks.header != walks.headers_end && *walks.header < rest.data();
  if (const char* cut = may_cut ? cut_within(walks, at, rest.data()) : nullptr) [[unlikely]] {
    return cut_short(cx, at, cut, kind, sink, walks);
  }
  at_object(cx, walks, at, rest.data(), sink);
  Record& record = r.value();
  for (const DroppedProperty& d : record.dropped) {
    sink.on_skipped({at.data(), d.at, kind, ParseError::Type::Error, ParseErrorKind::Tag,
                     d.quote ? SkippedObject::What::open_quote : SkippedObject::What::dropped_property, d});
  }
  const Input lines = lex::object_lines(at.data(), rest.data(), at.data() + at.size());
  if (const char* quote = stray_quote(cx, lines, record.dropped)) [[unlikely]] {
    sink.on_skipped({at.data(), quote, kind, ParseError::Type::Error, ParseErrorKind::Tag,
                     SkippedObject::What::stray_quote});
  }
  sink.on_object(std::move(record));
  give_back_record(cx, record);
  return rest;
}

// True when the text agrees with the keyword of `shape` as far as both go (with any run of blanks
// between its words).
[[gnu::always_inline]] inline bool may_begin(Input at, const KeywordShape& shape) noexcept {
  const Input keyword = shape.keyword;
  if (at.size() >= keyword.size() ? has_prefix(at, keyword) : has_prefix(keyword, at)) [[likely]] return true;
  return odd_blanks_for(at, shape) && spelled_keyword(at, keyword).has_value();
}

// An object of the kind of `kind` at `at` whose grammar answered other than with a recoverable
// error: unfinished. It ends the list where it runs to the end of the text, else the item ends at
// the next object.
[[gnu::cold, gnu::noinline]] std::optional<Input> unfinished(ParseContext& cx, Input at, ObjectKind kind,
                                                             const ParseError& error, ConfigSink& sink,
                                                             ItemWalks& walks) {
  pass_headers(walks, at);
  const char* cut = cut_within(walks, at, at.data() + at.size());
  if (cut) return cut_short(cx, at, cut, kind, sink, walks);
  report_skipped(cx, at, kind, error, sink, walks);
  return std::nullopt;
}

// How the lines of a named block end, read from just after its "{" where that takes at most
// kLines lines and kBytes bytes: at its "}" (`closed`, with the rest after the "}"), or where
// the block fails (a line not followed by white space, or the text ends first); else `longer`,
// with where the read stopped, and `skip_block` reads it. The lines (runs outside tab, line
// ends and "}") are those `skip_block` reads; its scan memory keeps only walks far longer than
// these, so a block read here would have left nothing there.
//
// Blocks do not nest: a closed block holds the lines of the blocks it opened before its "}", each
// line ending with "{" (`opens`), and as many lines "}" after it close them (OuterLines).
struct ShortBlock {
  enum End { closed, failed, longer } end;
  Input rest;  // closed: after the "}"; longer: from where the read stopped
  std::size_t opens = 0;
};

// Whether the line that ends at `end` (after `begin`) ends with "{", blanks after it passed.
[[gnu::cold, gnu::noinline]] bool ends_with_open(const char* begin, const char* end) noexcept {
  return trim_blanks_end(Input(begin, static_cast<std::size_t>(end - begin))).ends_with('{');
}

// The lines ending with "{" in the lines of a block from `in` (after its "{") to `rest`.
[[gnu::cold, gnu::noinline]] std::size_t opens_within(Input in, Input rest) noexcept {
  std::size_t opens = 0;
  const char* begin = in.data();
  for (const char* p = begin; p < rest.data(); ++p) {
    if (*p == '\n' || *p == '\r') opens += ends_with_open(begin, p), begin = p + 1;
  }
  return opens;
}

ShortBlock short_block_lines(Input in) noexcept {
  constexpr std::size_t kLines = 8, kBytes = 256;
  const bool whole = in.size() <= kBytes;  // else ending the window is no end of the text
  const char* last = in.data() + in.size();
  auto rest = [&](Input from) { return Input(from.data(), static_cast<std::size_t>(last - from.data())); };
  Input at = in.substr(0, kBytes);
  std::size_t opens = 0;
  for (std::size_t n = 0; n < kLines; ++n) {
    at = opt_ws(at);
    if (at.empty()) return {whole ? ShortBlock::failed : ShortBlock::longer, rest(at)};
    if (at[0] == '}') return {ShortBlock::closed, rest(drop(at, 1)), opens};
    const char* line = at.data();
    at = drop(at, span_outside(at, kBlockLineStop));
    if (at.empty()) return {whole ? ShortBlock::failed : ShortBlock::longer, rest(at)};
    if (at[0] == '}') return {ShortBlock::failed, {}};
    const char end = at.data()[-1];
    if (end == '{') {
      ++opens;
    } else if (end == ' ') [[unlikely]] {
      opens += ends_with_open(line, at.data());
    }
  }
  return {ShortBlock::longer, rest(at)};
}

// A block or braced list at `at` that would run to `rest`, cut short where it would run past a
// line that begins an object; the outer text is then in doubt (the reading at that object tells
// the item unclosed).
[[gnu::noinline]] Input cut_item(Input at, Input rest, ItemWalks& walks) {
  pass_headers(walks, at);
  const char* cut = cut_within(walks, at, rest.data());
  if (!cut) return rest;
  walks.outer.doubt = true;
  const char* end = at.data() + at.size();
  return Input(cut, static_cast<std::size_t>(end - cut));
}
[[gnu::always_inline]] inline Input within(Input at, Input rest, ItemWalks& walks) {
  if (walks.header == walks.headers_end || *walks.header >= rest.data()) [[likely]] return rest;
  return cut_item(at, rest, walks);
}

// An item at `at` that is none of the four objects: a skipped block, where a first word is
// followed by optional white space and "{"; else a braced list at "{"; else the rest of the
// line (all the text where no line end follows). The rest after it, or nothing where no
// item is left. A block or list ends at a line that begins an object (within).
std::optional<Input> other_item(ParseContext& cx, Input at, ItemWalks& walks) {
  FirstWord first = first_word(at);
  if (first.block_header()) {
    const ShortBlock block = at.data() < walks.longer_until ? ShortBlock{ShortBlock::longer, {}}
                                                            : short_block_lines(drop(first.after, 1));
    if (block.end == ShortBlock::closed) {
      if (block.opens != 0) [[unlikely]] walks.outer.set_depth(walks.outer.depth + block.opens);
      return within(at, block.rest, walks);
    }
    if (block.end == ShortBlock::longer) {
      if (block.rest.data() != nullptr) walks.longer_until = block.rest.data();
      if (auto taken = skip_block(cx, at)) {
        walks.outer.set_depth(walks.outer.depth + opens_within(drop(first.after, 1), taken.rest()));
        return within(at, taken.rest(), walks);
      }
    }
  }
  if (at.starts_with('{')) {
    if (auto list = skip_braced_list(cx, at)) return within(at, list.rest(), walks);
  }
  std::size_t line = first.line_length();  // rest_of_line_rest(at)
  if (line == 0) return std::nullopt;
  count_outer_line(at, line, walks);
  return drop(at, line);
}

// Fills the lists of a ParsedConfig.
class CollectingSink final : public ObjectSink<CollectingSink> {
 public:
  explicit CollectingSink(ParsedConfig& config) : config_(config) {}
  template <class Parsed>
  void take(Parsed&& object) {
    config_.of<Parsed>().push_back(std::move(object));
  }

 private:
  ParsedConfig& config_;
};

}  // namespace

namespace {

// The item at `at` read by the grammars of rows `Row` on of kObjectGrammars, in order, each where
// the text and its keyword agree as far as both go; else by `other_item`.
template <std::size_t Row>
[[gnu::always_inline]] inline std::optional<Input> object_or_other_item(ParseContext& cx, Input at, ConfigSink& sink,
                                                                         ItemWalks& walks) {
  if constexpr (Row == kObjectKinds) {
    return other_item(cx, at, walks);
  } else {
    constexpr auto& grammar = std::get<Row>(kObjectGrammars);
    if (may_begin(at, kKeywordShapes[Row])) {
      const char* const* next = walks.header;
      while (next != walks.headers_end && *next <= at.data()) ++next;
      cx.set_object_lines(next, walks.headers_end);
      auto parsed = grammar.parse(cx, at);
      if (!parsed && !parsed.error().recoverable()) [[unlikely]] {
        return unfinished(cx, at, grammar.kind, parsed.error(), sink, walks);
      }
      if (auto rest = take(cx, std::move(parsed), at, grammar.kind, sink, walks)) return rest;
    }
    return object_or_other_item<Row + 1>(cx, at, sink, walks);
  }
}

}  // namespace

void items::outer_line(Input at, std::size_t length, ItemWalks& walks) noexcept {
  OuterLines& outer = walks.outer;
  Input line = at.substr(0, length);
  while (!line.empty() && is_space(line.back())) line.remove_suffix(1);
  if (line.empty() || line[0] == '#') return;
  if (line[0] == '}') {
    if (outer.depth != 0) {
      outer.set_depth(outer.depth - 1);
    } else {
      outer.doubt = true;  // a "}" that closes no block
    }
  } else if (outer.depth == 0 && (line.back() != '{' || line.find('{') != line.size() - 1)) {
    outer.doubt = true;  // loose words, or a line with a block within it
  }
  if (line.back() == '{') outer.set_depth(outer.depth + 1);
}

void items::read_outer_text(ParseContext& cx, ItemWalks& walks, const char* to, bool ends_text, ConfigSink& sink) {
  tell_outer_text(cx, walks.text, walks.outer.from, to, ends_text, sink);
  if (walks.starts) {
    walks.starts->handed_through(static_cast<std::size_t>(to - walks.text.data()), walks.handed->size());
  }
}

bool lex::ParseContext::passes_object_line(const char* at) noexcept {
  if (!lines_) {
    if (!may_begin_object(Input(at, static_cast<std::size_t>(end_ - at)))) return false;
    cut_ = at;
    return true;
  }
  for (; lines_ != lines_end_ && *lines_ <= at; ++lines_) {
    if (begins_object(Input(*lines_, static_cast<std::size_t>(end_ - *lines_)))) {
      cut_ = *lines_;
      return true;
    }
  }
  limit_ = lines_ != lines_end_ ? reinterpret_cast<std::uintptr_t>(*lines_) : kNoLimit;
  return false;
}

std::optional<Input> items::config_item(ParseContext& cx, Input at, ConfigSink& sink, ItemWalks& walks) {
  if (!at.empty() && !begins_a_keyword(at[0])) return other_item(cx, at, walks);
  return object_or_other_item<0>(cx, at, sink, walks);
}

namespace {

// Out of the scan's loop, which stays small so.
[[gnu::noinline]] void note_header(HeaderLines& headers, const char* line) { headers.push_back(line); }

// The count of a line whose keyword's words are apart by other blanks than one space, followed by
// a blank: true where it names a kind (counted).
[[gnu::cold, gnu::noinline]] bool count_odd_keyword(Input line, ConfigCounts& counts) noexcept {
  return any_kind([&](auto row) {
    const auto& grammar = std::get<row>(kObjectGrammars);
    const auto spelled = spelled_keyword(line, grammar.keyword);
    if (!spelled || spelled->missing != 0 || spelled->length >= line.size() || !is_blank(line[spelled->length]))
      return false;
    ++counts[grammar.kind];
    return true;
  });
}

}  // namespace

ConfigCounts config_counts_estimate(std::string_view text, HeaderLines* headers) {
  text = skip_byte_order_mark(text);
  ConfigCounts counts;
  if (headers) headers->reserve(text.size() / 1024);
  each_line_starting_l_or_a(text, [&](Input line) __attribute__((always_inline)) {
    bool object = any_kind([&](auto row) __attribute__((always_inline)) {
      constexpr Input keyword = std::get<row>(kObjectGrammars).keyword;
      if (!has_prefix(line, keyword) || line.size() <= keyword.size() || !is_blank(line[keyword.size()])) return false;
      ++counts[std::get<row>(kObjectGrammars).kind];
      return true;
    });
    if (!object && line.size() >= 8) {
      std::uint64_t first;
      std::memcpy(&first, line.data(), sizeof first);
      if (odd_gap_after_first_word(first)) [[unlikely]] object = count_odd_keyword(line, counts);
    }
    if (object && headers) note_header(*headers, line.data());
  });
  ++counts[ObjectKind::partition];  // "Common", when the text names none
  return counts;
}

ParseResult<std::monostate> parse_config_into(std::string_view text, ConfigSink& sink, const HeaderLines* headers) {
  ParseContext cx(text);
  NotingSink noting(sink);
  HeaderLines found;
  if (!headers) {
    (void)config_counts_estimate(text, &found);
    headers = &found;
  }
  ItemWalks walks(*headers, text.data(), text);
  Input at = opt_ws(skip_byte_order_mark(text));
  for (;;) {
    if (const char* next = after_line_item(at, walks)) {
      at = text.substr(static_cast<std::size_t>(next - text.data()));
      continue;
    }
    auto rest = config_item(cx, at, noting, walks);
    if (!rest) break;
    at = opt_ws(*rest);
  }
  if (walks.outer.asks_reading()) read_outer_text(cx, walks, text.data() + text.size(), true, noting);
  if (!noting.saw_common()) sink.on_object(ParsedPartition{kCommon, "", 0, {}});
  return {at, std::monostate{}};
}

ParseResult<ParsedConfig> parse_config(std::string_view text) {
  ParsedConfig config;
  CollectingSink sink(config);
  auto r = parse_config_into(text, sink);
  if (!r) return r.error();
  return {r.rest(), std::move(config)};
}

}  // namespace brelmark
