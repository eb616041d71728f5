#pragma once
// What one parser call remembers of its scans (a ScanScope): where the list walks ended, the
// brace-depth index of long blocks, where lists of named blocks end, and the quoted texts
// scanned far. A scan restarted from nearby places stops where it meets ground already
// covered, so that the whole call stays linear in the size of the text.
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "lexer.hpp"

namespace brelmark::lex {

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
// logarithmic time. Each chunk, and each node, is counted for both states a count can enter it
// in (outside a quoted text, or within one that opened before it), with the state it leaves in:
// a query follows the quoted texts of its own count from where it starts, whatever the text
// before holds (a quote in a skipped rule does not turn the rest of the listing inside out).
// Built once per call, the first time a scan runs long, by every thread that asks for it
// meanwhile (SharedDepthIndex): the chunks are counted in slices, each on its own, and the tree
// above the slices is summed last.
class BraceDepthIndex {
 public:
  // Takes the room for the index of `text`; the slices are still to count.
  explicit BraceDepthIndex(Input text)
      : text_(text),
        chunks_((text.size() + kChunk - 1) / kChunk),
        leaves_(std::bit_ceil(std::max<std::size_t>(chunks_, 1))),
        span_(std::min(kSliceChunks, leaves_)),
        slices_((chunks_ + span_ - 1) / span_) {
    for (std::size_t q = 0; q < kStates; ++q) {
      sum_[q] = std::make_unique_for_overwrite<std::int64_t[]>(2 * leaves_);
      low_[q] = std::make_unique_for_overwrite<std::int64_t[]>(2 * leaves_);
      exit_[q] = std::make_unique_for_overwrite<std::uint8_t[]>(2 * leaves_);
      resume_[q] = std::make_unique_for_overwrite<std::size_t[]>(chunks_);
    }
  }

  std::size_t slices() const noexcept { return slices_; }

  // Counts the chunks of slice `s`, each for both of the states a count can enter it in, and sums
  // its part of the tree. Slices may be counted at the same time, on any threads; mend() follows
  // once all are.
  //
  // A chunk is entered within a quoted text only where the chunk before can leave in one: where it
  // cannot (most chunks: quoted texts seldom run past one), the chunk's count for that state is
  // never read, and a copy of the other stands in for it.
  void count_slice(std::size_t s) {
    const std::size_t first = s * span_, last = std::min(chunks_, first + span_);
    for (std::size_t c = first; c < last; ++c) {
      const std::size_t begin = c * kChunk, e = std::min(text_.size(), begin + kChunk), l = leaves_ + c;
      leaf(kOutside, c, count_chunk(c, begin, kOutside) > e);
      if (c != first && exit_[kOutside][l - 1] == kOutside && exit_[kInside][l - 1] == kOutside) {
        sum_[kInside][l] = sum_[kOutside][l];
        low_[kInside][l] = low_[kOutside][l];
        exit_[kInside][l] = exit_[kOutside][l];
        resume_[kInside][c] = resume_[kOutside][c];
      } else if (const std::size_t q = first_closing_quote(c); q != kNone) {
        leaf(kInside, c, count_chunk(c, q + 1, kInside) > e);
      } else {
        sum_[kInside][l] = 0;
        low_[kInside][l] = kNever;
        exit_[kInside][l] = kInside;
        resume_[kInside][c] = e;
      }
    }
    for (std::size_t c = last; c < first + span_; ++c) identity(leaves_ + c);
    sum_slice(s);
  }

  // Sums the tree above the slices. The nodes below a slice's that holds no chunk are never read.
  void mend() {
    const std::size_t top = leaves_ / span_;  // the node of slice 0
    for (std::size_t n = top + slices_; n < 2 * top; ++n) identity(n);
    for (std::size_t n = top - 1; n >= 1; --n) join(n);
  }

