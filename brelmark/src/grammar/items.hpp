#pragma once
// The items of a whole configuration as both its parses read them, the single parse
// (config.cpp) and the parse in pieces (pieces.cpp): one item at a time, the line items
// passed over quickly, and a sink that notes what the items handed on.
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <string_view>
#include <vector>

#include <runtime/scan.hpp>

#include "brelmark/grammar.hpp"
#include "grammars.hpp"
#include "keyword_lines.hpp"
#include "lexer.hpp"

namespace brelmark::items {

// The name of the partition every configuration has. The parse hands the sink a partition of
// this name where the text names none; one array for the whole library, so that its name
// views the same bytes whichever parse hands it.
inline constexpr char kCommonName[] = "Common";
constexpr std::string_view kCommon{kCommonName, sizeof kCommonName - 1};

// ---- The lines outside every object ----------------------------------------------------------
//
// The text outside the objects of the four kinds is read as line items, blocks and braced lists
// (config_item): the objects of other kinds, comment lines, and what belongs to no object (a stray
// "}", loose words). What belongs to no object is decided by the exact reading of that text,
// tell_outer_text (outer_text.hpp), which counts its braces one by one; the walks ask for it
// only where a quick count proposes it, so that a listing as devices write it is not read twice.
//
// The quick count keeps how deep in blocks of other kinds a line is, in the shape in which
// listings write them: a line that ends with "{" opens a block, a line that begins with "}"
// closes one, a block or braced list read as one item and a block on one line open none, and a
// comment line counts nothing. Where it meets a line it does not place so (a "}" that closes no
// block, a line at depth 0 that is no comment line and holds no "{" or more than its last), or an
// item that runs into the next object, it is in doubt; the outer text since the last object is
// then read exactly where it ends: at the next object of the four kinds (at_object), in doubt or
// at a depth other than 0, and at the end of the text. From an object skipped (already told) the
// text is passed over silently up to the next object read.
//
// The parse in pieces meets the single parse at lines that begin an object (stitch, pieces.cpp):
// the outer text before such a line is read by the stitch's walks, which know where it began, so
// that the pieces tell what the single parse tells.

// The last characters of a line outside every object that ask more of count_outer_line than
// the look at a table: inside a block, "{" and "}" and the blanks and line ends (a line end
// before the line's last other character); at depth 0, every character.
inline constexpr auto kCountedInBlocks = [] {
  std::array<std::uint8_t, 256> counted{};
  for (int c = 0; c <= ' '; ++c) counted[static_cast<std::size_t>(c)] = 1;
  counted['{'] = 1;
  counted['}'] = 1;
  return counted;
}();
inline constexpr auto kCountedAtZero = [] {
  std::array<std::uint8_t, 256> counted{};
  counted.fill(1);
  return counted;
}();

// The quick count of the outer text since the last object of the four kinds, and where it begins.
struct OuterLines {
  std::size_t depth = 0;
  const std::uint8_t* counted = kCountedAtZero.data();  // the table of the depth
  bool quiet = false;          // after an object skipped, up to the next object read
  bool doubt = false;          // a line or item the quick count does not place
  const char* from = nullptr;  // where the outer text begins

  void set_depth(std::size_t d) noexcept {
    depth = d;
    counted = d == 0 ? kCountedAtZero.data() : kCountedInBlocks.data();
  }
  void open() noexcept {
    ++depth;
    counted = kCountedInBlocks.data();
  }
  // Whether the text up to the next object is to be read exactly.
  bool asks_reading() const noexcept { return !quiet && (doubt || depth != 0); }
};

class ItemStarts;
class HandedRuns;

// What the items of one item list, read in text order, keep between them: the end of the
// stretch that the last short read of a block that went on longer passed. The block of a later
// item within that stretch meets the lines of the one before it and runs on as long: it goes
// to `skip_block` at once, so the short reads of one list cover each line of it once.
//
// And the lines that may begin an object (config_counts_estimate's), from the first after the
// items read so far: an item may not run past one that does (config_item).
//
// And the lines outside every object (OuterLines), from `from` on.
//
// And, in a piece of the parse in pieces, where its items start and what they handed: the notes
// that the outer text before an object tells belong to the text before that object's item
// (ItemStarts::handed_through), which the stitch reads itself.
struct ItemWalks {
  const char* longer_until = nullptr;
  const char* const* header = nullptr;
  const char* const* headers_end = nullptr;
  lex::Input text;              // the whole text
  const char* begin = nullptr;  // of the text, after a byte-order mark
  OuterLines outer;
  bool met_object = false;  // an object of the four kinds at the start of a line, read or skipped
  ItemStarts* starts = nullptr;
  const HandedRuns* handed = nullptr;

