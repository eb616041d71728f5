#pragma once
// The sink that converts each parsed object into the model as soon as it is parsed: the one pass
// (ltm.cpp) and each piece of the parse in pieces (pieces.cpp) fill their lists through one.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <brelmark/grammar.hpp>
#include <runtime/arena.hpp>

#include "ltm/ltm.hpp"

namespace qv::ltm {

// Where the notes of what a piece's parse lost stand: the kind of each, in order (as runs of one
// kind, so that a piece of like losses keeps a few words for them), and for each note the sink
// kept (SkippedObjects::first), its place among them all.
struct LostNotes {
  struct Run {
    std::size_t count;  // notes in a row of one kind
    std::uint8_t kind;
  };
  std::vector<Run> kinds;
  std::size_t count = 0;  // of all the notes
  std::vector<std::size_t> kept_at;

  void add(std::uint8_t kind) {
    if (kinds.empty() || kinds.back().kind != kind) kinds.push_back({0, kind});
    ++kinds.back().count;
    ++count;
  }
  // How many of the notes [from, to) are of each kind.
  std::array<std::size_t, SkippedObjects::kWhats> kinds_in(std::size_t from, std::size_t to) const noexcept {
    std::array<std::size_t, SkippedObjects::kWhats> in{};
    std::size_t at = 0;
    for (const Run& run : kinds) {
      const std::size_t begin = std::max(at, from), end = std::min(at + run.count, to);
      if (begin < end) in[run.kind] += end - begin;
      at += run.count;
      if (at >= to) break;
    }
    return in;
  }
};

// The list of the kind K in an LTM (a piece's lists have their own kind_list, pieces.cpp).
template <class K>
auto& kind_list(LTM& ltm) noexcept {
  return ltm.*K::list;
}

// Converts each object as soon as it is parsed and appends it to its list, so that no parsed
// record outlives its conversion: the conversion reads the record while it is still in cache, and
// the memory of its lists is reused by the next object. Each object is built where it stays in its
// list, and the records' own lists and long texts are carved from the sink's arena (one per
// sink, so one per piece: a piece's thread takes no lock for them). `Lists` is an LTM, or the
// PieceLists of one piece.
template <class Lists>
class ConvertingSink final : public brelmark::ObjectSink<ConvertingSink<Lists>> {
 public:
  // `text_bytes`: the size of the text the objects come from (only a large one's are carved);
  // `tell`: whether to keep what the parse lost: its counts and the first of each kind; and with
  // `places`, where each kept one stands among all, and the kind of each (a piece's sink, whose
  // stretch may begin anywhere: see LostNotes).
  ConvertingSink(Lists& lists, std::size_t text_bytes, bool tell, bool places)
      : lists_(lists), use_(arena_.for_text(text_bytes)), tell_(tell), places_(places) {}
  template <class Parsed>
  void take(Parsed&& parsed) {
    using Kind = LtmKindOf<Parsed>;
    runtime::Arena::Use use(use_);
    Kind::append(parsed, kind_list<Kind>(lists_));
  }
  void on_skipped(const brelmark::SkippedObject& skipped) override {
    if (!tell_) return;
    if (places_) {
      const std::size_t kept = skipped_.first.size();
      notes_.add(static_cast<std::uint8_t>(skipped.what));
      skipped_.add(skipped);
      if (skipped_.first.size() != kept) notes_.kept_at.push_back(notes_.count - 1);
    } else {
      skipped_.add(skipped);
    }
  }
  // What was lost: its counts and the first of each kind.
  SkippedObjects& skipped() noexcept { return skipped_; }
  const SkippedObjects& skipped() const noexcept { return skipped_; }
  // With `places`: the kind of each in order, and the place of each kept one.
  const LostNotes& notes() const noexcept { return notes_; }

 private:
  Lists& lists_;
  runtime::Arena arena_;
  runtime::Arena* use_;
  bool tell_;
  bool places_;
  SkippedObjects skipped_;
  LostNotes notes_;
};

}  // namespace qv::ltm