  // The offset of the first "}" at or after `from` (outside a quoted text) where `depth` (at
  // least 1 at `from`) comes to zero, or nothing. The count starts at `from` outside a quoted
  // text, as the scan that asks does: a quoted text opened before `from` (by text the asking
  // scan never read) changes nothing.
  std::optional<std::size_t> close(std::size_t from, std::int64_t depth) const {
    std::size_t i = from;
    // Up to the start of a chunk: one that a quoted text ends within is read here too. The count
    // passes quoted texts whole, so it reaches the chunk outside one.
    while (i < text_.size() && (i == from || i % kChunk != 0)) {
      if (count_braces(text_, i, std::min(text_.size(), (i / kChunk + 1) * kChunk), depth)) return i;
    }
    if (i >= text_.size()) return std::nullopt;
    std::uint8_t state = kOutside;
    std::size_t found = descend(1, 0, leaves_, i / kChunk, depth, state);
    if (found == kNone) return std::nullopt;
    i = resume_[state][found];
    if (count_braces(text_, i, text_.size(), depth)) return i;
    return std::nullopt;  // not reached: the chunk's low point brings the depth to zero
  }

 private:
  // 256 bytes a chunk: the index takes under a half of the text's size (a query scans at most
  // two chunks plainly).
  static constexpr std::size_t kChunk = 256;
  static constexpr std::size_t kBlock = 64;
  // 64 KiB a slice (all the text where it is shorter): a few hundred slices for the texts read in
  // pieces, each long enough that taking it costs nothing beside counting it. A power of two, so
  // that a slice's leaves are those of one node.
  static constexpr std::size_t kSliceChunks = 256;
  static constexpr std::size_t kNone = ~std::size_t{0};
  static constexpr std::int64_t kNever = INT64_MAX / 4;  // low point of an empty chunk
  // The states a count enters a chunk in: outside a quoted text, or within one that opened before.
  static constexpr std::uint8_t kOutside = 0, kInside = 1;
  static constexpr std::size_t kStates = 2;

  static std::int64_t step(char c) noexcept { return c == '{' ? 1 : c == '}' ? -1 : 0; }

  // Node `n` from its two children: for each state the count enters the first in, the second is
  // entered in the state the first leaves.
  void join(std::size_t n) noexcept {
    for (std::uint8_t q = 0; q < kStates; ++q) {
      const std::uint8_t middle = exit_[q][2 * n];
      sum_[q][n] = sum_[q][2 * n] + sum_[middle][2 * n + 1];
      low_[q][n] = std::min(low_[q][2 * n], sum_[q][2 * n] + low_[middle][2 * n + 1]);
      exit_[q][n] = exit_[middle][2 * n + 1];
    }
  }

  // A node that counts nothing and leaves the state as it found it.
  void identity(std::size_t n) noexcept {
    for (std::uint8_t q = 0; q < kStates; ++q) {
      sum_[q][n] = 0;
      low_[q][n] = kNever;
      exit_[q][n] = q;
    }
  }

  // The leaf of chunk `c` for the state `q`, once count_chunk has counted it; `quoted` tells that
  // a quoted text runs on into the next chunk.
  void leaf(std::uint8_t q, std::size_t c, bool quoted) noexcept { exit_[q][leaves_ + c] = quoted ? kInside : kOutside; }

  // The nodes from slice `s`'s leaves up to its own node.
  void sum_slice(std::size_t s) noexcept {
    for (std::size_t first = leaves_ + s * span_, count = span_; count > 1;) {
      first /= 2;
      count /= 2;
      for (std::size_t n = first; n < first + count; ++n) join(n);
    }
  }

  // The first quote in chunk `c` that no backslash escapes, where a quoted text that runs into the
  // chunk closes, or kNone. Within a quoted text a backslash escapes the character after it, so a
  // quote is escaped where an odd run of backslashes stands before it (the run begins after a
  // character other than a backslash, the opening quote at the earliest).
  std::size_t first_closing_quote(std::size_t c) const noexcept {
    const std::size_t begin = c * kChunk, e = std::min(text_.size(), begin + kChunk);
    for (std::size_t i = begin; i < e; ++i) {
      const void* quote = std::memchr(text_.data() + i, '"', e - i);
      if (!quote) return kNone;
      i = static_cast<std::size_t>(static_cast<const char*>(quote) - text_.data());
      std::size_t run = 0;
      while (run < i && text_[i - run - 1] == '\\') ++run;
      if (run % 2 == 0) return i;
    }
    return kNone;
  }

