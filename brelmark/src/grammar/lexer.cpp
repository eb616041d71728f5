#include "brelmark/lexer.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <unordered_map>

namespace brelmark::lex {
namespace {

constexpr CharSet kWordStop{" \t\r\n}"};  // list elements, key-value pairs

// ---- list walks ------------------------------------------------------------------------
//
// Braced lists, key-value blocks and the lines of named blocks are all lists of elements
// separated by white space and closed by "}". Their walk either reaches the place where
// the "}" must stand (it is there or not) or fails at a separator that took nothing. An
// element never holds a carriage return or line feed, so every walk that reaches the
// first line end of a run of white space goes on from there exactly alike, whatever
// came before: that line end is a meeting point. A walk that crosses line ends records
// the stretch from its first meeting point to where it ended; a later walk that reaches
// a recorded meeting point ends as that walk did.

// Where a walk ended: at the place of the closing "}" (`closed` tells whether it is
// there), or failed at a separator that consumed nothing.
struct WalkEnd {
  enum class Kind : std::uint8_t { Closed, NoClose, SeparatorFailed };
  Kind kind;
  const char* at;
};

enum class WalkKind : std::uint8_t { BracedList, KeyValues, BlockLines };
constexpr std::size_t kWalkKinds = 3;

// The meeting points from `first` up to the end of one recorded walk.
struct Stretch {
  const char* last;  // the place where the walk ended
  WalkEnd end;
};

// Counts brace depth from `i` up to `until` (the end of a quoted text it enters may take it
// past `until`): true when the depth comes to zero, at the "}" at `i`. Braces within a quoted
// text do not count; the text's first character begins a word.
inline bool count_braces(Input text, std::size_t& i, std::size_t until, std::int64_t& depth) {
  while (i < until) {
    const char c = text[i];
    if (c == '"') {
      if (i != 0 && !quote_may_open_after(text[i - 1])) {
        // a quote within a word
      } else if (auto q = quote_close(drop(text, i))) {
        i += *q + 1;
        continue;
      }
    } else if (c == '{') {
      ++depth;
    } else if (c == '}' && --depth == 0) {
      return true;
    }
    ++i;
  }
  return false;
}

// Depth of braces over a whole text, in chunks summed in a tree, for the unknown-block
// scan: from any place it finds the brace that brings a depth back to zero in
// logarithmic time. Built once per call, the first time a scan runs long.
class BraceDepthIndex {
 public:
  explicit BraceDepthIndex(Input text) : text_(text) {
    std::size_t chunks = (text.size() + kChunk - 1) / kChunk;
    leaves_ = std::bit_ceil(std::max<std::size_t>(chunks, 1));
    sum_.assign(2 * leaves_, 0);
    low_.assign(2 * leaves_, kNever);
    resume_.assign(chunks, 0);
    std::size_t quoted_until = 0;  // the end of a quoted text that runs into the next chunk
    for (std::size_t c = 0; c < chunks; ++c) {
      std::int64_t d = 0, low = kNever;
      const std::size_t e = std::min(text.size(), (c + 1) * kChunk);
      std::size_t i = resume_[c] = std::max(c * kChunk, quoted_until);
      while (i < e) {
        if (text[i] == '"' && (i == 0 || quote_may_open_after(text[i - 1]))) {
          if (auto q = quote_close(drop(text, i))) {
            i += *q + 1;
            quoted_until = i;
            continue;
          }
        }
        d += step(text[i]);
        low = std::min(low, d);
        ++i;
      }
      sum_[leaves_ + c] = d;
      low_[leaves_ + c] = low;
    }
    for (std::size_t n = leaves_ - 1; n >= 1; --n) {
      sum_[n] = sum_[2 * n] + sum_[2 * n + 1];
      low_[n] = std::min(low_[2 * n], sum_[2 * n] + low_[2 * n + 1]);
    }
  }

