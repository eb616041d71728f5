#pragma once
// The names of a whole configuration printed from the root, read once the configuration is built.
#include <cstddef>
#include <string_view>

#include "ltm/ltm.hpp"

namespace qv::ltm {

// A listing printed from the root ("cd /; list ... recursive") writes every name relative to "/":
// "Common/web_pool", "Tenant_1/Shared/web_pool" with "partition Tenant_1". Read alone, a pool
// named from its own partition reads as printed inside that partition (pool.hpp). Where some pool
// of `ltm` is so named and a name or reference of the four kinds' objects shows the root shape
// (pool.hpp: comment lines, descriptions and the objects of other kinds show nothing), those pools
// are read from the root, and so is every virtual server's pool reference that has a partition
// part and no leading "/" ("Common/web_pool" -> "/Common/web_pool"). Otherwise nothing changes.
// Only where such a pool is there are the text and the objects looked at, so a usual listing pays
// for one look at each pool; a listing printed inside a partition, for a look at the text besides.
// Where only the names of pools and members can show the shape, the text is parsed again for them,
// on `workers` threads as for ltm_from_text.
void read_root_listing_names(LTM& ltm, std::string_view text, std::size_t workers);

}  // namespace qv::ltm
