// The combinators the object grammars are made of: literals, braced lists, named blocks and
// key-value blocks, their walks checked against the scan memory of the call's context.
#include <utility>

#include "lexer.hpp"
#include "scan_memory.hpp"
#include "spares.hpp"

namespace brelmark::lex {
namespace {

constexpr CharSet kWordStop{" \t\r\n}"};  // list elements, key-value pairs

// Walks a list from `in` (just after its "{"): white space, then elements each followed
// by white space, up to the place of the "}". `elem` reads one element (Input ->
// ParseResult<T>) and fails where the list ends; an element not followed by white space
// ends the list there, or fails it when `strict`. Each element is handed to `push`; a
// walk whose `push` does nothing (`collect` false) may stop at a meeting point. `push`
// may stop collecting on the way (set `collect` false): the walk then ends at the end of
// a recorded walk it has already met.
template <class Elem, class Push>
[[gnu::always_inline]] inline WalkEnd walk_list(ParseContext& cx, WalkKind kind, Input in, bool strict,
                                              const bool& collect, Elem&& elem, Push&& push) {
  MeetingPoints points(cx, kind, in);
  std::optional<WalkEnd> known;  // the end of a recorded walk met while collecting
  // Passes the white space at `at`; a recorded end when it met a recorded walk.
  auto pass_ws = [&](Input& at) __attribute__((always_inline)) -> std::optional<WalkEnd> {
    if (known && !collect) return known;
    Input rest = opt_ws(at);
    std::size_t run = at.size() - rest.size();
    if (run != 0) {
      const char* c = at.data();
      while (c < rest.data() && *c != '\n' && *c != '\r') ++c;
      if (c < rest.data()) {
        // The run crossed a line end: comment lines after it are white space too.
        if (!rest.empty() && rest[0] == '#') [[unlikely]] rest = gap_after_comment(rest);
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
ParseResult<Unit> braced_list_into(ParseContext& cx, Input in, const bool& collect, Push&& push) {
  auto open = literal(opt_ws_to_brace(in), "{");
  if (!open) return open.error();
  auto element = [&cx](Input at) { return list_element(cx, at); };
  WalkEnd end = walk_list(cx, WalkKind::BracedList, open.rest(), false, collect, element, push);
  auto close = walk_result(end, in);
  if (!close) return close.error();
  return {opt_ws(close.rest()), Unit{}};
}

// Collects the elements of a walk while it stays within `limit` bytes of `start`; past
// that it drops them and stops collecting.
template <class T>
class ShortCollector {
 public:
  // The elements are collected in `values` (empty).
  ShortCollector(const char* start, std::size_t limit, std::vector<T> values)
      : start_(start), limit_(limit), values_(std::move(values)) {}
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
  // The room of the elements, emptied, where they are not taken.
  std::vector<T> room() && {
    values_.clear();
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
ParseResult<Unit> block_lines(ParseContext& cx, Input in, bool collect, Push&& push) {
  auto line = [](Input at) { return run_outside(at, kBlockLineStop); };
  return walk_result(walk_list(cx, WalkKind::BlockLines, in, true, collect, line, push), in);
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

namespace {

// list_element at a quote or a "{".
[[gnu::noinline]] ParseResult<Input> quoted_or_brace_element(ParseContext& cx, Input in) {
  if (in[0] == '{') {
    // A "{" alone is no element: it opens a block, which no list of words holds.
    if (in.size() == 1 || is_space(in[1])) return ParseError::error(ParseErrorKind::IsNot, in);
  } else if (auto q = quote_close(cx, in); q && *q > 1 && in[*q] == '"' && line_length(in.substr(0, *q)) == *q) {
    // A quoted element closes on its line: the elements of a list walk never hold a line end,
    // which the walks' meeting points rely on.
    return {drop(in, *q + 1), in.substr(1, *q - 1)};
  }
  return run_outside(in, kWordStop);
}

}  // namespace

ParseResult<Input> list_element(ParseContext& cx, Input in) {
  if (!in.empty() && (in[0] == '"' || in[0] == '{')) [[unlikely]] return quoted_or_brace_element(cx, in);
  return run_outside(in, kWordStop);
}

ParseResult<std::vector<Input>> braced_list(ParseContext& cx, Input in) {
  std::vector<Input> elements;
  auto r = braced_list_into(cx, in, true, [&](Input e) { elements.push_back(e); });
  if (!r) return r.error();
  return {r.rest(), std::move(elements)};
}

ParseResult<std::optional<std::vector<Input>>> short_braced_list(ParseContext& cx, Input in, std::size_t limit) {
  ShortCollector<Input> elements(in.data(), limit, spare_list<Input>(cx));
  auto r = braced_list_into(cx, in, elements.collecting, [&](Input e) { elements(e, e); });
  if (!r || !elements.collecting) {
    // No list, or a long one: the room goes back for the next ("vlans-enabled" is tried as a
    // "vlans" list on every virtual server that has it).
    give_back_list(cx, std::move(elements).room());
    if (!r) return r.error();
    return {r.rest(), std::nullopt};
  }
  return {r.rest(), std::move(elements).take()};
}

ParseResult<Unit> skip_braced_list(ParseContext& cx, Input in) {
  return braced_list_into(cx, in, false, [](Input) {});
}

ParseResult<std::vector<Input>> keyword_list(ParseContext& cx, Input in, Input keyword) {
  auto key = literal(opt_ws(in), keyword);
  if (!key) return key.error();
  return braced_list(cx, key.rest());
}

ParseResult<NamedBlock> named_block(ParseContext& cx, Input in) {
  auto header = block_header(in);
  if (!header) return header.error();
  NamedBlock block{header.value(), {}};
  auto lines = block_lines(cx, header.rest(), true, [&](Input line) { block.lines.push_back(line); });
  if (!lines) return lines.error();
  return {lines.rest(), std::move(block)};
}

ParseResult<Unit> skip_block(ParseContext& cx, Input in) {
  auto header = block_header(in);
  if (!header) return header.error();
  return block_lines(cx, header.rest(), false, [](Input) {});
}

namespace {

// A named_entry, ignored.
ParseResult<Unit> skip_entry(ParseContext& cx, Input in) {
  auto block = skip_block(cx, in);
  if (block || !block.error().recoverable()) return block;
  Input at = opt_ws(in);
  if (auto name = lone_name(at)) return {drop(at, name->value.size()), Unit{}};
  return block.error();
}

}  // namespace

ParseResult<NamedBlock> named_entry(ParseContext& cx, Input in) {
  auto block = named_block(cx, in);
  if (block || !block.error().recoverable()) return block;
  Input at = opt_ws(in);
  auto name = lone_name(at);
  if (!name) return block.error();
  return {drop(at, name->value.size()), NamedBlock{name->value, {}}};
}

ParseResult<Input> entry_gap(Input in) {
  auto ws = required_ws(in);
  if (!ws) return ws.error();
  Input rest = gap(ws.rest());
  return {rest, in.substr(0, in.size() - rest.size())};
}

Input named_entry_list_end(ParseContext& cx, Input in) {
  // Where a list of entries goes on from one of its entries does not depend on the entries
  // before it, so every entry start the walk passes ends the list where it ends. A list
  // that runs long records its entry starts (from the fourth on), and a later walk that
  // reaches a recorded start ends where that walk did: the lists of one call, restarted
  // at each of their entries, are walked once.
  constexpr std::size_t kRecordFrom = 3;
  ScanMemo* memo = nullptr;
  std::vector<const char*> passed;
  Input at = in;
  auto block = skip_entry(cx, at);
  if (!block) return in;
  const char* end = nullptr;
  for (std::size_t n = 0;; ++n) {
    if (n == kRecordFrom) memo = cx.memo_for(in);
    if (memo) {
      auto& ends = memo->entry_list_ends();
      if (auto known = ends.find(at.data()); known != ends.end()) {
        end = known->second;
        break;
      }
      passed.push_back(at.data());
    }
    Input after = block.rest();
    end = after.data();
    auto between = entry_gap(after);
    if (!between) break;
    auto next = skip_entry(cx, between.rest());
    if (!next) break;
    at = between.rest();
    block = std::move(next);
  }
  if (memo) {
    auto& ends = memo->entry_list_ends();
    for (const char* start : passed) ends[start] = end;
  }
  const char* last = in.data() + in.size();
  return Input(end, static_cast<std::size_t>(last - end));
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
ParseResult<Unit> key_value_block_into(ParseContext& cx, Input in, Input keyword, const bool& collect, Push&& push) {
  auto key = literal(in, keyword);
  if (!key) return key.error();
  auto open = literal(opt_ws_to_brace(key.rest()), "{");
  if (!open) return open.error();
  WalkEnd end = walk_list(cx, WalkKind::KeyValues, open.rest(), false, collect, key_value_pair, push);
  return walk_result(end, in);
}

}  // namespace

ParseResult<std::vector<std::pair<Input, Input>>> key_value_block(ParseContext& cx, Input in, Input keyword) {
  std::vector<std::pair<Input, Input>> pairs;
  auto r = key_value_block_into(cx, in, keyword, true, [&](std::pair<Input, Input> p) { pairs.push_back(p); });
  if (!r) return r.error();
  return {r.rest(), std::move(pairs)};
}

ParseResult<bool> short_key_value_block(ParseContext& cx, Input in, Input keyword, std::size_t limit, PairSink sink,
                                       void* context) {
  bool collecting = true;
  auto r = key_value_block_into(cx, in, keyword, collecting, [&](std::pair<Input, Input> p) {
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

ParseResult<Unit> skip_key_value_block(ParseContext& cx, Input in, Input keyword) {
  return key_value_block_into(cx, in, keyword, false, [](std::pair<Input, Input>) {});
}

ParseResult<Unit> skip_body_block(ParseContext& cx, Input in) {
  auto header = block_header(in);
  if (!header) return header.error();
  if (auto rest = group_rest(cx, header.rest())) return {*rest, Unit{}};
  return ParseError::error(ParseErrorKind::Tag, drop(header.rest(), header.rest().size()));
}

}  // namespace brelmark::lex
