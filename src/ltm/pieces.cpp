// The model's side of the parse in pieces: the pieces' shares of the whole lists, their
// sinks, and the join of what they built in text order.
#include "ltm/pieces.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <new>
#include <tuple>
#include <utility>
#include <vector>

#include <brelmark/grammar.hpp>
#include <brelmark/pieces.hpp>
#include <runtime/huge_pages.hpp>
#include <runtime/threads.hpp>

#include "ltm/converting_sink.hpp"

namespace qv::ltm {

namespace {

// A list that grows in blocks of 1 MiB and never moves what it holds: the objects of a piece
// beyond the room it was given stay where they were built until the join moves each of them once.
template <class T>
class BlockList {
 public:
  T& emplace_back() {
    if (blocks_.empty() || blocks_.back().size() == kBlock) blocks_.emplace_back().reserve(kBlock);
    return blocks_.back().emplace_back();
  }
  T& operator[](std::size_t i) noexcept { return blocks_[i / kBlock][i % kBlock]; }

 private:
  static constexpr std::size_t kBlock = std::max<std::size_t>(1, (std::size_t{1} << 20) / sizeof(T));
  std::vector<std::vector<T>> blocks_;
};

// The objects of one kind that one piece's sink is handed, in order. The first `room` of them are
// built where they stay: in the piece's share of the whole list, value-initialised ahead of the
// parse. The piece's share is the count of its objects' first lines, so for a listing whose
// objects all parse it holds them exactly, and the whole list is complete when the parse ends with
// no object moved. Any beyond the room go to a list of their own.
template <class T>
class PieceSlots {
 public:
  void give(T* first, std::size_t room) noexcept {
    first_ = first;
    room_ = room;
  }
  T& emplace_back() { return used_ < room_ ? first_[used_++] : (++used_, overflow_.emplace_back()); }
  template <class U>
  T& emplace_back(U&& value) {
    T& slot = emplace_back();
    slot = std::forward<U>(value);
    return slot;
  }
  T& operator[](std::size_t i) noexcept { return i < room_ ? first_[i] : overflow_[i - room_]; }
  // True when the objects [from, to) lie in the room, the first at `at`.
  bool in_room(std::size_t from, std::size_t to, const T* at) const noexcept {
    return to <= room_ && first_ + from == at;
  }

 private:
  T* first_ = nullptr;
  std::size_t room_ = 0;
  std::size_t used_ = 0;
  BlockList<T> overflow_;
};

// What the sink of one piece fills, a share of each kind's list; on cache lines of its own, as its
// thread writes it.
template <class Kinds>
struct SlotsOf;
template <class... K>
struct SlotsOf<std::tuple<K...>> {
  using type = std::tuple<PieceSlots<typename K::Record>...>;
};
struct alignas(64) PieceLists {
  SlotsOf<LtmKinds>::type slots;
};

// The share of the kind K in a piece's lists.
template <class K>
PieceSlots<typename K::Record>& kind_list(PieceLists& lists) noexcept {
  return std::get<PieceSlots<typename K::Record>>(lists.slots);
}

// Makes the whole list of one kind as long as the pieces' rooms together (in huge pages where it
// spans them), value-initialised, and gives each piece its share, in order.
template <class K>
void give_rooms(LTM& ltm, std::vector<PieceLists>& piece_lists, const std::vector<brelmark::ConfigCounts>& rooms) {
  std::size_t total = 0;
  for (const brelmark::ConfigCounts& room : rooms) total += room[K::kind];
  auto& whole = kind_list<K>(ltm);
  runtime::reserve_preferring_huge_pages(whole, total);
  whole.resize(total);
  std::size_t at = 0;
  for (std::size_t k = 0; k < piece_lists.size(); ++k) {
    kind_list<K>(piece_lists[k]).give(whole.data() + at, rooms[k][K::kind]);
    at += rooms[k][K::kind];
  }
}

// True when the stretches, in order, are the pieces' rooms, in order and filled: the whole list
// is then complete as it stands.
template <class K>
bool built_in_place(LTM& ltm, std::vector<PieceLists>& piece_lists,
                    const std::vector<brelmark::ConfigStretch>& stretches) {
  const auto& whole = kind_list<K>(ltm);
  std::size_t at = 0;
  for (const brelmark::ConfigStretch& s : stretches) {
    const std::size_t from = s.from[K::kind], to = s.to[K::kind];
    if (from == to) continue;
    if (!kind_list<K>(piece_lists[s.sink]).in_room(from, to, whole.data() + at)) return false;
    at += to - from;
  }
  return at == whole.size();
}

// Otherwise the objects move once, in the stretches' order, into `out` (reserved for them).
template <class K>
void join_moving(std::vector<PieceLists>& piece_lists, const std::vector<brelmark::ConfigStretch>& stretches,
                 std::vector<typename K::Record>& out) noexcept {
  for (const brelmark::ConfigStretch& s : stretches) {
    auto& piece = kind_list<K>(piece_lists[s.sink]);
    for (std::size_t i = s.from[K::kind]; i < s.to[K::kind]; ++i) out.push_back(std::move(piece[i]));
  }
}

// How many objects of the kind the stretches hold.
template <class K>
std::size_t objects_in_stretches(const std::vector<brelmark::ConfigStretch>& stretches) noexcept {
  std::size_t n = 0;
  for (const brelmark::ConfigStretch& s : stretches) n += s.to[K::kind] - s.from[K::kind];
  return n;
}

// Keeps the notes of what a parse lost and nothing else: a stretch read again.
class NoteSink final : public brelmark::ObjectSink<NoteSink> {
 public:
  explicit NoteSink(SkippedObjects& notes) : notes_(notes) {}
  template <class Parsed>
  void take(Parsed&&) {}
  void on_skipped(const brelmark::SkippedObject& s) override { notes_.add(s); }

