#pragma once
// The whole configuration in pieces, parsed at the same time: where a large text is cut, the
// pieces parsed on threads of their own into sinks of their own, and the stretches that put
// their objects back in the order of parse_config_into (grammar.hpp). For a caller that joins
// what the pieces' sinks were handed; every other caller wants parse_config_into.
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "brelmark/grammar.hpp"

namespace brelmark {

// The objects sinks[sink] was handed after its first `from` objects and up to `to` (by
// kind: the objects of each kind between the two counts, skipped objects included).
// The stretch's items lie in the text from `begin` (where its first starts) up to `end` (where
// the item after its last starts, or the text's size).
struct ConfigStretch {
  std::size_t sink;
  ConfigCounts from;
  ConfigCounts to;
  std::size_t begin = 0;
  std::size_t end = 0;
};

// Where to cut a text of this size into pieces for parse_config_in_pieces: at most
// `pieces` cuts, the first at 0, each further one at the start of a line that begins an object
// of a kind (its keyword, a name and "{") near an even share of the text. A text under
// kMinPiece bytes a piece gets one cut.
inline constexpr std::size_t kMinPiece = 1 << 20;
std::vector<std::size_t> config_cuts(std::string_view text, std::size_t pieces);

// parse_config_into, with the text cut at `cuts` (increasing offsets, the first 0) and the
// pieces parsed at the same time, piece k on a thread of its own into sinks[k] (piece 0 on
// the calling thread); sinks[cuts.size()] takes what the calling thread parses itself.
// Each piece is parsed as part of the whole text, from the first item at its cut until
// an item would start at the next cut; where the item before a piece does not end where
// the piece began, the calling thread parses on from where it ended until the two meet.
// The objects of the stretches, in order, are the objects parse_config_into hands its
// sink, "Common" partition and skipped objects included (the partition handed to the last
// sink); a piece's sink may also be handed objects, skipped ones too, that no stretch holds. The sinks must not share
// state. An exception from a sink passes on once every piece has stopped.
std::vector<ConfigStretch> parse_config_in_pieces(std::string_view text, std::span<const std::size_t> cuts,
                                                  std::span<ConfigSink* const> sinks,
                                                  const HeaderLines* headers = nullptr);

// The items of one stretch of parse_config_in_pieces (`begin` and `end` as it gave them) read
// again, on the calling thread, into `sink`: the same objects and skipped objects in the same
// order (without the partition "Common"); a stretch that holds no object, what the reading of
// its text outside the objects told. For a sink that kept only the first of what a piece was
// handed, where a stretch begins after them.
void parse_config_stretch(std::string_view text, std::size_t begin, std::size_t end, ConfigSink& sink,
                          const HeaderLines& headers);

}  // namespace brelmark
