#pragma once
// What one parser call remembers of its scans (in its ParseContext): where the list walks ended, the
// brace-depth index of long blocks, where lists of named entries end, and the quoted texts
// scanned far. A scan restarted from nearby places stops where it meets ground already
// covered, so that the whole call stays linear in the size of the text.
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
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
struct RecordedWalk {
  const char* last;  // the place where the walk ended
  WalkEnd end;
};

// Counts brace depth from `i` up to `until` (the end of a quoted text or a comment line it enters
// may take it past `until`): true when the depth comes to zero, at the "}" at `i`. Braces within a
// quoted text do not count, nor those of a comment line after a line end it counts
// (past_comment_line), which opens no quoted text either; the text's first character begins a
// word.
inline constexpr CharSet kBraceCountStops{"{}\"\r\n"};
inline bool count_braces(ParseContext& cx, Input text, std::size_t& i, std::size_t until, std::int64_t& depth) {
  while (i < until) {
    i += span_outside(Input(text.data() + i, until - i), kBraceCountStops);
    if (i == until) break;
    const char c = text[i];
    if (c == '"') {
      if (!opens_quote(text, i)) {
        // a quote within a word
      } else if (auto q = quote_close(cx, drop(text, i))) {
        i += *q + 1;
        continue;
      }
    } else if (c == '{') {
      ++depth;
    } else if (c == '}') {
      if (--depth == 0) return true;
    } else if (c == '\n' || c == '\r') {
      if (const std::size_t next = past_comment_line(text, i + 1); next != i + 1) [[unlikely]] {
        i = next;
        continue;
      }
    }
    ++i;
  }
  return false;
}

// Depth of braces over a whole text, in chunks summed in a tree, for the unknown-block
// scan: from any place it finds the brace that brings a depth back to zero in
// logarithmic time. Each chunk, and each node, is counted for each state a count can enter it
// in (outside a quoted text, within one that opened before it, or within a comment line that
// began before it), with the state it leaves in: a query follows the quoted texts and comment
// lines of its own count from where it starts, whatever the text before holds (a quote in a
// skipped rule does not turn the rest of the listing inside out). The index counts as
// count_braces does: a comment line counts no brace and opens no quoted text.
//
// The tree is counted as queries need it: a query counts the chunks from where it starts to the
// brace it finds, and sums each node it passed whole, so the index costs what the long blocks
// span, not the whole text, and a later query passes counted ground in logarithmic time. The
// room for the whole tree is taken at once; its pages are touched only where a node is counted.
// Threads of one call query one index together: a node is published once counted (its flag
// says so), and a thread that meets a node another is still writing counts its own copy.
class BraceDepthIndex {
 public:
  explicit BraceDepthIndex(Input text)
      : text_(text),
        chunks_((text.size() + kChunk - 1) / kChunk),
        leaves_(std::bit_ceil(std::max<std::size_t>(chunks_, 1))),
        nodes_(std::make_unique_for_overwrite<Summary[]>(2 * leaves_)),
        published_(std::make_unique<std::uint8_t[]>(2 * leaves_)) {}

  // The offset of the first "}" at or after `from` (outside a quoted text) where `depth` (at
  // least 1 at `from`) comes to zero, or nothing. The count starts at `from` outside a quoted
  // text and a comment line, as the scan that asks does: a quoted text opened before `from` (by
  // text the asking scan never read) changes nothing. The quoted texts the count passes are
  // scanned under `cx`, the asking thread's context.
  std::optional<std::size_t> close(ParseContext& cx, std::size_t from, std::int64_t depth) {
    std::size_t i = from;
    // Up to the start of a chunk: one that a quoted text or comment line ends within is read here
    // too. The count passes those whole, so it reaches the chunk outside them.
    while (i < text_.size() && (i == from || i % kChunk != 0)) {
      if (count_braces(cx, text_, i, std::min(text_.size(), (i / kChunk + 1) * kChunk), depth)) return i;
    }
    if (i >= text_.size()) return std::nullopt;
    Walk walk{i / kChunk, depth, kOutside, 0};
    const std::size_t found = descend(cx, 1, 0, leaves_, walk);
    if (found == kNone) return std::nullopt;
    i = found * kChunk + walk.resume;
    if (count_braces(cx, text_, i, text_.size(), walk.depth)) return i;
    return std::nullopt;  // not reached: the chunk's low point brings the depth to zero
  }