  // The offset of the first "}" at or after `from` (outside a quoted text) where `depth` (at
  // least 1 at `from`) comes to zero, or nothing.
  std::optional<std::size_t> close(std::size_t from, std::int64_t depth) const {
    // The text before `from` is the whole text's, so a quote at `from` opens as it does there.
    std::size_t i = from;
    // Up to the start of a chunk: one that a quoted text ends within is read here too.
    while (i < text_.size() && (i == from || i % kChunk != 0)) {
      if (count_braces(text_, i, std::min(text_.size(), (i / kChunk + 1) * kChunk), depth)) return i;
    }
    if (i >= text_.size()) return std::nullopt;
    std::size_t found = descend(1, 0, leaves_, i / kChunk, depth);
    if (found == kNone) return std::nullopt;
    i = resume_[found];
    if (count_braces(text_, i, text_.size(), depth)) return i;
    return std::nullopt;  // not reached: the chunk's low point brings the depth to zero
  }

 private:
  static constexpr std::size_t kChunk = 64;
  static constexpr std::size_t kNone = ~std::size_t{0};
  static constexpr std::int64_t kNever = INT64_MAX / 4;  // low point of an empty chunk

  static std::int64_t step(char c) noexcept { return c == '{' ? 1 : c == '}' ? -1 : 0; }

  // The first chunk at or after `from` in node `n` (chunks [lo, hi)) where the depth
  // reaches zero; `depth` is the depth at the start of the node's first chunk at or
  // after `from`, advanced past every chunk passed over.
  std::size_t descend(std::size_t n, std::size_t lo, std::size_t hi, std::size_t from, std::int64_t& depth) const {
    if (hi <= from) return kNone;
    if (lo >= from && depth + low_[n] > 0) {
      depth += sum_[n];
      return kNone;
    }
    if (hi - lo == 1) return lo;
    std::size_t mid = lo + (hi - lo) / 2;
    std::size_t left = descend(2 * n, lo, mid, from, depth);
    return left != kNone ? left : descend(2 * n + 1, mid, hi, from, depth);
  }

  Input text_;
  std::size_t leaves_ = 1;
  std::vector<std::int64_t> sum_, low_;
  std::vector<std::size_t> resume_;  // where each chunk's count starts: past a quoted text running into it
};

}  // namespace

// What one parser call remembers of its scans.
class ScanMemo {
 public:
  explicit ScanMemo(Input text) : text_(text) {}

  std::map<const char*, Stretch>& stretches(WalkKind kind) { return stretches_[static_cast<std::size_t>(kind)]; }

  const BraceDepthIndex& depth_index() {
    if (!depth_) depth_ = std::make_unique<BraceDepthIndex>(text_);
    return *depth_;
  }
  const char* begin() const noexcept { return text_.data(); }

  // For lists of named blocks: from the start of a block, where its list ends.
  std::unordered_map<const char*, const char*>& block_list_ends() { return block_list_ends_; }

  // The quoted texts scanned far, from their opening quote to their closing one (null: to the
  // end of the text, unclosed).
  std::map<const char*, const char*>& long_quotes() { return long_quotes_; }

 private:
  std::map<const char*, const char*> long_quotes_;
  Input text_;
  std::array<std::map<const char*, Stretch>, kWalkKinds> stretches_;
  std::unordered_map<const char*, const char*> block_list_ends_;
  std::unique_ptr<BraceDepthIndex> depth_;
};

namespace {

// The text of the innermost ScanScope of this thread and its memory, made on first use.
struct ActiveScope {
  const char* begin = nullptr;
  const char* end = nullptr;
  ScanMemo* memo = nullptr;
};
thread_local ActiveScope t_scope;

// The memory for a scan of `in`, or nothing when no scope holds that text.
ScanMemo* memo_for(Input in) {
  if (!t_scope.begin || in.data() < t_scope.begin || in.data() + in.size() != t_scope.end) return nullptr;
  if (!t_scope.memo) t_scope.memo = new ScanMemo(Input(t_scope.begin, static_cast<std::size_t>(t_scope.end - t_scope.begin)));
  return t_scope.memo;
}

// The meeting points one walk passes, checked against the recorded walks. Walks that
// stay short (most lists and blocks of real listings) cost little to repeat: a walk
// checks from its third meeting point on (or the first some way after its start) and
// records only when it went long, so the memory holds the long walks alone.
class MeetingPoints {
 public:
  MeetingPoints(WalkKind kind, Input in) : kind_(kind), in_(in) {}

