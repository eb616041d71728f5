#pragma once
// The items of a whole configuration as both its parses read them, the single parse
// (config.cpp) and the parse in pieces (pieces.cpp): one item at a time, the line items
// passed over quickly, and a sink that notes what the items handed on.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "brelmark/grammar.hpp"
#include "brelmark/support/scan.hpp"
#include "lexer.hpp"

namespace brelmark::items {

using namespace lex;

// The name of the partition every configuration has. The parse hands the sink a partition of
// this name where the text names none; one array for the whole library, so that its name
// views the same bytes whichever parse hands it.
inline constexpr char kCommonName[] = "Common";
constexpr std::string_view kCommon{kCommonName, sizeof kCommonName - 1};

// What the items of one item list, read in text order, keep between them: the end of the
// stretch that the last short read of a block that went on longer passed. The block of a later
// item within that stretch meets the lines of the one before it and runs on as long: it goes
// to `skip_block` at once, so the short reads of one list cover each line of it once.
//
// And the lines that may begin an object (config_counts_estimate's), from the first after the
// items read so far: an item may not run past one that does (config_item).
struct ItemWalks {
  const char* longer_until = nullptr;
  const char* const* header = nullptr;
  const char* const* headers_end = nullptr;

  ItemWalks() = default;
  ItemWalks(const HeaderLines& headers, const char* from) noexcept
      : header(std::lower_bound(headers.data(), headers.data() + headers.size(), from)),
        headers_end(headers.data() + headers.size()) {}
};

// One top-level item at `at` (white space already passed), read with the scans of `cx`, the
// context of the parse over the whole text: one of the four objects, else what `other_item`
// takes. The rest after it, or nothing where the item list ends.
//
// The object grammars are tried in the order virtual server, pool, SNAT pool,
// partition; each fails at once where the text does not begin with its keyword, so it
// is called only where it does, and none where the first character is neither "l" nor
// "a". Only the SNAT-pool grammar can answer other than with a recoverable error:
// Incomplete, at the end of the text or in an unfinished SNAT pool that runs to it,
// which ends the list.
std::optional<Input> config_item(ParseContext& cx, Input at, ConfigSink& sink, ItemWalks& walks);

// The kinds of object a sink is handed, skipped objects being one.
enum class Kind : unsigned char { partition, virtual_server, pool, snatpool, skipped };

// One object a piece's item handed on, or the object it skipped.
struct Handed {
  std::size_t item;  // the item's index in the piece
  Kind kind;
  bool common;  // a partition named exactly "Common"
};

// The helpers of the item loops, local to each file that includes them: GCC inlines them into
// those loops and lays the loops out better than it does with helpers shared between files
// (some 0.2% fewer instructions a parse).
namespace {

// Where the item after the one at `at` starts when that item is a line none of the four
// objects, no block and no braced list begins: past the line end and the white space after it.
// Else nothing, and the item is left to `config_item`, which takes such a line alike.
//
// A line "}" alone is told from its first two characters and the next one that is not white
// space (no block). Other lines (not within 64 bytes of the end of the text) from the marks of
// their first 32 bytes, and of the 32 after them where the line end or the next item is not
// among the first: the item begins with neither white space nor "{", nor with the first eight
// characters of an object keyword, and its first word (up to the first white space) is
// followed, past white space, by a character other than "{".
[[gnu::always_inline]] inline const char* after_line_item(Input at) noexcept {
  const char* p = at.data();
  if (at.size() >= 2 && p[0] == '}' && (p[1] == '\n' || p[1] == '\r')) {
    Input next = opt_ws(drop(at, 1));
    return next.empty() || next[0] != '{' ? next.data() : nullptr;
  }
#if defined(__SSE2__)
  if (at.size() < 64 || p[0] == '{') return nullptr;
  if (p[0] == 'l' || p[0] == 'a') {
    std::uint64_t first;
    std::memcpy(&first, p, sizeof first);
    if (first == first_eight("ltm virt") || first == first_eight("ltm pool") || first == first_eight("ltm snat") ||
        first == first_eight("auth par"))
      return nullptr;
  }
  Marks m = marks_32(p);
  const std::uint64_t unknown = ~std::uint64_t{0} << 32;
  if ((m.ws & 1) != 0) return nullptr;
  const std::uint64_t after_word = ~(m.ws | unknown) & ~std::uint64_t{0} << std::countr_zero(m.ws | unknown);
  if (after_word == 0 || p[std::countr_zero(after_word)] == '{') return nullptr;
  if (m.ends == 0 || (~m.ws & ~unknown & ~std::uint64_t{0} << std::countr_zero(m.ends)) == 0) {
    const Marks more = marks_32(p + 32);
    m.ws |= more.ws << 32;
    m.ends |= more.ends << 32;
  }
  if (m.ends == 0) return opt_ws(drop(at, 64 + line_length(drop(at, 64)))).data();
  const int line = std::countr_zero(m.ends);
  const std::uint64_t next = ~m.ws & ~std::uint64_t{0} << line;
  if (next != 0) return p + std::countr_zero(next);
  return opt_ws(drop(at, static_cast<std::size_t>(line))).data();
#else
  return nullptr;
#endif
}

// One more of the kind in `counts`.
void count(ConfigCounts& counts, Kind kind) noexcept {
  switch (kind) {
    case Kind::partition: ++counts.partitions; break;
    case Kind::virtual_server: ++counts.virtuals; break;
    case Kind::pool: ++counts.pools; break;
    case Kind::snatpool: ++counts.snat_pools; break;
    case Kind::skipped: ++counts.skipped; break;
  }
}

// Hands each object (and each skipped one) on to `inner`, counts it by kind and notes
// whether a partition named exactly "Common" went by; with a list of what a piece handed,
// it notes there each object's kind, the item it came from and whether it is that partition. The name is
// read before the record goes on, which takes it.
class NotingSink final : public ConfigSink {
 public:
  explicit NotingSink(ConfigSink& inner) : inner_(inner) {}
  NotingSink(ConfigSink& inner, std::vector<Handed>& handed, const std::size_t& item)
      : inner_(inner), handed_(&handed), item_(&item) {}
  const ConfigCounts& counts() const noexcept { return counts_; }
  bool saw_common() const noexcept { return saw_common_; }
  void on_partition(ParsedPartition&& p) override {
    note(Kind::partition, p.name == kCommon);
    inner_.on_partition(std::move(p));
  }
  void on_virtual(ParsedVirtual&& v) override {
    note(Kind::virtual_server, false);
    inner_.on_virtual(std::move(v));
  }
  void on_pool(ParsedPool&& p) override {
    note(Kind::pool, false);
    inner_.on_pool(std::move(p));
  }
  void on_snatpool(ParsedSnatPool&& p) override {
    note(Kind::snatpool, false);
    inner_.on_snatpool(std::move(p));
  }
  void on_skipped(const SkippedObject& skipped) override {
    note(Kind::skipped, false);
    inner_.on_skipped(skipped);
  }

 private:
  [[gnu::always_inline]] void note(Kind kind, bool common) {
    if (handed_) handed_->push_back({*item_, kind, common});
    count(counts_, kind);
    saw_common_ = saw_common_ || common;
  }
  ConfigSink& inner_;
  std::vector<Handed>* handed_ = nullptr;
  const std::size_t* item_ = nullptr;
  ConfigCounts counts_;
  bool saw_common_ = false;
};

}  // namespace

}  // namespace brelmark::items