 private:
  // 256 bytes a chunk: the index takes under a half of the size of the text it spans (a query
  // scans at most two chunks plainly).
  static constexpr std::size_t kChunk = 256;
  static constexpr std::size_t kBlock = 64;
  static constexpr std::size_t kNone = ~std::size_t{0};
  static constexpr std::int64_t kNever = INT64_MAX / 4;  // low point of an empty chunk
  // The states a count enters a chunk in: outside a quoted text and a comment line, within a
  // quoted text that opened before, or within a comment line that began before.
  static constexpr std::uint8_t kOutside = 0, kInside = 1, kComment = 2;
  static constexpr std::size_t kStates = 3;
  // A node's flag: not counted yet, being written by one thread, published.
  static constexpr std::uint8_t kBlank = 0, kWriting = 1, kPublished = 2;

  // A chunk or node, for each state a count enters it in: its sum, its low point, the state it
  // leaves in (two bits each in `exits`), and (chunks only) where its count starts from the
  // chunk's start: past a quoted text or comment line that runs into it.
  struct Summary {
    std::int64_t sum[kStates];
    std::int64_t low[kStates];
    std::uint16_t resume[kStates];
    std::uint8_t exits;

    std::uint8_t exit(std::uint8_t q) const noexcept { return exits >> (2 * q) & 3; }
    void set_exit(std::uint8_t q, std::uint8_t state) noexcept {
      exits = static_cast<std::uint8_t>((exits & ~(3 << (2 * q))) | state << (2 * q));
    }
    bool may_exit_in(std::uint8_t state) const noexcept {
      return exit(kOutside) == state || exit(kInside) == state || exit(kComment) == state;
    }
    void copy_state(std::uint8_t to, std::uint8_t from) noexcept {
      sum[to] = sum[from];
      low[to] = low[from];
      resume[to] = resume[from];
      set_exit(to, exit(from));
    }
  };

  // A query on its way: the first chunk it counts, the depth and the state at the start of the
  // next chunk it passes, and where the count starts in the chunk it finds.
  struct Walk {
    std::size_t from;
    std::int64_t depth;
    std::uint8_t state;
    std::size_t resume;
  };

  static std::int64_t step(char c) noexcept { return c == '{' ? 1 : c == '}' ? -1 : 0; }

  std::atomic_ref<std::uint8_t> flag(std::size_t n) const noexcept { return std::atomic_ref(published_[n]); }

  // Node `n`'s summary where it is published, else null.
  const Summary* published(std::size_t n) const noexcept {
    return flag(n).load(std::memory_order_acquire) == kPublished ? &nodes_[n] : nullptr;
  }

  // Publishes `s` as node `n`'s summary unless another thread has begun to.
  void publish(std::size_t n, const Summary& s) noexcept {
    std::uint8_t blank = kBlank;
    if (!flag(n).compare_exchange_strong(blank, kWriting, std::memory_order_relaxed)) return;
    nodes_[n] = s;
    flag(n).store(kPublished, std::memory_order_release);
  }

  // A node that counts nothing and leaves the state as it found it: past the text's last chunk.
  static constexpr Summary kIdentity{
      {0, 0, 0}, {kNever, kNever, kNever}, {0, 0, 0}, kOutside | kInside << 2 | kComment << 4};

