/*
 * Turns a parsed "auth partition" into an owned Partition and writes its string forms, the repr
 * wrapping the plain string form.
 */
#include "ltm/partition.hpp"

#include "ltm/repr_pointer.hpp"

namespace qv::ltm {

Partition partition_from_parsed(const brelmark::ParsedPartition& parsed) {
  return Partition{parsed.name, parsed.default_route_domain, parsed.description};
}

std::string partition_str(const Partition& value) {
  std::string out = "name=";
  out += value.name;
  out += ", rd=";
  // std::to_string writes the route domain in decimal, so a partition "Common" with rd 0 reads
  // "name=Common, rd=0".
  out += std::to_string(value.rd);
  return out;
}

std::string partition_repr(const Partition& value) {
  std::string out = "Partition: ";
  append_repr_pointer(out, &value);
  out += " , ";
  out += partition_str(value);
  out += ')';
  return out;
}

}  // namespace qv::ltm