  // Called at the first line end `c` of each run of white space the walk passes: the
  // recorded end when a recorded walk met it too.
  std::optional<WalkEnd> meet(const char* c) {
    if (known_) return std::nullopt;
    ++passed_;
    if (!first_ && passed_ < kCheckFromLine && !far(c)) return std::nullopt;
    return check(c);
  }

  // A walk that must go on to collect its elements keeps walking after a meeting
  // point whose walk closed; it ends there again and records nothing.
  void keep_walking() noexcept { known_ = true; }

  // The walk ended at `end` without meeting a recorded one.
  WalkEnd record(WalkEnd end) {
    if (map_ && first_ && !known_ && (passed_ >= kRecordFromLine || far(end.at)))
      (*map_)[first_] = Stretch{end.at, end};
    return end;
  }

 private:
  using Map = std::map<const char*, Stretch>;
  static constexpr std::size_t kCheckFromLine = 3;
  static constexpr std::size_t kRecordFromLine = 16;
  static constexpr std::size_t kFar = 1024;

  // meet() from the first meeting point that is checked on: the walks of short lists
  // pass their few meeting points without it.
  [[gnu::noinline]] std::optional<WalkEnd> check(const char* c) {
    if (!first_) {
      ScanMemo* memo = memo_for(in_);
      if (!memo) {
        known_ = true;  // no scope: a plain walk
        return std::nullopt;
      }
      map_ = &memo->stretches(kind_);
      first_ = c;
      next_ = map_->lower_bound(c);
      if (next_ != map_->begin()) {
        auto before = std::prev(next_);
        if (c <= before->second.last) return join(before);
      }
    }
    if (next_ != map_->end() && next_->first == c) return join(next_);
    return std::nullopt;
  }

  bool far(const char* at) const noexcept { return static_cast<std::size_t>(at - in_.data()) >= kFar; }

  WalkEnd join(Map::iterator it) {
    WalkEnd end = it->second.end;
    if (first_ < it->first) {  // the stretch now begins where this walk met its first line end
      auto node = map_->extract(it);
      node.key() = first_;
      map_->insert(std::move(node));
    }
    return end;
  }