  // Counts chunk `c` for state `q` from `at` (its start, or past the quoted text that runs into
  // it): its sum, its low point and where its count starts. Returns where the next chunk's count
  // starts: past its start where a quoted text runs on into it.
  std::size_t count_chunk(std::size_t c, std::size_t at, std::uint8_t q) {
    std::int64_t d = 0, low = kNever;
    const std::size_t e = std::min(text_.size(), (c + 1) * kChunk);
    std::size_t i = resume_[q][c] = at;
    std::size_t quoted_until = at;  // the end of a quoted text that runs into the next chunk
#if defined(__SSE2__)
    if (e - c * kChunk == kChunk) {
      while (i < e) i = count_block(text_, i - (i - c * kChunk) % kBlock, i, d, low);
      quoted_until = i;
    }
#endif
    while (i < e) {
      if (text_[i] == '"' && (i == 0 || quote_may_open_after(text_[i - 1]))) {
        if (auto qc = quote_close(drop(text_, i))) {
          i += *qc + 1;
          quoted_until = i;
          continue;
        }
      }
      d += step(text_[i]);
      low = std::min(low, d);
      ++i;
    }
    sum_[q][leaves_ + c] = d;
    low_[q][leaves_ + c] = low;
    return std::max(e, quoted_until);
  }

  // Counts the 64 bytes at `begin` of a whole chunk from `i` by their marks, several times as
  // fast as byte by byte: adds to the depth and lowers the low point. Returns where the count
  // goes on: the end of those bytes, or past it where a quoted text runs on.
  static std::size_t count_block(Input text, std::size_t begin, std::size_t i, std::int64_t& depth,
                                 std::int64_t& low) {
    std::uint64_t opens = 0, closes = 0, quotes = 0;
    for (int k = 0; k < 4; ++k) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + begin + 16 * k));
      const auto mask = [&v](char c) {
        return std::uint64_t{static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(c))))};
      };
      opens |= mask('{') << (16 * k);
      closes |= mask('}') << (16 * k);
      quotes |= mask('"') << (16 * k);
    }
    const std::uint64_t braces = opens | closes;
    std::uint64_t todo = ~std::uint64_t{0} << (i - begin);  // the bytes still to count
    for (;;) {
      // The bytes up to the first quote that opens a quoted text that closes, and where the count
      // goes on after that text.
      std::uint64_t run = todo;
      std::size_t after = kNone;
      for (std::uint64_t q = quotes & todo; q != 0; q &= q - 1) {
        const std::size_t at = begin + static_cast<std::size_t>(std::countr_zero(q));
        if (at != 0 && !quote_may_open_after(text[at - 1])) continue;
        if (auto close = quote_close(drop(text, at))) {
          run = todo & ((std::uint64_t{1} << (at - begin)) - 1);
          after = at + *close + 1;
          break;
        }
      }
      // Between braces the depth stands still: the low point is among the depths after each
      // brace, and the depth before the run where it begins with no brace.
      if (run != 0 && (braces & run & (~run + 1)) == 0) low = std::min(low, depth);
      for (std::uint64_t b = braces & run; b != 0; b &= b - 1) {
        depth += (opens >> std::countr_zero(b) & 1) != 0 ? 1 : -1;
        low = std::min(low, depth);
      }
      if (after == kNone) return begin + kBlock;
      if (after >= begin + kBlock) return after;
      todo = ~std::uint64_t{0} << (after - begin);
    }
  }

  // The first chunk at or after `from` in node `n` (chunks [lo, hi)) where the depth
  // reaches zero; `depth` and `state` are the depth and the state at the start of the node's
  // first chunk at or after `from`, advanced past every chunk passed over.
  std::size_t descend(std::size_t n, std::size_t lo, std::size_t hi, std::size_t from, std::int64_t& depth,
                      std::uint8_t& state) const {
    if (hi <= from) return kNone;
    if (lo >= from && depth + low_[state][n] > 0) {
      depth += sum_[state][n];
      state = exit_[state][n];
      return kNone;
    }
    if (hi - lo == 1) return lo;
    std::size_t mid = lo + (hi - lo) / 2;
    std::size_t left = descend(2 * n, lo, mid, from, depth, state);
    return left != kNone ? left : descend(2 * n + 1, mid, hi, from, depth, state);
  }

  Input text_;
  std::size_t chunks_, leaves_;
  std::size_t span_, slices_;  // the chunks of a slice; the slices
  // For each state a count enters a node in: its sum, low point and the state it leaves in.
  std::array<std::unique_ptr<std::int64_t[]>, kStates> sum_, low_;
  std::array<std::unique_ptr<std::uint8_t[]>, kStates> exit_;
  // For each state: where each chunk's count starts (past a quoted text running into it).
  std::array<std::unique_ptr<std::size_t[]>, kStates> resume_;
};

