#pragma once
// The model's side of the parse in pieces: each piece converted into its share of the whole
// lists on its own thread, and the shares joined in text order (pieces.cpp).
#include <cstddef>
#include <string_view>
#include <vector>

#include "ltm/ltm.hpp"

namespace qv::ltm {

// The LTM of a large text cut at `cuts` (brelmark::config_cuts), its pieces parsed and
// converted at the same time; the objects skipped go to `skipped` where one is given. Throws
// std::bad_alloc where the pieces run out of memory, having freed what they built.
LTM parse_in_pieces(std::string_view text, const std::vector<std::size_t>& cuts, SkippedObjects* skipped);

}  // namespace qv::ltm
