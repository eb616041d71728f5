#pragma once
// The object-path pattern compiled by a general regular-expression engine (RE2): the definition
// that the run-time matcher, brelmark::PathPattern, is checked against by the C++ tests and the
// fuzz targets. Test only, never in the module.
#include <string_view>

#include "brelmark/path.hpp"

namespace brelmark::test {

// The groups of PathPattern::text() matched against the whole text, with PathPattern::match's
// contract: captures are slices of the text, a text that is not well-formed UTF-8 does not match,
// and on failure `out` is left empty.
bool oracle_path_match(std::string_view text, PathCaptures& out);

}  // namespace brelmark::test