  // The first chunk at or after `walk.from` in node `n` (chunks [lo, hi)) where the depth
  // reaches zero; the walk's depth and state are advanced past every chunk passed over. Chunks
  // are counted where they are not yet, and a node passed whole is summed from its children.
  std::size_t descend(ParseContext& cx, std::size_t n, std::size_t lo, std::size_t hi, Walk& walk) {
    if (hi <= walk.from || lo >= chunks_) return kNone;
    if (lo >= walk.from) {
      const Summary* s = published(n);
      Summary counted;
      if (!s && hi - lo == 1) s = &(counted = count_leaf(cx, lo));
      if (s) {
        const std::uint8_t q = walk.state;
        if (walk.depth + s->low[q] > 0) {
          walk.depth += s->sum[q];
          walk.state = s->exit(q);
          return kNone;
        }
        if (hi - lo == 1) {
          walk.resume = s->resume[q];
          return lo;
        }
      }
    }
    const std::size_t mid = lo + (hi - lo) / 2;
    if (const std::size_t left = descend(cx, 2 * n, lo, mid, walk); left != kNone) return left;
    const std::size_t right = descend(cx, 2 * n + 1, mid, hi, walk);
    if (right == kNone) sum_node(n, mid);
    return right;
  }

  // Publishes inner node `n` (its right child begins at chunk `mid`) from its children, where
  // both are published: for each state the count enters the first in, the second is entered in
  // the state the first leaves.
  void sum_node(std::size_t n, std::size_t mid) noexcept {
    if (published(n)) return;
    const Summary* a = published(2 * n);
    const Summary* b = mid >= chunks_ ? &kIdentity : published(2 * n + 1);
    if (!a || !b) return;
    Summary s{};
    for (std::uint8_t q = 0; q < kStates; ++q) {
      const std::uint8_t middle = a->exit(q);
      s.sum[q] = a->sum[q] + b->sum[middle];
      s.low[q] = std::min(a->low[q], a->sum[q] + b->low[middle]);
      s.set_exit(q, b->exit(middle));
    }
    publish(n, s);
  }

  // Counts chunk `c` for each state, and publishes it. A chunk is entered within a quoted text
  // or comment line only where the chunk before can leave in one: where it cannot (most chunks:
  // quoted texts seldom run past one, comment lines are few), the chunk's count for that state is
  // never read, and a copy of the count from outside stands in for it.
  Summary count_leaf(ParseContext& cx, std::size_t c) {
    const std::size_t begin = c * kChunk, e = std::min(text_.size(), begin + kChunk);
    Summary s;
    s.exits = 0;
    count_chunk(cx, c, begin, kOutside, s);
    const Summary* before = c == 0 ? nullptr : published(leaves_ + c - 1);
    for (std::uint8_t q : {kInside, kComment}) {
      if (c == 0 || (before && !before->may_exit_in(q))) {
        s.copy_state(q, kOutside);
        continue;
      }
      // Where the count starts: past the quote that closes the quoted text, or at the line end
      // that ends the comment line; kNone where the chunk holds neither.
      std::size_t from = kNone;
      if (q == kInside) {
        if (const std::size_t quote = first_closing_quote(c); quote != kNone) from = quote + 1;
      } else if (const std::size_t end = begin + line_length(text_.substr(begin, e - begin)); end < e) {
        from = end;
      }
      if (from != kNone) {
        count_chunk(cx, c, from, q, s);
      } else {
        s.sum[q] = 0;
        s.low[q] = kNever;
        s.set_exit(q, q);
        s.resume[q] = static_cast<std::uint16_t>(e - begin);
      }
    }
    publish(leaves_ + c, s);
    return s;
  }

  // The first quote in chunk `c` that no backslash escapes, where a quoted text that runs into the
  // chunk closes, or the line end before a line that begins an object, where it ends unclosed; else
  // kNone. Within a quoted text a backslash escapes the character after it, so a quote is escaped
  // where an odd run of backslashes stands before it (the run begins after a character other than a
  // backslash, the opening quote at the earliest).
  std::size_t first_closing_quote(std::size_t c) const noexcept {
    const std::size_t begin = c * kChunk, e = std::min(text_.size(), begin + kChunk);
    std::size_t quote_at = kNone;
    for (std::size_t i = begin; i < e; ++i) {
      const void* quote = std::memchr(text_.data() + i, '"', e - i);
      if (!quote) break;
      i = static_cast<std::size_t>(static_cast<const char*>(quote) - text_.data());
      std::size_t run = 0;
      while (run < i && text_[i - run - 1] == '\\') ++run;
      if (run % 2 == 0) {
        quote_at = i;
        break;
      }
    }
    const char* line_end = object_line_end(text_.data() + begin, text_.data() + (quote_at == kNone ? e : quote_at),
                                            text_.data() + text_.size());
    return line_end ? static_cast<std::size_t>(line_end - text_.data()) : quote_at;
  }