  WalkKind kind_;
  Input in_;
  Map* map_ = nullptr;
  Map::iterator next_;
  const char* first_ = nullptr;
  std::size_t passed_ = 0;  // meeting points passed
  bool known_ = false;
};

// Walks a list from `in` (just after its "{"): white space, then elements each followed
// by white space, up to the place of the "}". `elem` reads one element (Input ->
// ParseResult<T>) and fails where the list ends; an element not followed by white space
// ends the list there, or fails it when `strict`. Each element is handed to `push`; a
// walk whose `push` does nothing (`collect` false) may stop at a meeting point. `push`
// may stop collecting on the way (set `collect` false): the walk then ends at the end of
// a recorded walk it has already met.
template <class Elem, class Push>
WalkEnd walk_list(WalkKind kind, Input in, bool strict, const bool& collect, Elem&& elem, Push&& push) {
  MeetingPoints points(kind, in);
  std::optional<WalkEnd> known;  // the end of a recorded walk met while collecting
  // Passes the white space at `at`; a recorded end when it met a recorded walk.
  auto pass_ws = [&](Input& at) -> std::optional<WalkEnd> {
    if (known && !collect) return known;
    Input rest = gap(at);
    std::size_t run = at.size() - rest.size();
    if (run != 0) {
      const char* c = at.data();
      while (c < rest.data() && *c != '\n' && *c != '\r') ++c;
      if (c < rest.data()) {
        if (auto met = points.meet(c)) {
          if (!collect || met->kind != WalkEnd::Kind::Closed) return met;
          known = met;
          points.keep_walking();
        }
      }
    }
    at = rest;
    return std::nullopt;
  };

  Input at = in;
  if (auto met = pass_ws(at)) return *met;
  for (;;) {
    auto e = elem(at);
    if (!e) {
      bool closed = !at.empty() && at[0] == '}';
      return points.record({closed ? WalkEnd::Kind::Closed : WalkEnd::Kind::NoClose, at.data()});
    }
    push(std::move(e).value());
    Input after = e.rest();
    if (after.empty() || !is_space(after[0])) {
      if (strict) return points.record({WalkEnd::Kind::SeparatorFailed, after.data()});
      bool closed = !after.empty() && after[0] == '}';
      return points.record({closed ? WalkEnd::Kind::Closed : WalkEnd::Kind::NoClose, after.data()});
    }
    at = after;
    if (auto met = pass_ws(at)) return *met;
  }
}

// The result of a list whose walk ended at `end`: the rest after its "}", else the
// error of the step that failed ("}" missing: Tag; a separator that took nothing:
// SeparatedList).
ParseResult<Unit> walk_result(WalkEnd end, Input whole) {
  const char* last = whole.data() + whole.size();
  Input at(end.at, static_cast<std::size_t>(last - end.at));
  switch (end.kind) {
    case WalkEnd::Kind::Closed: return {drop(at, 1), Unit{}};
    case WalkEnd::Kind::NoClose: return ParseError::error(ParseErrorKind::Tag, at);
    case WalkEnd::Kind::SeparatorFailed: break;
  }
  return ParseError::error(ParseErrorKind::SeparatedList, at);
}

// [ws] "{" [ws] elements [ws] "}" [ws], each element handed to `push`.
template <class Push>
ParseResult<Unit> braced_list_into(Input in, const bool& collect, Push&& push) {
  auto open = literal(opt_ws_to_brace(in), "{");
  if (!open) return open.error();
  WalkEnd end = walk_list(WalkKind::BracedList, open.rest(), false, collect, list_element, push);
  auto close = walk_result(end, in);
  if (!close) return close.error();
  return {opt_ws(close.rest()), Unit{}};
}

// Collects the elements of a walk while it stays within `limit` bytes of `start`; past
// that it drops them and stops collecting.
template <class T>
class ShortCollector {
 public:
  ShortCollector(const char* start, std::size_t limit) : start_(start), limit_(limit) {}
  void operator()(Input last, T value) {
    if (!collecting) return;
    if (static_cast<std::size_t>(last.data() + last.size() - start_) > limit_) {
      collecting = false;
      values_.clear();
      return;
    }
    values_.push_back(std::move(value));
  }
  std::optional<std::vector<T>> take() && {
    if (!collecting) return std::nullopt;
    return std::move(values_);
  }
  bool collecting = true;

