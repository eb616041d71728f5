// The model's side of the parse in pieces: the pieces' shares of the whole lists, their
// sinks, and the join of what they built in text order.
#include "ltm/pieces.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <type_traits>
#include <memory>
#include <new>
#include <tuple>
#include <utility>
#include <vector>

#include <brelmark/grammar.hpp>
#include <brelmark/pieces.hpp>
#include <runtime/huge_pages.hpp>
#include <runtime/spare_room.hpp>
#include <runtime/threads.hpp>

#include "ltm/converting_sink.hpp"

namespace qv::ltm {

namespace {

// A list that grows in blocks of 1 MiB and never moves what it holds: the objects of a piece
// beyond the room it was given stay where they were built until the join moves each of them once.
template <class T>
class BlockList {
 public:
  template <class... Args>
  T& emplace_back(Args&&... args) {
    if (blocks_.empty() || blocks_.back().size() == kBlock) blocks_.emplace_back().reserve(kBlock);
    return blocks_.back().emplace_back(std::forward<Args>(args)...);
  }
  T& operator[](std::size_t i) noexcept { return blocks_[i / kBlock][i % kBlock]; }

 private:
  static constexpr std::size_t kBlock = std::max<std::size_t>(1, (std::size_t{1} << 20) / sizeof(T));
  std::vector<std::vector<T>> blocks_;
};

// The objects of one kind that one piece's sink is handed, in order. The first `room` of them are
// built where they stay: in the piece's share of the whole list's spare room, reserved ahead of
// the parse and written only as objects land in it, so that a room costs what is built in it.
// The piece's share is the count of its objects' first lines, so for a listing whose objects all
// parse it holds them exactly, and the whole list takes them when the parse ends with no object
// moved. Any beyond the room go to a list of their own. The rest of the room asks for huge pages
// once a huge page's worth of objects is built in it: asked for ahead, each piece's first touch
// of its share would take a whole huge page, however few of its objects parse. The objects built
// in the room are the slots' to destroy until the list takes them (leave_room).
template <class T>
class PieceSlots {
 public:
  PieceSlots() noexcept = default;
  PieceSlots(const PieceSlots&) = delete;
  PieceSlots& operator=(const PieceSlots&) = delete;
  ~PieceSlots() { leave_room(false); }

  void give(T* first, std::size_t room) noexcept {
    first_ = first;
    room_ = room;
    ask_huge_at_ = std::max<std::size_t>(1, kHugePage / sizeof(T));
  }
  template <class... Args>
  T& emplace_back(Args&&... args) {
    if (used_ >= room_) return ++used_, overflow_.emplace_back(std::forward<Args>(args)...);
    if (used_ == ask_huge_at_) [[unlikely]] {
      runtime::prefer_huge_pages(first_ + used_, (room_ - used_) * sizeof(T));
      ask_huge_at_ = 0;
    }
    T& slot = *std::construct_at(first_ + used_, std::forward<Args>(args)...);
    ++used_;
    return slot;
  }
  T& operator[](std::size_t i) noexcept { return i < room_ ? first_[i] : overflow_[i - room_]; }
  // The room's first place, and how many objects were built in it.
  T* room() const noexcept { return first_; }
  std::size_t built_in_room() const noexcept { return std::min(used_, room_); }
  // True when the objects [from, to) lie in the room, the first at `at`.
  bool in_room(std::size_t from, std::size_t to, const T* at) const noexcept {
    return to <= room_ && first_ + from == at;
  }
  // Destroys the objects [from, to) of those built in the room.
  void destroy_in_room(std::size_t from, std::size_t to) noexcept {
    to = std::min(to, built_in_room());
    if (from < to) std::destroy(first_ + from, first_ + to);
  }
  // Done with the room: its objects were taken by the whole list (or destroyed by the join), or
  // are destroyed here (moved from, or never joined).
  void leave_room(bool taken) noexcept {
    if (!taken) std::destroy_n(first_, built_in_room());
    first_ = nullptr;
    room_ = 0;
  }

