// The items of a body: quoted texts, comment lines, values, and the unknown items a body skips
// (blocks paired brace by brace, words with their values, lines).
#include <algorithm>
#include <cstring>

#include "keyword_lines.hpp"
#include "lexer.hpp"
#include "scan_memory.hpp"

namespace brelmark::lex {

namespace {

// The offset in `body` of the "}" that pairs with the "{" before it, or nothing. Short blocks
// are scanned; a scan that runs long goes on in the call's brace-depth index.
std::optional<std::size_t> group_close(ParseContext& cx, Input body) {
  constexpr std::size_t kPlainScan = 256;
  std::int64_t depth = 1;
  std::size_t i = 0;
  if (count_braces(cx, body, i, std::min(body.size(), kPlainScan), depth)) return i;
  if (i >= body.size()) return std::nullopt;
  if (ScanMemo* memo = cx.memo_for(body)) {
    const std::size_t offset = static_cast<std::size_t>(body.data() - memo->begin());
    if (auto at = memo->depth_index().close(cx, offset + i, depth)) return *at - offset;
    return std::nullopt;
  }
  if (count_braces(cx, body, i, body.size(), depth)) return i;
  return std::nullopt;
}

// skip_body_block after its header: the text after its "{".
ParseResult<Unit> skip_body_block_after(ParseContext& cx, Input body) {
  if (auto close = group_close(cx, body)) return {drop(body, *close + 1), Unit{}};
  return ParseError::error(ParseErrorKind::Tag, drop(body, body.size()));
}

}  // namespace

namespace {

// The closing quote of the quoted text opening at `p[-1]`, scanning [p, end): a backslash escapes
// the character after it, and the line end before a line that begins an object ends the text
// unclosed (that line end stands for its closing quote). Null where the scan reaches `end`;
// `escaped` is called with each escaped quote, and may end the scan with the closing quote it
// knows (or `end`, unclosed).
template <class Escaped>
const char* scan_quoted(const char* p, const char* end, Escaped&& escaped) {
  for (;;) {
    p = runtime::find_first(
        p, end,
        [](auto v) {
          return _mm_movemask_epi8(_mm_or_si128(
              _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
              _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))));
        },
        [](unsigned char c) { return c == '"' || c == '\\' || c == '\n'; });
    if (p == end) return nullptr;
    if (*p == '"') return p;
    if (*p == '\\') {
      if (++p == end) return nullptr;  // the backslash escapes the character after it
      if (*p == '"') {
        if (const char* known = escaped(p)) return known == end ? nullptr : known;
      }
    }
    if (*p == '\n' && may_begin_object(Input(p + 1, static_cast<std::size_t>(end - p - 1)))) return p;
    ++p;
  }
}

}  // namespace

const char* object_line_end(const char* from, const char* to, const char* end) noexcept {
  for (const char* p = from; (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(to - p))));
       ++p) {
    if (may_begin_object(Input(p + 1, static_cast<std::size_t>(end - p - 1)))) return p;
  }
  return nullptr;
}

std::optional<std::size_t> quote_close(ParseContext& cx, Input at) {
  // Most quoted texts close soon: they are scanned plainly. A longer scan is remembered, and a
  // scan from a quote within a quoted text scanned before (escaped there, or its opening one)
  // meets the same closing quote: it starts, as that scan went on, with no backslash pending.
  constexpr std::size_t kLong = 256;
  const char* const end = at.data() + at.size();
  const char* const near_end = at.size() > kLong ? at.data() + kLong : end;
  auto offset = [&](const char* close) -> std::optional<std::size_t> {
    if (!close) return std::nullopt;
    return static_cast<std::size_t>(close - at.data());
  };
  // The first quote closes the text where no backslash stands before it and no line that begins
  // an object comes first.
  if (const void* first = std::memchr(at.data() + 1, '"', static_cast<std::size_t>(near_end - at.data()) - 1)) {
    const char* quote = static_cast<const char*>(first);
    if (quote[-1] != '\\') {
      // Most quoted texts close on their line.
      const std::size_t inside = static_cast<std::size_t>(quote - at.data() - 1);
      if (!std::memchr(at.data() + 1, '\n', inside)) [[likely]] return offset(quote);
      if (const char* cut = object_line_end(at.data() + 1, quote, end)) return offset(cut);
      return offset(quote);
    }
  }
  // A close beyond the window is found again below (an escape at its edge can only delay it).
  if (const char* close = scan_quoted(at.data() + 1, near_end, [](const char*) { return nullptr; })) {
    return offset(close);
  }
  if (near_end == end) return std::nullopt;
  ScanMemo* memo = cx.memo_for(at);
  if (!memo) return offset(scan_quoted(at.data() + 1, end, [](const char*) { return nullptr; }));
  std::map<const char*, const char*>& known = memo->long_quotes();
  if (auto it = known.upper_bound(at.data()); it != known.begin()) {
    --it;
    if (!it->second || at.data() < it->second) return offset(it->second);
  }
  const char* close = scan_quoted(at.data() + 1, end, [&](const char* quote) -> const char* {
    auto it = known.find(quote);
    if (it == known.end()) return nullptr;
    return it->second ? it->second : end;
  });
  known[at.data()] = close;
  return offset(close);
}

