// The Python class SnatPool; its document members are the shared record members of
// py_records/members.hpp.
#include "classes/classes.hpp"
#include "py_records/members.hpp"

namespace qv::ltm {

// ---- Python members -----------------------------------------------------------------------------

namespace {

using py::ArgumentSpec;

constexpr ArgumentSpec kSnatPoolNew{"SnatPool", "__new__", {"input"}, 1};

}  // namespace
}  // namespace qv::ltm

namespace qv::py {

std::span<const Item> ClassInfo<ltm::SnatPool>::items() {
  using namespace ltm;
  static constexpr auto table = item_table(
      record_fields<SnatPool>(path_name<SnatPool>()),
      static_method<&record_new_default<SnatPool>>("new_default"),
      record_readers<SnatPool>(),
      record_writers<SnatPool>(),
      slot_new<kSnatPoolNew, &new_from_text<&brelmark::parse_snat_pool, &snat_pool_from_parsed>>(),
      slot_str<&snat_pool_str>(),
      slot_repr<&snat_pool_repr>());
  return table;
}

}  // namespace qv::py