 private:
  const char* start_;
  std::size_t limit_;
  std::vector<T> values_;
};

// [ws] word [ws] "{": the word and the text after the brace.
ParseResult<Input> block_header(Input in) {
  auto word = run_outside(opt_ws(in), kWhiteSpace);
  if (!word) return word.error();
  auto open = literal(opt_ws_to_brace(word.rest()), "{");
  if (!open) return open.error();
  return {open.rest(), word.value()};
}

// The lines of a named block after its "{", up to and including its "}".
template <class Push>
ParseResult<Unit> block_lines(Input in, bool collect, Push&& push) {
  auto line = [](Input at) { return run_outside(at, kBlockLineStop); };
  return walk_result(walk_list(WalkKind::BlockLines, in, true, collect, line, push), in);
}

}  // namespace

ParseResult<Input> streaming_literal(Input in, Input lit) {
  std::size_t n = std::min(in.size(), lit.size());
  if (in.substr(0, n) != lit.substr(0, n)) return ParseError::error(ParseErrorKind::Tag, in);
  if (n < lit.size()) return ParseError::incomplete(lit.size() - n);
  return {drop(in, n), in.substr(0, n)};
}

ParseResult<bool> flag_line(Input in, Input keyword) {
  auto key = literal(opt_ws(in), keyword);
  if (!key) return key.error();
  return {opt_ws(key.rest()), true};
}

ParseResult<Unit> spaced_literal(Input in, Input lit) {
  auto l = literal(opt_ws(in), lit);
  if (!l) return l.error();
  return {opt_ws(l.rest()), Unit{}};
}

ParseResult<Unit> block_open(Input in, Input keyword) {
  auto key = literal(opt_ws(in), keyword);
  if (!key) return key.error();
  auto open = literal(opt_ws(key.rest()), "{");
  if (!open) return open.error();
  return {opt_ws(open.rest()), Unit{}};
}

ParseResult<Input> list_element(Input in) {
  if (!in.empty() && in[0] == '"') {
    if (auto q = quote_close(in); q && *q > 1) return {drop(in, *q + 1), in.substr(1, *q - 1)};
  }
  return run_outside(in, kWordStop);
}

ParseResult<std::vector<Input>> braced_list(Input in) {
  std::vector<Input> elements;
  auto r = braced_list_into(in, true, [&](Input e) { elements.push_back(e); });
  if (!r) return r.error();
  return {r.rest(), std::move(elements)};
}

ParseResult<std::optional<std::vector<Input>>> short_braced_list(Input in, std::size_t limit) {
  ShortCollector<Input> elements(in.data(), limit);
  auto r = braced_list_into(in, elements.collecting, [&](Input e) { elements(e, e); });
  if (!r) return r.error();
  return {r.rest(), std::move(elements).take()};
}

ParseResult<Unit> skip_braced_list(Input in) {
  return braced_list_into(in, false, [](Input) {});
}

ParseResult<std::vector<Input>> keyword_list(Input in, Input keyword) {
  auto key = literal(opt_ws(in), keyword);
  if (!key) return key.error();
  return braced_list(key.rest());
}

ParseResult<NamedBlock> named_block(Input in) {
  auto header = block_header(in);
  if (!header) return header.error();
  NamedBlock block{header.value(), {}};
  auto lines = block_lines(header.rest(), true, [&](Input line) { block.lines.push_back(line); });
  if (!lines) return lines.error();
  return {lines.rest(), std::move(block)};
}

ParseResult<Unit> skip_block(Input in) {
  auto header = block_header(in);
  if (!header) return header.error();
  return block_lines(header.rest(), false, [](Input) {});
}

Input named_block_list_end(Input in) {
  // Where a list of blocks goes on from one of its blocks does not depend on the blocks
  // before it, so every block start the walk passes ends the list where it ends. A list
  // that runs long records its block starts (from the fourth on), and a later walk that
  // reaches a recorded start ends where that walk did: the lists of one call, restarted
  // at each of their blocks, are walked once.
  constexpr std::size_t kRecordFrom = 3;
  ScanMemo* memo = nullptr;
  std::vector<const char*> passed;
  Input at = in;
  auto block = skip_block(at);
  if (!block) return in;
  const char* end = nullptr;
  for (std::size_t n = 0;; ++n) {
    if (n == kRecordFrom) memo = memo_for(in);
    if (memo) {
      auto& ends = memo->block_list_ends();
      if (auto known = ends.find(at.data()); known != ends.end()) {
        end = known->second;
        break;
      }
      passed.push_back(at.data());
    }
    Input after = block.rest();
    end = after.data();
    auto gap = required_ws(after);
    if (!gap) break;
    auto next = skip_block(gap.rest());
    if (!next) break;
    at = gap.rest();
    block = std::move(next);
  }
  if (memo) {
    auto& ends = memo->block_list_ends();
    for (const char* start : passed) ends[start] = end;
  }
  const char* last = in.data() + in.size();
  return Input(end, static_cast<std::size_t>(last - end));
}

namespace {

// The offset in `body` of the "}" that pairs with the "{" before it, or nothing. Short blocks
// are scanned; a scan that runs long goes on in the call's brace-depth index.
std::optional<std::size_t> group_close(Input body) {
  constexpr std::size_t kPlainScan = 256;
  std::int64_t depth = 1;
  std::size_t i = 0;
  if (count_braces(body, i, std::min(body.size(), kPlainScan), depth)) return i;
  if (i >= body.size()) return std::nullopt;
  if (ScanMemo* memo = memo_for(body)) {
    const std::size_t offset = static_cast<std::size_t>(body.data() - memo->begin());
    if (auto at = memo->depth_index().close(offset + i, depth)) return *at - offset;
    return std::nullopt;
  }
  if (count_braces(body, i, body.size(), depth)) return i;
  return std::nullopt;
}

// skip_body_block after its header: the text after its "{".
ParseResult<Unit> skip_body_block_after(Input body) {
  if (auto close = group_close(body)) return {drop(body, *close + 1), Unit{}};
  return ParseError::error(ParseErrorKind::Tag, drop(body, body.size()));
}

}  // namespace

std::optional<std::size_t> quote_close(Input at) {
  // A scan from a quote within a quoted text scanned before (escaped there, or its opening one)
  // meets the same closing quote: it starts, as that scan went on, with no backslash pending.
  constexpr std::size_t kLong = 256;
  ScanMemo* memo = memo_for(at);
  std::map<const char*, const char*>* known = memo ? &memo->long_quotes() : nullptr;
  const char* const end = at.data() + at.size();
  auto close_of = [&](const char* close) -> std::optional<std::size_t> {
    if (!close) return std::nullopt;
    return static_cast<std::size_t>(close - at.data());
  };
  if (known && !known->empty()) {
    auto it = known->upper_bound(at.data());
    if (it != known->begin()) {
      --it;
      if (!it->second || at.data() < it->second) return close_of(it->second);
    }
  }
  const char* p = at.data() + 1;
  const char* close = nullptr;
  for (;;) {
    p = find_first(
        p, end,
        [](auto v) {
          return _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))));
        },
        [](unsigned char c) { return c == '"' || c == '\\'; });
    if (p == end) break;
    if (*p == '"') {
      close = p;
      break;
    }
    if (++p == end) break;  // the backslash escapes the character after it
    if (*p == '"' && known) {
      if (auto it = known->find(p); it != known->end()) {
        close = it->second;
        break;
      }
    }
    ++p;
  }
  if (known && (!close || static_cast<std::size_t>(close - at.data()) > kLong)) (*known)[at.data()] = close;
  return close_of(close);
}