const char* unclosed_quote(ParseContext& cx, Input from, const char* limit) {
  const std::size_t until = static_cast<std::size_t>(std::min(limit, from.data() + from.size()) - from.data());
  for (std::size_t i = 0; i < until; ++i) {
    const char c = from[i];
    if (c == '\n' || c == '\r') {
      std::size_t j = i + 1;
      while (j < until && is_blank(from[j])) ++j;
      if (j < until && from[j] == '#') i = j + line_length(drop(from, j)) - 1;
    } else if (c == '"' && i != 0 && opens_quote(from, i)) {
      if (auto q = quote_close(cx, drop(from, i))) {
        if (from[i + *q] != '"') return from.data() + i;
        i += *q;
      }
    }
  }
  return nullptr;
}

const char* stray_quote(ParseContext& cx, Input object, const DroppedProperties& dropped) {
  if (std::any_of(dropped.begin(), dropped.end(), [](const DroppedProperty& d) { return d.quote; })) return nullptr;
  const char* const end = object.data() + object.size();
  auto next_quote = [&](const char* from) { return static_cast<const char*>(std::memchr(from, '"', end - from)); };
  for (const char* quote = next_quote(object.data()); quote; quote = next_quote(quote + 1)) {
    const char* stray = quote;
    const std::size_t i = static_cast<std::size_t>(quote - object.data());
    if (!opens_quote(object, i)) {
      if (quote[-1] == '\\' || quote_word(object, i)) continue;
    } else {
      // Its closing quote: the next one, where no backslash stands before it (no line of a kept
      // object's text begins an object, which would end it sooner).
      const char* close = next_quote(quote + 1);
      if (close && close[-1] == '\\') {
        const auto q = quote_close(cx, drop(object, i));
        close = q ? quote + *q : nullptr;
      }
      if (close && (*close != '"' || close + 1 == end || is_space(close[1]) || close[1] == '}')) {
        quote = close;
        continue;
      }
      if (close) stray = close;
    }
    // Stray, unless the quote that opened it stands on a comment line: the scan goes on after it.
    const auto* line_end = static_cast<const char*>(memrchr(object.data(), '\n', i));
    const std::size_t line = line_end ? static_cast<std::size_t>(line_end - object.data()) + 1 : 0;
    if (const std::size_t past = past_comment_line(object, line); past != line) {
      quote = object.data() + past - 1;
      continue;
    }
    return stray;
  }
  return nullptr;
}

Input gap_after_comment(Input in) noexcept {
  while (comment_at(in)) in = opt_ws(drop(in, line_length(in)));
  return in;
}

namespace {

// The rule of quote_may_lack_close for the quoted text opening at `value[0]`, whose closing quote
// quote_close found at `q`: it never closes, or it holds a line end and closes right before a
// word or "{". One cut at the line end before an object's line does not: its object is told so.
[[gnu::always_inline]] inline bool may_lack_close(Input value, std::optional<std::size_t> q) noexcept {
  if (!q) return true;
  if (value[*q] != '"') return false;
  const char after = *q + 1 < value.size() ? value[*q + 1] : ' ';
  return !is_space(after) && after != '}' && std::memchr(value.data(), '\n', *q) != nullptr;
}

}  // namespace

std::optional<Input> quote_may_lack_close(ParseContext& cx, Input value) {
  const auto q = quote_close(cx, value);
  if (!may_lack_close(value, q)) return std::nullopt;
  return q ? value.substr(0, *q + 1) : value.substr(0, line_length(value));
}

