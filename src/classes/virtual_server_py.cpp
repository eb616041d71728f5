// The Python classes Virtual, Profile and Snat: their member tables and member bodies.
#include "classes/classes.hpp"
#include "py_records/members.hpp"

namespace qv::ltm {
namespace {

using py::ArgumentSpec;

// ---- Virtual --------------------------------------------------------------------------------------

constexpr ArgumentSpec kVirtualNew{"Virtual", "__new__", {"input"}, 1};

LtmPath virtual_body_get_name(const VirtualServer& v) { return LtmPath{v.name}; }
LtmPath virtual_body_get_destination(const VirtualServer& v) { return LtmPath{v.destination}; }
LtmPath virtual_body_get_pool(const VirtualServer& v) { return LtmPath{v.pool}; }

// The path setters take a str only (an LtmPath object is refused like any other object).
void virtual_body_set_name(VirtualServer& v, PyObject* value) {
  virtual_server_set_name(v, py::convert<std::string_view>(value));
}
void virtual_body_set_destination(VirtualServer& v, PyObject* value) {
  virtual_server_set_destination(v, py::convert<std::string_view>(value));
}
void virtual_body_set_pool(VirtualServer& v, PyObject* value) {
  virtual_server_set_pool(v, py::convert<std::string_view>(value));
}

// An object-path attribute: its getter, then its setter.
template <auto Get, auto Set>
constexpr auto virtual_path(const char* name) {
  return std::array{py::getter_of<Get>(name), py::setter_of<Set>(name)};
}

}  // namespace
}  // namespace qv::ltm

namespace qv::py {

std::span<const Item> ClassInfo<ltm::VirtualServer>::items() {
  using namespace ltm;
  static constexpr auto table = item_table(
      record_fields<VirtualServer>(virtual_path<&virtual_body_get_name, &virtual_body_set_name>("name"),
                             virtual_path<&virtual_body_get_destination, &virtual_body_set_destination>("destination"),
                             virtual_path<&virtual_body_get_pool, &virtual_body_set_pool>("pool")),
      static_method<&record_new_default<VirtualServer>>("new_default"),
      record_readers<VirtualServer>(),
      record_writers<VirtualServer>(),
      slot_new<kVirtualNew, &new_from_text<&brelmark::parse_virtual_server, &virtual_server_from_parsed>>(),
      slot_str<&virtual_server_str>(),
      slot_repr<&virtual_server_repr>());
  return table;
}

std::span<const Item> ClassInfo<ltm::Profile>::items() {
  using namespace ltm;
  static constexpr auto table = item_table(
      record_fields<Profile>(),
      static_method<&record_new_default<Profile>>("new_default"),
      record_readers<Profile>(),
      record_writers<Profile>(),
      slot_new_any<&record_new_default<Profile>>(),
      slot_str<&profile_str>(),
      slot_repr<&profile_repr>());
  return table;
}

// Snat has no representation slot: repr() is the interpreter's default, and the method `__repr_`
// (one trailing underscore) gives "Snat 0x..., type: ..., pool: ...".
std::span<const Item> ClassInfo<ltm::SourceTranslation>::items() {
  using namespace ltm;
  static constexpr auto table = item_table(
      record_fields<SourceTranslation>(),
      static_method<&record_new_default<SourceTranslation>>("new_default"),
      record_readers<SourceTranslation>(),
      method<&source_translation_repr>("__repr_"),
      record_writers<SourceTranslation>(),
      slot_new_any<&record_new_default<SourceTranslation>>(),
      slot_str<&source_translation_str>());
  return table;
}

}  // namespace qv::py