Input gap_after_comment(Input in) noexcept {
  while (comment_at(in)) in = opt_ws(drop(in, line_length(in)));
  return in;
}

std::size_t line_length_past_quotes(Input in, std::size_t i) {
  for (;;) {
    if (i >= in.size() || in[i] != '"') return i;
    if (i == 0 || quote_may_open_after(in[i - 1])) {
      if (auto q = quote_close(drop(in, i))) {
        i += *q + 1;
        i += span_outside(drop(in, i), kLineEndOrQuote);
        continue;
      }
    }
    ++i;
    i += span_outside(drop(in, i), kLineEndOrQuote);
  }
}

std::optional<Input> skip_line_rest(Input in) {
  static constexpr CharSet kLineStopOrQuote{"{}\r\n\""};
  Input at = opt_ws(in);
  std::size_t i = 0;
  for (;;) {
    i += span_outside(drop(at, i), kLineStopOrQuote);
    if (i >= at.size() || at[i] != '"') break;
    if (i == 0 || quote_may_open_after(at[i - 1])) {
      if (auto q = quote_close(drop(at, i))) {
        i += *q + 1;
        continue;
      }
    }
    ++i;
  }
  if (i == 0) return std::nullopt;
  return opt_ws(drop(at, i));
}

ParseResult<Unit> skip_body_block(Input in) {
  auto header = block_header(in);
  if (!header) return header.error();
  return skip_body_block_after(header.rest());
}

std::optional<LineValue> word_value(Input at) {
  if (at.empty() || at[0] == '{' || at[0] == '}') return std::nullopt;
  std::size_t n = 0;
  if (at[0] == '"') {
    if (auto q = quote_close(at)) n = *q + 1;
  }
  if (n == 0) n = word_length(at);
  if (n == 0) return std::nullopt;
  return LineValue{at.substr(0, n), drop(at, n)};
}

std::optional<Input> group_rest(Input body) {
  if (auto close = group_close(body)) return drop(body, *close + 1);
  return std::nullopt;
}

std::optional<Input> skip_word_item(Input at, std::size_t word, std::span<const Input> standalone) {
  Input after = opt_ws(drop(at, word));
  if (after.starts_with('{')) {
    if (auto rest = group_rest(drop(after, 1))) return opt_ws(*rest);
    return std::nullopt;
  }
  const Input key = at.substr(0, word);
  if (after.empty() || after[0] == '}' || std::find(standalone.begin(), standalone.end(), key) != standalone.end())
    return after;
  if (auto value = word_value(after)) return opt_ws(value->rest);
  return std::nullopt;
}