 private:
  static constexpr std::size_t kHugePage = std::size_t{2} << 20;
  T* first_ = nullptr;
  std::size_t room_ = 0;
  std::size_t used_ = 0;
  std::size_t ask_huge_at_ = 0;  // the objects built when the rest asks for huge pages (0: asked)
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

// Reserves the whole list of one kind for the pieces' rooms together, writing none of it, and gives
// each piece its share of that spare room, in order. Returns the rooms' total.
template <class K>
std::size_t give_rooms(LTM& ltm, std::vector<PieceLists>& piece_lists, const std::vector<brelmark::ConfigCounts>& rooms) {
  std::size_t total = 0;
  for (const brelmark::ConfigCounts& room : rooms) total += room[K::kind];
  auto& whole = kind_list<K>(ltm);
  whole.reserve(total);
  std::size_t at = 0;
  for (std::size_t k = 0; k < piece_lists.size(); ++k) {
    kind_list<K>(piece_lists[k]).give(whole.data() + at, rooms[k][K::kind]);
    at += rooms[k][K::kind];
  }
  return total;
}

// True when the stretches, in order, are the pieces' rooms, in order and filled (`total` objects
// in all): the whole list is then complete once it takes them.
template <class K>
bool built_in_place(LTM& ltm, std::vector<PieceLists>& piece_lists,
                    const std::vector<brelmark::ConfigStretch>& stretches, std::size_t total) {
  const auto& whole = kind_list<K>(ltm);
  std::size_t at = 0;
  for (const brelmark::ConfigStretch& s : stretches) {
    const std::size_t from = s.from[K::kind], to = s.to[K::kind];
    if (from == to) continue;
    if (!kind_list<K>(piece_lists[s.sink]).in_room(from, to, whole.data() + at)) return false;
    at += to - from;
  }
  return at == total;
}

// Where some objects of the rooms are missing from the stretches (they did not parse, or were handed
// outside the single parse's sequence) but every stretch's objects in a room lie at or after their
// place in the joined list, the objects close up within the whole list's room: those no stretch
// holds are destroyed, each other one is moved once, towards the start, into a place that holds no
// object by then, and the list takes the `joined` objects. The pages of the room past them are
// given back as the moves leave them, so that the list costs about what it holds. False, with
// nothing changed, where some object would have to move towards the end, or where they do not fit.
// Throws std::bad_alloc, with nothing changed, where it has no room for its notes.
template <class K>
bool close_up_in_room(LTM& ltm, std::vector<PieceLists>& piece_lists,
                      const std::vector<brelmark::ConfigStretch>& stretches, std::size_t joined) {
  using T = typename K::Record;
  static_assert(std::is_nothrow_move_constructible_v<T>);
  auto& whole = kind_list<K>(ltm);
  T* const base = whole.data();
  if (joined > whole.capacity()) return false;
  // From each stretch on, the first place of an object in a room still to move.
  std::vector<T*> pending(stretches.size() + 1, base + whole.capacity());
  std::size_t at = 0;
  for (std::size_t j = 0; j < stretches.size(); ++j) {
    const brelmark::ConfigStretch& s = stretches[j];
    auto& piece = kind_list<K>(piece_lists[s.sink]);
    const std::size_t from = s.from[K::kind];
    if (from < piece.built_in_room()) {
      if (base + at > piece.room() + from) return false;
      pending[j] = piece.room() + from;
    }
    at += s.to[K::kind] - from;
  }
  for (std::size_t j = stretches.size(); j-- > 0;) pending[j] = std::min(pending[j], pending[j + 1]);

  std::vector<std::size_t> looked_at(piece_lists.size(), 0);  // by sink: the room's objects passed
  // Nothing throws from here on.
  for (const brelmark::ConfigStretch& s : stretches) {
    kind_list<K>(piece_lists[s.sink]).destroy_in_room(looked_at[s.sink], s.from[K::kind]);
    looked_at[s.sink] = std::max(looked_at[s.sink], s.to[K::kind]);
  }
  for (std::size_t k = 0; k < piece_lists.size(); ++k) {
    auto& piece = kind_list<K>(piece_lists[k]);
    piece.destroy_in_room(looked_at[k], piece.built_in_room());
  }

  T* const end = base + joined;
  T* given_back = end;
  at = 0;
  for (std::size_t j = 0; j < stretches.size(); ++j) {
    const brelmark::ConfigStretch& s = stretches[j];
    auto& piece = kind_list<K>(piece_lists[s.sink]);
    for (std::size_t i = s.from[K::kind]; i < s.to[K::kind]; ++i, ++at) {
      T& object = piece[i];
      if (&object == base + at) continue;
      std::construct_at(base + at, std::move(object));
      if (i < piece.built_in_room()) std::destroy_at(&object);
    }
    if (pending[j + 1] > given_back) {
      runtime::give_back_pages(given_back, static_cast<std::size_t>(pending[j + 1] - given_back) * sizeof(T));
      given_back = pending[j + 1];
    }
  }
  for (PieceLists& lists : piece_lists) kind_list<K>(lists).leave_room(true);
  runtime::take_built(whole, joined);
  return true;
}

// Else the objects move once, in the stretches' order, into `out` (reserved for them).
template <class K>
void join_moving(std::vector<PieceLists>& piece_lists, const std::vector<brelmark::ConfigStretch>& stretches,
                 runtime::SpareRoomVector<typename K::Record>& out) noexcept {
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
  const std::array<std::size_t, SkippedObjects::kWhats> in_stretch = notes.kinds_in(from, to);
  std::array<std::size_t, SkippedObjects::kWhats> kept_in_stretch{};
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
  // Room for a line that may begin an object every 32 bytes of each piece, a short line's, so
  // that the lists seldom grow (and copy what they hold) while the pieces count them; reserved
  // here, on the calling thread, whose heap takes it back as it takes back the rest of the call's
  // memory.
  for (std::size_t k = 0; k < piece_count; ++k) {
    piece_headers[k].reserve(((k + 1 < piece_count ? cuts[k + 1] : text.size()) - cuts[k]) / 32);
  }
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
  std::vector<PieceLists> piece_lists(piece_count + 1);  // after `ltm`: leaves the rooms before they go
  brelmark::ConfigCounts totals;
  each_ltm_kind([&](auto kind) {
    using K = decltype(kind);
    totals[K::kind] = give_rooms<K>(ltm, piece_lists, rooms);
  });

  std::deque<ConvertingSink<PieceLists>> sinks;  // a deque: a sink, holding its arena, never moves
  std::vector<brelmark::ConfigSink*> sink_of;
  for (PieceLists& lists : piece_lists) sink_of.push_back(&sinks.emplace_back(lists, text.size(), skipped != nullptr, true));
  const std::vector<brelmark::ConfigStretch> stretches = brelmark::parse_config_in_pieces(text, cuts, sink_of, &headers);
  if (skipped) {
    for (const brelmark::ConfigStretch& s : stretches) join_notes(text, s, sinks[s.sink], headers, *skipped);
  }

  each_ltm_kind([&](auto kind) {
    using K = decltype(kind);
    if (built_in_place<K>(ltm, piece_lists, stretches, totals[K::kind])) {
      runtime::take_built(kind_list<K>(ltm), totals[K::kind]);
      for (PieceLists& lists : piece_lists) kind_list<K>(lists).leave_room(true);
      return;
    }
    const std::size_t count = objects_in_stretches<K>(stretches);
    if (close_up_in_room<K>(ltm, piece_lists, stretches, count)) return;
    runtime::SpareRoomVector<typename K::Record> joined;
    joined.reserve(count);
    join_moving<K>(piece_lists, stretches, joined);
    for (PieceLists& lists : piece_lists) kind_list<K>(lists).leave_room(false);
    kind_list<K>(ltm) = std::move(joined);
  });
  return ltm;
}

}  // namespace qv::ltm