 private:
  SkippedObjects& notes_;
};

// Adds the notes of stretch `s` of `sink` to `all`: their counts, and the first of each kind while
// `all` keeps fewer than it reports. The sink kept the first of each kind of all its notes; where
// some of them lie before the stretch, so that the stretch's own first ones may be among those it
// did not keep, the stretch's items are read again for them.
template <class Sink>
void join_notes(std::string_view text, const brelmark::ConfigStretch& s, const Sink& sink,
                const brelmark::HeaderLines& headers, SkippedObjects& all) {
  const std::size_t from = s.from.skipped, to = s.to.skipped;
  if (from == to) return;
  const LostNotes& notes = sink.notes();
  std::array<std::size_t, SkippedObjects::kWhats> in_stretch{}, kept_in_stretch{};
  for (std::size_t i = from; i < to; ++i) ++in_stretch[notes.kinds[i]];
  const std::vector<brelmark::SkippedObject>& kept = sink.skipped().first;
  for (std::size_t k = 0; k < kept.size(); ++k) {
    if (notes.kept_at[k] >= from && notes.kept_at[k] < to) ++kept_in_stretch[static_cast<std::size_t>(kept[k].what)];
  }
  bool covered = true;
  for (std::size_t w = 0; w < SkippedObjects::kWhats; ++w) {
    covered = covered && kept_in_stretch[w] >= std::min(in_stretch[w], SkippedObjects::kReported);
    all.counts[w] += in_stretch[w];
  }
  if (covered) {
    for (std::size_t k = 0; k < kept.size(); ++k) {
      if (notes.kept_at[k] >= from && notes.kept_at[k] < to) all.keep(kept[k]);
    }
    return;
  }
  SkippedObjects again;
  NoteSink collect(again);
  brelmark::parse_config_stretch(text, s.begin, s.end, collect, headers);
  for (const brelmark::SkippedObject& note : again.first) all.keep(note);
}

}  // namespace

// A large text: its pieces are parsed and converted at the same time, each into its share of the
// whole lists. The shares come from a count of each piece's objects' first lines, taken on the
// pieces' threads too. A kind whose objects did not all land in their shares (an object that
// failed to parse, one that began inside another, the calling thread's own) is joined by moving
// its objects once, in order, into a new list. The objects skipped are joined alike, into
// `skipped` where one is given: each sink keeps the count of its notes, the kind of each, and the
// first few of each kind (join_notes).
LTM parse_in_pieces(std::string_view text, const std::vector<std::size_t>& cuts, SkippedObjects* skipped) {
  const std::size_t piece_count = cuts.size();
  std::vector<brelmark::ConfigCounts> rooms(piece_count + 1);
  std::vector<brelmark::HeaderLines> piece_headers(piece_count);
  std::vector<char> short_of_memory(piece_count, 0);
  runtime::run_at_once(piece_count, [&](std::size_t k) noexcept {
    const std::size_t end = k + 1 < piece_count ? cuts[k + 1] : text.size();
    try {
      rooms[k] = brelmark::config_counts_estimate(text.substr(cuts[k], end - cuts[k]), &piece_headers[k]);
    } catch (const std::bad_alloc&) {
      short_of_memory[k] = 1;
    }
    // The count's "Common" partition, which the calling thread's sink is handed.
      if (rooms[k][brelmark::ObjectKind::partition] != 0) rooms[k][brelmark::ObjectKind::partition] -= 1;
  });
  if (std::find(short_of_memory.begin(), short_of_memory.end(), 1) != short_of_memory.end()) throw std::bad_alloc();
  rooms[piece_count][brelmark::ObjectKind::partition] = 1;
  brelmark::HeaderLines headers;
  std::size_t header_count = 0;
  for (const brelmark::HeaderLines& h : piece_headers) header_count += h.size();
  headers.reserve(header_count);
  for (brelmark::HeaderLines& h : piece_headers) {
    headers.insert(headers.end(), h.begin(), h.end());
    brelmark::HeaderLines().swap(h);
  }
  LTM ltm;
  std::vector<PieceLists> piece_lists(piece_count + 1);
  each_ltm_kind([&](auto kind) { give_rooms<decltype(kind)>(ltm, piece_lists, rooms); });

  std::deque<ConvertingSink<PieceLists>> sinks;  // a deque: a sink, holding its arena, never moves
  std::vector<brelmark::ConfigSink*> sink_of;
  for (PieceLists& lists : piece_lists) sink_of.push_back(&sinks.emplace_back(lists, text.size(), skipped != nullptr, true));
  const std::vector<brelmark::ConfigStretch> stretches = brelmark::parse_config_in_pieces(text, cuts, sink_of, &headers);
  if (skipped) {
    for (const brelmark::ConfigStretch& s : stretches) join_notes(text, s, sinks[s.sink], headers, *skipped);
  }

  each_ltm_kind([&](auto kind) {
    using K = decltype(kind);
    if (built_in_place<K>(ltm, piece_lists, stretches)) return;
    std::vector<typename K::Record> joined;
    joined.reserve(objects_in_stretches<K>(stretches));
    join_moving<K>(piece_lists, stretches, joined);
    kind_list<K>(ltm) = std::move(joined);
  });
  return ltm;
}

}  // namespace qv::ltm