  ItemWalks() = default;
  ItemWalks(const HeaderLines& headers, const char* from, std::string_view whole) noexcept
      : header(std::lower_bound(headers.data(), headers.data() + headers.size(), from)),
        headers_end(headers.data() + headers.size()),
        text(whole),
        begin(skip_byte_order_mark(whole).data()) {
    outer.from = std::max(from, begin);
  }
};

// The line item at `at`, `length` bytes up to its line end, counted: in doubt where the quick
// count does not place it.
void outer_line(lex::Input at, std::size_t length, ItemWalks& walks) noexcept;

// The same, in line for most lines: one look at a table for a line inside a block that neither
// opens nor closes one, a count for a line that opens one. Inside a block, a line is looked at
// only by its last character: a line that begins with "}" closes a block where it ends with "{"
// or "}" ("} else {"), and no other (a "}" followed by words in a block is taken as text).
//
// A line outside every object that opens a block and holds a quote among its first bytes may
// be the header of an object of the four kinds with a quote put into its keyword
// (`l"tm pool /Common/p {`): it is in doubt, and the exact reading tells it (tell_outer_text).
[[gnu::always_inline]] inline void count_outer_line(lex::Input at, std::size_t length, ItemWalks& walks) {
  const char last = at[length - 1];
  if (walks.outer.counted[static_cast<unsigned char>(last)] == 0) [[likely]] return;
  if (last == '{' && at[0] != '#') {
    if (at[0] != '}') {
      if (walks.outer.depth == 0 && lex::quote_among_keyword_window(at)) [[unlikely]] walks.outer.doubt = true;
      return walks.outer.open();
    }
    if (walks.outer.depth != 0) return;  // "} else {": one block closed, one opened
  }
  outer_line(at, length, walks);
}

// The same for a line "}" alone.
[[gnu::always_inline]] inline void count_closing_line(ItemWalks& walks) {
  if (walks.outer.depth > 1) {
    --walks.outer.depth;
  } else if (walks.outer.depth == 1) {
    walks.outer.set_depth(0);
  } else {
    walks.outer.doubt = true;  // a "}" that closes no block
  }
}

// The outer text since the last object, up to `to`: read exactly where the quick count asks
// (tell_outer_text), into `sink`; `ends_text` where `to` is the end of the text.
void read_outer_text(lex::ParseContext& cx, ItemWalks& walks, const char* to, bool ends_text, ConfigSink& sink);

// An object of a kind at `at`, read up to `after`, or skipped (`after` null). At the start of a
// line, the outer text before it ends there, and the text after it is outer text again, or passed
// over silently. Elsewhere (an object within a block of another kind, as the item list reads one
// there) the outer text goes on over it: its braces are that block's; where it is skipped, the
// outer text up to its line is read first, as nothing after it is told up to the next object read.
[[gnu::always_inline]] inline void at_object(lex::ParseContext& cx, ItemWalks& walks, lex::Input at,
                                             const char* after, ConfigSink& sink) {
  if (at.data() == walks.begin || at.data()[-1] == '\n') {
    if (walks.outer.asks_reading()) [[unlikely]] read_outer_text(cx, walks, at.data(), false, sink);
    walks.met_object = true;
    walks.outer.doubt = false;
    walks.outer.set_depth(0);
    walks.outer.from = after;
  } else if (after == nullptr && walks.outer.asks_reading()) [[unlikely]] {
    const char* line = at.data();
    while (line != walks.begin && line[-1] != '\n') --line;
    if (walks.outer.from < line) read_outer_text(cx, walks, line, false, sink);
  }
  walks.outer.quiet = after == nullptr;
}

// Whether `test(row)` holds for one of the kinds, tried in the order of kObjectGrammars, up to
// the first for which it does. `row` is the index of the kind's row as a constant
// (std::integral_constant), so that each test compiles as if it were written out for its kind.
template <class Test, std::size_t... Row>
[[gnu::always_inline]] constexpr bool any_kind_of(Test& test, std::index_sequence<Row...>) {
  return (test(std::integral_constant<std::size_t, Row>{}) || ...);
}
template <class Test>
[[gnu::always_inline]] constexpr bool any_kind(Test&& test) {
  return any_kind_of(test, std::make_index_sequence<kObjectKinds>{});
}

// The first characters of the keywords, each once, in the order of kObjectGrammars, and how
// many there are.
inline constexpr auto kKeywordFirsts = [] {
  std::array<char, kObjectKinds> firsts{};
  std::size_t n = 0;
  std::apply([&](const auto&... g) {
    ((std::find(firsts.begin(), firsts.begin() + n, g.keyword[0]) == firsts.begin() + n ? firsts[n++] = g.keyword[0]
                                                                                          : 0),
     ...);
  }, kObjectGrammars);
  return std::pair{firsts, n};
}();

template <std::size_t... I>
[[gnu::always_inline]] constexpr bool is_keyword_first(char c, std::index_sequence<I...>) noexcept {
  return ((c == kKeywordFirsts.first[I]) || ...);
}

// True when `c` is the first character of a kind's keyword.
[[gnu::always_inline]] constexpr bool begins_a_keyword(char c) noexcept {
  return is_keyword_first(c, std::make_index_sequence<kKeywordFirsts.second>{});
}

// The first eight characters of each keyword as std::memcpy reads them (first_eight), in the
// order of kObjectGrammars.
static_assert(std::apply([](const auto&... g) { return ((g.keyword.size() >= 8) && ...); }, kObjectGrammars),
              "a kind's keyword is at least eight characters long: after_line_item tells an object's line from "
              "a line item by its first eight bytes (kKeywordFirstEights); a shorter keyword needs a masked "
              "compare there");
inline constexpr auto kKeywordFirstEights = std::apply([](const auto&... g) {
  return std::array<std::uint64_t, kObjectKinds>{runtime::first_eight(g.keyword)...};
}, kObjectGrammars);

// One top-level item at `at` (white space already passed), read with the scans of `cx`, the
// context of the parse over the whole text: an object of a kind of kObjectGrammars, else what
// `other_item` takes. The rest after it, or nothing where the item
// list ends.
//
// The object grammars are tried in the table's order; each fails at once where the text does
// not begin with its keyword, so it is called only where the text and the keyword agree as far
// as both go, and none where the first character begins no keyword. A grammar that answers other
// than with a recoverable error (the SNAT pool's: Incomplete, at the end of the text or in an
// unfinished SNAT pool that runs to it) ends the list there, or the item at the next object.
std::optional<lex::Input> config_item(lex::ParseContext& cx, lex::Input at, ConfigSink& sink, ItemWalks& walks);

// What a piece's items handed on, in order: the kind of each object (none for an object skipped)
// and whether it is a partition named exactly "Common". Kept as runs of one kind, so that a piece
// of like objects, parsed or skipped, keeps a few words for them all; which item handed each is
// for the piece's item starts to tell (ItemStarts).
class HandedRuns {
 public:
  struct Run {
    std::size_t count;               // in a row
    std::optional<ObjectKind> kind;  // none for skipped objects
    bool common;                     // the one partition named exactly "Common"
  };
  [[gnu::always_inline]] void add(std::optional<ObjectKind> kind, bool common) {
    ++size_;
    if (!runs_.empty() && !common && !runs_.back().common && runs_.back().kind == kind) [[likely]] {
      ++runs_.back().count;
    } else {
      start_run(kind, common);
    }
  }
  std::size_t size() const noexcept { return size_; }
  const std::vector<Run>& runs() const noexcept { return runs_; }

