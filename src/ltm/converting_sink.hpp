#pragma once
// The sink that converts each parsed object into the model as soon as it is parsed: the one pass
// (ltm.cpp) and each piece of the parse in pieces (pieces.cpp) fill their lists through one.
#include <cstddef>
#include <vector>

#include <brelmark/grammar.hpp>

#include "ltm/ltm.hpp"
#include "record/arena.hpp"

namespace qv::ltm {

// Converts each object as soon as it is parsed and appends it to its list, so that no parsed
// record outlives its conversion: the conversion reads the record while it is still in cache, and
// the memory of its lists is reused by the next object. Each object is built where it stays in its
// list, and the records' own lists and long texts are carved from the sink's arena (one per
// sink, so one per piece: a piece's thread takes no lock for them). `Lists` is an LTM, or the
// PieceLists of one piece.
template <class Lists>
class ConvertingSink final : public brelmark::ConfigSink {
 public:
  // `text_bytes`: the size of the text the objects come from (only a large one's are carved);
  // `tell`: whether to keep what the parse lost, and `keep_all`: all of it, in order (a piece's
  // sink, whose stretch may begin anywhere), else the counts and the first of each kind.
  ConvertingSink(Lists& lists, std::size_t text_bytes, bool tell, bool keep_all)
      : lists_(lists), use_(arena_.for_text(text_bytes)), tell_(tell), keep_all_(keep_all) {}
  void on_partition(brelmark::ParsedPartition&& parsed) override {
    record::RecordArena::Use use(use_);
    lists_.partitions.emplace_back(partition_from_parsed(parsed));
  }
  void on_virtual(brelmark::ParsedVirtual&& parsed) override {
    record::RecordArena::Use use(use_);
    virtual_from_parsed_into(parsed, lists_.virtual_servers.emplace_back());
  }
  void on_pool(brelmark::ParsedPool&& parsed) override {
    record::RecordArena::Use use(use_);
    pool_from_parser_into(parsed, lists_.pools.emplace_back());
  }
  void on_snatpool(brelmark::ParsedSnatPool&& parsed) override {
    record::RecordArena::Use use(use_);
    lists_.snat_pools.emplace_back(snatpool_from_parsed(parsed));
  }
  void on_skipped(const brelmark::SkippedObject& skipped) override {
    if (!tell_) return;
    if (keep_all_) {
      all_.push_back(skipped);
    } else {
      skipped_.add(skipped);
    }
  }
  // What was lost: its counts and the first of each kind (without `keep_all`).
  SkippedObjects& skipped() noexcept { return skipped_; }
  // All that was lost, in order (with `keep_all`).
  const std::vector<brelmark::SkippedObject>& all_skipped() const noexcept { return all_; }

 private:
  Lists& lists_;
  record::RecordArena arena_;
  record::RecordArena* use_;
  bool tell_;
  bool keep_all_;
  SkippedObjects skipped_;
  std::vector<brelmark::SkippedObject> all_;
};

}  // namespace qv::ltm
