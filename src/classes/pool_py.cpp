// The Python classes MemberFqdn, PoolMember and Pool: their member tables and member bodies.
#include "classes/classes.hpp"
#include "ltm/repr_pointer.hpp"
#include "py_records/members.hpp"

namespace qv::ltm {

// ---- String forms shared by the three classes -----------------------------------------------------

namespace {

using py::Arguments;
using py::ArgumentSpec;
using py::Item;

// "<Class>: 0x<address>,  <name>"; the address is that of the borrowed record.
template <class T>
std::string string_forms_repr(const T& value) {
  std::string out = py::ClassInfo<T>::name;
  out += ": ";
  append_repr_pointer(out, &value);
  out += ",  ";
  out += value.name;
  return out;
}

// str() gives a view of the record's name and nothing more, unlike repr, which adds the class name
// and address.
template <class T>
std::string_view string_forms_str(const T& value) {
  return value.name;
}

// The string form, then the representation.
template <class T>
constexpr auto string_forms() {
  // Each class instantiates these for its own T, so MemberFqdn, PoolMember and Pool share the
  // bodies while each repr names its own class.
  return std::array{py::slot_str<&string_forms_str<T>>(), py::slot_repr<&string_forms_repr<T>>()};
}

// ---- MemberFqdn -----------------------------------------------------------------------------------

constexpr ArgumentSpec kMemberFqdnNew{"MemberFqdn", "__new__", {"name"}, 1};

// The one required argument is passed to memberfqdn_new as the name; PoolMember's constructor
// below works the same way through poolmember_new.
MemberFqdn memberfqdn_body_new(const Arguments& args) {
  return memberfqdn_new(args.get<std::string_view>(0));
}

// ---- PoolMember -----------------------------------------------------------------------------------

constexpr ArgumentSpec kPoolMemberNew{"PoolMember", "__new__", {"name"}, 1};

PoolMember poolmember_body_new(const Arguments& args) {
  return poolmember_new(args.get<std::string_view>(0));
}

// The address is worked out from the member's destination field, not from its name.
std::string poolmember_body_get_dest_ip(const PoolMember& member) {
  return poolmember_get_dest_ip(member.destination);
}

// ---- Pool -------------------------------------------------------------------------------------------

constexpr ArgumentSpec kPoolNew{"Pool", "__new__", {"input"}, 1};
constexpr ArgumentSpec kPoolGetFullPath{"Pool", "get_full_path", {"default_partition"}, 0};
constexpr ArgumentSpec kPoolGetPartition{"Pool", "get_partition", {"default_partition"}, 0};

// Listed in record_fields beside path_name, so partition has this setter of its own; it stores the
// value converted to std::string.
void pool_body_set_partition(Pool& pool, PyObject* value) { pool.partition = py::convert<std::string>(value); }

std::string_view pool_body_get_partition(const Pool& pool, const Arguments& args) {
  return pool_get_partition(pool, args.get_optional<std::string_view>(0));
}

// Any path error is reported against pool.name, so an invalid path reads "Invalid object path: "
// followed by the repr of the pool's name.
std::string pool_body_get_full_path(const Pool& pool, const Arguments& args) {
  return path_value_or_raise(pool_get_full_path(pool, args.get_optional<std::string_view>(0)), pool.name);
}

}  // namespace

}  // namespace qv::ltm

// ---- Member tables --------------------------------------------------------------------------------

namespace qv::py {

std::span<const Item> ClassInfo<ltm::MemberFqdn>::items() {
  using namespace ltm;
  // MemberFqdn has no path_name item, so its name is not given the LtmPath getter and setter that
  // PoolMember and Pool get.
  static constexpr auto table = item_table(
      record_fields<MemberFqdn>(),
      record_readers<MemberFqdn>(),
      record_writers<MemberFqdn>(),
      slot_new<kMemberFqdnNew, &memberfqdn_body_new>(),
      string_forms<MemberFqdn>());
  return table;
}

std::span<const Item> ClassInfo<ltm::PoolMember>::items() {
  using namespace ltm;
  // path_name makes name read as an LtmPath and accept only an LtmPath, whose text is copied into
  // the record.
  static constexpr auto table = item_table(
      record_fields<PoolMember>(path_name<PoolMember>()),
      record_readers<PoolMember>(),
      static_method<&poolmember_default>("new_default"),
      method<&poolmember_body_get_dest_ip>("get_dest_ip"),
      record_writers<PoolMember>(),
      slot_new<kPoolMemberNew, &poolmember_body_new>(),
      string_forms<PoolMember>());
  return table;
}

std::span<const Item> ClassInfo<ltm::Pool>::items() {
  using namespace ltm;
  // The constructor reads only the first pool object of the text; what follows it, or what that
  // pool lost, is reported in one UserWarning under the name Pool.
  static constexpr auto table = item_table(
      record_fields<Pool>(path_name<Pool>(), setter_of<&pool_body_set_partition>("partition")),
      record_readers<Pool>(),
      method<kPoolGetFullPath, &pool_body_get_full_path>(
          "get_full_path", "get_full_path($self, default_partition=None)\n--\n\n"),
      method<kPoolGetPartition, &pool_body_get_partition>(
          "get_partition", "get_partition($self, default_partition=None)\n--\n\n"),
      record_writers<Pool>(),
      slot_new<kPoolNew, &new_from_text<&brelmark::parse_pool, &pool_from_parsed_alone>>(),
      string_forms<Pool>());
  return table;
}

}  // namespace qv::py