  // Counts chunk `c` for state `q` from `at` (its start, or past the quoted text or comment line
  // that runs into it) into `s`: its sum, its low point, where its count starts, and the state it
  // leaves in (within a quoted text or comment line where one runs on into the next chunk).
  void count_chunk(ParseContext& cx, std::size_t c, std::size_t at, std::uint8_t q, Summary& s) const {
    std::int64_t d = 0, low = kNever;
    const std::size_t begin = c * kChunk, e = std::min(text_.size(), begin + kChunk);
    std::size_t i = at;
    std::uint8_t passed = kOutside;  // what the count last passed whole: a quoted text or comment line
#if defined(__SSE2__)
    if (e - begin == kChunk) {
      while (i < e) i = count_block(cx, text_, i - (i - begin) % kBlock, i, at, d, low, passed);
      // The marks see a comment line by its "#": one whose line end the count passed, with only
      // blanks after it up to the chunk's end, has it in the next chunk.
      if (i == e && e < text_.size() && at_line_start(text_, at, e)) {
        if (const std::size_t next = past_comment_line(text_, e); next != e) {
          i = next;
          passed = kComment;
        }
      }
    }
#endif
    while (i < e) {
      const char ch = text_[i];
      if (ch == '"' && opens_quote(text_, i)) {
        if (auto qc = quote_close(cx, drop(text_, i))) {
          i += *qc + 1;
          passed = kInside;
          continue;
        }
      } else if (ch == '\n' || ch == '\r') {
        if (const std::size_t next = past_comment_line(text_, i + 1); next != i + 1) {
          i = next;
          passed = kComment;
          continue;
        }
      }
      d += step(ch);
      low = std::min(low, d);
      ++i;
    }
    s.sum[q] = d;
    s.low[q] = low;
    s.resume[q] = static_cast<std::uint16_t>(at - begin);
    s.set_exit(q, i > e ? passed : kOutside);  // only a text passed whole runs on past the chunk
  }

  // Whether only blanks stand between `at` and a line end that a count from `start` passes (at
  // or after `start`): a "#" there begins a comment line, as past_comment_line finds it.
  static bool at_line_start(Input text, std::size_t start, std::size_t at) noexcept {
    std::size_t k = at;
    while (k > start && is_blank(text[k - 1])) --k;
    return k > start && (text[k - 1] == '\n' || text[k - 1] == '\r');
  }

