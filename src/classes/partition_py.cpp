// The Python class partition; its document members are the shared record members of
// py_records/members.hpp.
#include "classes/classes.hpp"
#include "py_records/members.hpp"

namespace qv::ltm {

// ---- Python members -----------------------------------------------------------------------------

namespace {

using py::ArgumentSpec;

constexpr ArgumentSpec kPartitionNew{"partition", "__new__", {"input"}, 1};

}  // namespace
}  // namespace qv::ltm

namespace qv::py {

std::span<const Item> ClassInfo<ltm::Partition>::items() {
  using namespace ltm;
  static constexpr auto table = item_table(
      record_fields<Partition>(),
      record_readers<Partition>(),
      record_writers<Partition>(),
      slot_new<kPartitionNew, &new_from_text<&brelmark::parse_partition, &partition_from_parsed>>(),
      slot_repr<&partition_repr>(),
      slot_str<&partition_str>());
  return table;
}

}  // namespace qv::py