// The brace-depth index of one text, built the first time a scan asks for it. The threads of one
// parse in pieces share one (ShareDepthIndex): each that asks while it is built counts slices of
// it until none is left, and the last to finish one sums the tree above them (mend), so that the
// call holds one index, not one a thread, and builds it once, and no thread waits for more than
// the slices still being counted and that sum.
class SharedDepthIndex {
 public:
  explicit SharedDepthIndex(Input text) : text_(text) {}
  Input text() const noexcept { return text_; }

  const BraceDepthIndex& get() {
    if (const BraceDepthIndex* built = built_.load(std::memory_order_acquire)) return *built;
    return build();
  }

 private:
  const BraceDepthIndex& build();
  void fail() noexcept;

  Input text_;
  std::atomic<const BraceDepthIndex*> built_{nullptr};
  std::atomic<std::size_t> next_slice_{0};
  std::mutex lock_;  // over what follows
  std::condition_variable ready_;
  std::unique_ptr<BraceDepthIndex> index_;
  std::size_t counted_ = 0;  // slices counted
  bool mending_ = false;
  bool failed_ = false;  // a slice or the mending ran out of memory: the index is never built
};

// While it lives, the scan memories this thread makes for `shared`'s text take their brace-depth
// index from it. Each thread of a parse in pieces opens one before its ScanScope.
class ShareDepthIndex {
 public:
  explicit ShareDepthIndex(SharedDepthIndex& shared) noexcept;
  ~ShareDepthIndex();
  ShareDepthIndex(const ShareDepthIndex&) = delete;
  ShareDepthIndex& operator=(const ShareDepthIndex&) = delete;

 private:
  SharedDepthIndex* outer_;
};

// What one parser call remembers of its scans; its brace-depth index its own, or `shared`.
class ScanMemo {
 public:
  explicit ScanMemo(Input text, SharedDepthIndex* shared = nullptr)
      : text_(text), own_index_(text), depth_(shared ? shared : &own_index_) {}

  std::map<const char*, Stretch>& stretches(WalkKind kind) { return stretches_[static_cast<std::size_t>(kind)]; }

  const BraceDepthIndex& depth_index() { return depth_->get(); }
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
  SharedDepthIndex own_index_;
  SharedDepthIndex* depth_;
};

// The memory for a scan of `in`, or nothing when no scope holds that text; made on first use.
ScanMemo* memo_for(Input in);

// The meeting points one walk passes, checked against the recorded walks. Walks that
// stay short (most lists and blocks of real listings) cost little to repeat: a walk
// checks from its third meeting point on (or the first some way after its start) and
// records only when it went long, so the memory holds the long walks alone.
class MeetingPoints {
 public:
  MeetingPoints(WalkKind kind, Input in) : kind_(kind), in_(in) {}

  // Called at the first line end `c` of each run of white space the walk passes: the
  // recorded end when a recorded walk met it too.
  [[gnu::always_inline]] std::optional<WalkEnd> meet(const char* c) {
    if (known_) return std::nullopt;
    ++passed_;
    if (!first_ && passed_ < kCheckFromLine && !far(c)) return std::nullopt;
    return check(c);
  }

  // A walk that must go on to collect its elements keeps walking after a meeting
  // point whose walk closed; it ends there again and records nothing.
  void keep_walking() noexcept { known_ = true; }

  // The walk ended at `end` without meeting a recorded one.
  [[gnu::always_inline]] WalkEnd record(WalkEnd end) {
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

}  // namespace brelmark::lex