  // Counts the 64 bytes at `begin` of a whole chunk from `i` by their marks, several times as
  // fast as byte by byte, for a count that started at `start`: adds to the depth and lowers the
  // low point. Returns where the count goes on: the end of those bytes, or past it where a quoted
  // text or comment line runs on (`passed` then says which).
  static std::size_t count_block(ParseContext& cx, Input text, std::size_t begin, std::size_t i, std::size_t start,
                                 std::int64_t& depth, std::int64_t& low, std::uint8_t& passed) {
    std::uint64_t opens = 0, closes = 0, quotes = 0, hashes = 0;
    for (int k = 0; k < 4; ++k) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + begin + 16 * k));
      const auto mask = [&v](char c) {
        return std::uint64_t{static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(c))))};
      };
      opens |= mask('{') << (16 * k);
      closes |= mask('}') << (16 * k);
      quotes |= mask('"') << (16 * k);
      hashes |= mask('#') << (16 * k);
    }
    const std::uint64_t braces = opens | closes;
    std::uint64_t todo = ~std::uint64_t{0} << (i - begin);  // the bytes still to count
    for (;;) {
      // The bytes up to the first comment line, or to the first quote before it that opens a
      // quoted text that closes, and where the count goes on after that line or text.
      std::uint64_t run = todo;
      std::size_t after = kNone;
      for (std::uint64_t h = hashes & todo; h != 0; h &= h - 1) {
        const std::size_t at = begin + static_cast<std::size_t>(std::countr_zero(h));
        if (!at_line_start(text, start, at)) continue;
        run = todo & ((std::uint64_t{1} << (at - begin)) - 1);
        after = at + line_length(drop(text, at));
        passed = kComment;
        break;
      }
      for (std::uint64_t q = quotes & run; q != 0; q &= q - 1) {
        const std::size_t at = begin + static_cast<std::size_t>(std::countr_zero(q));
        if (!opens_quote(text, at)) continue;
        if (auto close = quote_close(cx, drop(text, at))) {
          run = todo & ((std::uint64_t{1} << (at - begin)) - 1);
          after = at + *close + 1;
          passed = kInside;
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

  Input text_;
  std::size_t chunks_, leaves_;
  std::unique_ptr<Summary[]> nodes_;
  std::unique_ptr<std::uint8_t[]> published_;  // each node's flag, read and written atomically
};

// The brace-depth index of one text, made the first time a scan asks for it. The threads of one
// parse in pieces share one (each thread's ParseContext is made with it), so that the call holds
// one index and counts each chunk of it about once.
class SharedDepthIndex {
 public:
  explicit SharedDepthIndex(Input text) : text_(text) {}
  Input text() const noexcept { return text_; }

  BraceDepthIndex& get() {
    if (BraceDepthIndex* made = made_.load(std::memory_order_acquire)) return *made;
    return make();
  }

 private:
  BraceDepthIndex& make();

  Input text_;
  std::atomic<BraceDepthIndex*> made_{nullptr};
  std::mutex lock_;  // over making index_
  std::unique_ptr<BraceDepthIndex> index_;
};

// What one parser call remembers of its scans; its brace-depth index its own, or `shared`.
class ScanMemo {
 public:
  explicit ScanMemo(Input text, SharedDepthIndex* shared = nullptr)
      : text_(text), own_index_(text), depth_(shared ? shared : &own_index_) {}

  std::map<const char*, RecordedWalk>& stretches(WalkKind kind) { return stretches_[static_cast<std::size_t>(kind)]; }

  BraceDepthIndex& depth_index() { return depth_->get(); }
  const char* begin() const noexcept { return text_.data(); }

  // For lists of named entries: from the start of an entry, where its list ends.
  std::unordered_map<const char*, const char*>& entry_list_ends() { return entry_list_ends_; }

  // The quoted texts scanned far, from their opening quote to their closing one (null: to the
  // end of the text, unclosed).
  std::map<const char*, const char*>& long_quotes() { return long_quotes_; }

 private:
  std::map<const char*, const char*> long_quotes_;
  Input text_;
  std::array<std::map<const char*, RecordedWalk>, kWalkKinds> stretches_;
  std::unordered_map<const char*, const char*> entry_list_ends_;
  SharedDepthIndex own_index_;
  SharedDepthIndex* depth_;
};

// The meeting points one walk passes, checked against the recorded walks. Walks that
// stay short (most lists and blocks of real listings) cost little to repeat: a walk
// checks from its third meeting point on (or the first some way after its start) and
// records only when it went long, so the memory holds the long walks alone.
class MeetingPoints {
 public:
  MeetingPoints(ParseContext& cx, WalkKind kind, Input in) : cx_(cx), kind_(kind), in_(in) {}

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
      (*map_)[first_] = RecordedWalk{end.at, end};
    return end;
  }

 private:
  using Map = std::map<const char*, RecordedWalk>;
  static constexpr std::size_t kCheckFromLine = 3;
  static constexpr std::size_t kRecordFromLine = 16;
  static constexpr std::size_t kFar = 1024;

  // meet() from the first meeting point that is checked on: the walks of short lists
  // pass their few meeting points without it.
  [[gnu::noinline]] std::optional<WalkEnd> check(const char* c) {
    if (!first_) {
      ScanMemo* memo = cx_.memo_for(in_);
      if (!memo) {
        known_ = true;  // no memory for this text: a plain walk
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

  ParseContext& cx_;
  WalkKind kind_;
  Input in_;
  Map* map_ = nullptr;
  Map::iterator next_;
  const char* first_ = nullptr;
  std::size_t passed_ = 0;  // meeting points passed
  bool known_ = false;
};

}  // namespace brelmark::lex