 private:
  [[gnu::noinline]] void start_run(std::optional<ObjectKind> kind, bool common) { runs_.push_back({1, kind, common}); }
  std::vector<Run> runs_;
  std::size_t size_ = 0;
};

// Where a piece's items start, increasing, and how many objects the items before each handed on.
// A piece keeps the starts a stitch may ask for, up to the first line after its cut that begins an
// object (last_start_asked, pieces.cpp): a few for each piece, found by a binary search.
class ItemStarts {
 public:
  // Where an item starts, its index among the piece's, and the objects handed before it.
  struct Item {
    std::size_t start, index, handed_before;
  };

  std::size_t size() const noexcept { return starts_.size(); }
  void reserve(std::size_t n) { starts_.reserve(n); }
  // The next item starts at `start`, the items before it having handed `handed` objects in all.
  void push_back(std::size_t start, std::size_t handed) { starts_.push_back({start, starts_.size(), handed}); }
  // The item that starts at `start`, where it is the last one, hands its first objects after
  // `handed` in all: what came before them is the text's before the item.
  void handed_through(std::size_t start, std::size_t handed) noexcept {
    if (!starts_.empty() && starts_.back().start == start) starts_.back().handed_before = handed;
  }
  // The item that starts at `offset`, if one does.
  std::optional<Item> find(std::size_t offset) const noexcept {
    auto it = std::lower_bound(starts_.begin(), starts_.end(), offset,
                               [](const Item& item, std::size_t o) { return item.start < o; });
    if (it == starts_.end() || it->start != offset) return std::nullopt;
    return *it;
  }