ParseResult<Input> key_value_word(Input in, Input keyword) {
  Input at = opt_ws(in);
  auto key = literal(at, keyword);
  if (!key) return key.error();
  if (word_length(at) != keyword.size()) return ParseError::error(ParseErrorKind::Tag, at);
  Input after = opt_ws(key.rest());
  auto value = word_value(after);
  if (!value) return ParseError::error(ParseErrorKind::IsNot, after);
  return {value->rest, value->value};
}

std::optional<Input> skip_body_item(Input at, std::size_t word, bool braced_lists) {
  // The header of a block is the first word, white space and "{" (FirstWord::block_header).
  Input after = opt_ws_to_brace(drop(at, word));
  if (!after.empty() && after[0] == '{') {
    if (auto block = skip_body_block_after(drop(after, 1))) return block.rest();
  }
  if (braced_lists && at[0] == '{') {
    if (auto list = skip_braced_list(at)) return list.rest();
  }
  return skip_line_rest(at);
}

ParseResult<Unit> skip_line(Input in) {
  if (auto rest = skip_line_rest(in)) return {*rest, Unit{}};
  return ParseError::error(ParseErrorKind::IsNot, opt_ws(in));
}

ParseResult<Unit> rest_of_line(Input in) {
  if (auto rest = rest_of_line_rest(in)) return {*rest, Unit{}};
  return ParseError::error(ParseErrorKind::IsNot, opt_ws(in));
}

ParseResult<std::pair<Input, Input>> key_value_pair(Input in) {
  auto key = run_outside(in, kWordStop);
  if (!key) return key.error();
  auto gap = blanks(key.rest());
  if (!gap) return gap.error();
  auto value = run_outside(gap.rest(), kWordStop);
  if (!value) return value.error();
  return {value.rest(), {key.value(), value.value()}};
}

namespace {

// K [ws] "{" pairs "}", each pair handed to `push`.
template <class Push>
ParseResult<Unit> key_value_block_into(Input in, Input keyword, const bool& collect, Push&& push) {
  auto key = literal(in, keyword);
  if (!key) return key.error();
  auto open = literal(opt_ws_to_brace(key.rest()), "{");
  if (!open) return open.error();
  WalkEnd end = walk_list(WalkKind::KeyValues, open.rest(), false, collect, key_value_pair, push);
  return walk_result(end, in);
}

}  // namespace

ParseResult<std::vector<std::pair<Input, Input>>> key_value_block(Input in, Input keyword) {
  std::vector<std::pair<Input, Input>> pairs;
  auto r = key_value_block_into(in, keyword, true, [&](std::pair<Input, Input> p) { pairs.push_back(p); });
  if (!r) return r.error();
  return {r.rest(), std::move(pairs)};
}

ParseResult<bool> short_key_value_block(Input in, Input keyword, std::size_t limit, PairSink sink, void* context) {
  bool collecting = true;
  auto r = key_value_block_into(in, keyword, collecting, [&](std::pair<Input, Input> p) {
    if (!collecting) return;
    if (static_cast<std::size_t>(p.second.data() + p.second.size() - in.data()) > limit) {
      collecting = false;
      return;
    }
    sink(context, p.first, p.second);
  });
  if (!r) return r.error();
  return {r.rest(), collecting};
}

ParseResult<Unit> skip_key_value_block(Input in, Input keyword) {
  return key_value_block_into(in, keyword, false, [](std::pair<Input, Input>) {});
}

ScanScope::ScanScope(Input text) {
  const char* end = text.data() + text.size();
  if (t_scope.begin && text.data() >= t_scope.begin && end == t_scope.end) return;  // shares the outer scope
  installed_ = true;
  outer_begin_ = t_scope.begin;
  outer_end_ = t_scope.end;
  outer_memo_ = t_scope.memo;
  t_scope = {text.data(), end, nullptr};
}

ScanScope::~ScanScope() {
  if (!installed_) return;
  delete t_scope.memo;
  t_scope = {outer_begin_, outer_end_, outer_memo_};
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