QuotedLine quoted_line(ParseContext& cx, Input value) {
  const auto q = quote_close(cx, value);
  if (!q) {
    const std::size_t n = line_length(value);
    return {n, n > 1};  // the quote never closes
  }
  if (value[*q] != '"') return {*q, false};  // ended unclosed at the line end before an object's line
  return {*q + 1 + line_length(drop(value, *q + 1)), may_lack_close(value, q)};
}

std::optional<Input> skip_line_rest_past_quote(ParseContext& cx, Input at, std::size_t i) {
  for (;;) {
    if (i >= at.size() || at[i] != '"') break;
    if (opens_quote(at, i)) {
      if (auto q = quote_close(cx, drop(at, i))) {
        if (at[i + *q] != '"') {  // ended unclosed at the line end before an object's line
          i += *q;
          break;
        }
        i += *q + 1;
        i += span_outside(drop(at, i), kLineStopOrQuote);
        continue;
      }
    }
    ++i;
    i += span_outside(drop(at, i), kLineStopOrQuote);
  }
  if (i == 0) return std::nullopt;
  return opt_ws(drop(at, i));
}

std::optional<LineValue> word_value(ParseContext& cx, Input at) {
  if (at.empty() || at[0] == '{' || at[0] == '}') return std::nullopt;
  std::size_t n = 0;
  bool open_quote = false;
  if (at[0] == '"') {
    const auto q = quote_close(cx, at);
    if (q) n = *q + 1;
    open_quote = may_lack_close(at, q);
  }
  if (n == 0) n = word_length(at);
  if (n == 0) return std::nullopt;
  return LineValue{at.substr(0, n), drop(at, n), open_quote && n > 1};
}

std::optional<Input> group_rest(ParseContext& cx, Input body) {
  if (auto close = group_close(cx, body)) return drop(body, *close + 1);
  return std::nullopt;
}

std::optional<Input> skip_word_item(ParseContext& cx, Input at, std::size_t word, std::span<const Input> standalone) {
  Input after = opt_ws(drop(at, word));
  if (after.starts_with('{')) {
    if (auto rest = group_rest(cx, drop(after, 1))) return opt_ws(*rest);
    return std::nullopt;
  }
  const Input key = at.substr(0, word);
  if (after.empty() || after[0] == '}' || std::find(standalone.begin(), standalone.end(), key) != standalone.end())
    return after;
  if (auto value = word_value(cx, after)) return opt_ws(value->rest);
  return std::nullopt;
}

ParseResult<Input> key_value_word(ParseContext& cx, Input in, Input keyword) {
  Input at = opt_ws(in);
  auto key = literal(at, keyword);
  if (!key) return key.error();
  if (word_length(at) != keyword.size()) return ParseError::error(ParseErrorKind::Tag, at);
  Input after = opt_ws(key.rest());
  auto value = word_value(cx, after);
  if (!value) return ParseError::error(ParseErrorKind::IsNot, after);
  return {value->rest, value->value};
}

std::optional<Input> skip_body_item(ParseContext& cx, Input at, std::size_t word, bool braced_lists) {
  // The header of a block is the first word, white space and "{" (FirstWord::block_header).
  Input after = opt_ws_to_brace(drop(at, word));
  if (!after.empty() && after[0] == '{') {
    if (auto block = skip_body_block_after(cx, drop(after, 1))) return block.rest();
  }
  if (braced_lists && at[0] == '{') {
    if (auto list = skip_braced_list(cx, at)) return list.rest();
  }
  return skip_line_rest(cx, at);
}

ParseResult<Unit> skip_line(ParseContext& cx, Input in) {
  if (auto rest = skip_line_rest(cx, in)) return {*rest, Unit{}};
  return ParseError::error(ParseErrorKind::IsNot, opt_ws(in));
}

ParseResult<Unit> rest_of_line(Input in) {
  if (auto rest = rest_of_line_rest(in)) return {*rest, Unit{}};
  return ParseError::error(ParseErrorKind::IsNot, opt_ws(in));
}

std::optional<std::uint16_t> u16_value(Input value) noexcept {
  if (value.starts_with('+')) value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  std::uint32_t n = 0;
  for (char c : value) {
    if (!is_digit(c)) return std::nullopt;
    n = n * 10 + static_cast<std::uint32_t>(c - '0');
    if (n > 0xFFFF) return std::nullopt;
  }
  return static_cast<std::uint16_t>(n);
}

}  // namespace brelmark::lex