 private:
  std::vector<Item> starts_;
};

// The helpers of the item loops, local to each file that includes them: GCC inlines them into
// those loops and lays the loops out better than it does with helpers shared between files
// (some 0.2% fewer instructions a parse).
namespace {

// Where the item after the one at `at` starts when that item is a line none of the four
// objects, no block and no braced list begins: past the line end and the white space after it,
// the line counted as a line outside every object (count_outer_line). Else nothing, and the item
// is left to `config_item`, which takes such a line alike.
//
// A line "}" alone is told from its first two characters and the next one that is not white
// space (no block). Other lines (not within 64 bytes of the end of the text) from the marks of
// their first 32 bytes, and of the 32 after them where the line end or the next item is not
// among the first: the item begins with neither white space nor "{", nor with the first eight
// characters of an object keyword, nor with a keyword's first word followed by other blanks than
// one space (odd_gap_after_first_word), and its first word (up to the first white space) is
// followed, past white space, by a character other than "{".
//
// The keyword tests are folds over kKeywordFirsts and kKeywordFirstEights (`First` and `Row`
// index them) written in the conditions themselves: GCC lays out the item loops that inline this
// (parse_config_into's, parse_piece's) worse when the tests come from functions returning bool
// (begins_a_keyword, any_kind), some 0.1 M instructions a parse of an 8 MB listing.
template <std::size_t... First, std::size_t... Row>
[[gnu::always_inline]] inline const char* after_line_item(lex::Input at, ItemWalks& walks,
                                                          std::index_sequence<First...>, std::index_sequence<Row...>) {
  const char* p = at.data();
  if (at.size() >= 2 && p[0] == '}' && (p[1] == '\n' || p[1] == '\r')) {
    lex::Input next = lex::opt_ws(lex::drop(at, 1));
    if (!next.empty() && next[0] == '{') return nullptr;
    count_closing_line(walks);
    return next.data();
  }
#if defined(__SSE2__)
  if (at.size() < 64 || p[0] == '{') return nullptr;
  if (((p[0] == kKeywordFirsts.first[First]) || ...)) {
    std::uint64_t first;
    std::memcpy(&first, p, sizeof first);
    if (((first == kKeywordFirstEights[Row]) || ...)) return nullptr;
    if (odd_gap_after_first_word(first)) [[unlikely]] return nullptr;
  }
  runtime::Marks m = runtime::marks_32(p);
  const std::uint64_t unknown = ~std::uint64_t{0} << 32;
  if ((m.ws & 1) != 0) return nullptr;
  const std::uint64_t after_word = ~(m.ws | unknown) & ~std::uint64_t{0} << std::countr_zero(m.ws | unknown);
  if (after_word == 0 || p[std::countr_zero(after_word)] == '{') return nullptr;
  if (m.ends == 0 || (~m.ws & ~unknown & ~std::uint64_t{0} << std::countr_zero(m.ends)) == 0) {
    const runtime::Marks more = runtime::marks_32(p + 32);
    m.ws |= more.ws << 32;
    m.ends |= more.ends << 32;
  }
  // The line is counted last, once the next item is found: a count that calls out of line then
  // finds no vector register in use (and GCC keeps the scans' constants in registers).
  std::size_t line;
  const char* next;
  if (m.ends == 0) {
    line = 64 + lex::line_length(lex::drop(at, 64));
    next = lex::opt_ws(lex::drop(at, line)).data();
  } else {
    line = static_cast<std::size_t>(std::countr_zero(m.ends));
    const std::uint64_t after = ~m.ws & ~std::uint64_t{0} << line;
    next = after != 0 ? p + std::countr_zero(after) : lex::opt_ws(lex::drop(at, line)).data();
  }
  count_outer_line(at, line, walks);
  return next;
#else
  return nullptr;
#endif
}

[[gnu::always_inline]] inline const char* after_line_item(lex::Input at, ItemWalks& walks) {
  return after_line_item(at, walks, std::make_index_sequence<kKeywordFirsts.second>{},
                         std::make_index_sequence<kObjectKinds>{});
}

// `n` more of the kind in `counts`, or `n` more skipped objects.
void count(ConfigCounts& counts, std::optional<ObjectKind> kind, std::size_t n = 1) noexcept {
  (kind ? counts[*kind] : counts.skipped) += n;
}

// Hands each object (and each skipped one) on to `inner`, counts it by kind and notes
// whether a partition named exactly "Common" went by; with a list of what a piece handed,
// it notes there each object's kind and whether it is that partition. The name is
// read before the record goes on, which takes it.
class NotingSink final : public ObjectSink<NotingSink> {
 public:
  explicit NotingSink(ConfigSink& inner) : inner_(inner) {}
  NotingSink(ConfigSink& inner, HandedRuns& handed) : inner_(inner), handed_(&handed) {}
  const ConfigCounts& counts() const noexcept { return counts_; }
  bool saw_common() const noexcept { return saw_common_; }
  template <class Parsed>
  void take(Parsed&& object) {
    bool common = false;
    if constexpr (std::is_same_v<Parsed, ParsedPartition>) common = object.name == kCommon;
    note(object_kind<Parsed>, common);
    inner_.on_object(std::move(object));
  }
  void on_skipped(const SkippedObject& skipped) override {
    note(std::nullopt, false);
    inner_.on_skipped(skipped);
  }

 private:
  [[gnu::always_inline]] void note(std::optional<ObjectKind> kind, bool common) {
    if (handed_) handed_->add(kind, common);
    count(counts_, kind);
    saw_common_ = saw_common_ || common;
  }
  ConfigSink& inner_;
  HandedRuns* handed_ = nullptr;
  ConfigCounts counts_;
  bool saw_common_ = false;
};

}  // namespace

}  // namespace brelmark::items
