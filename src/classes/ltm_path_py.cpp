// The Python class LtmPath: its member table, and the Python errors of the path accessors.
#include <cstdint>

#include "classes/classes.hpp"

namespace qv::ltm {

namespace {

// PyErr_Format only sets the pending ValueError, with %R putting the path in as its Python repr (a
// path `a b` reads "Invalid object path: 'a b'"); raise_pending is what leaves the function, as
// [[noreturn]] requires.
[[noreturn]] void raise_invalid_path(std::string_view path) {
  py::Ref text = py::str_from(path);
  PyErr_Format(PyExc_ValueError, "Invalid object path: %R", text.get());
  py::raise_pending();
}

}  // namespace

// Every case raises; the switch names each error (the compiler tells of one left out), and the
// last raise, outside it, is no_partition's.
void raise_path_error(PathError error, std::string_view path) {
  switch (error) {
    // No case needs a break: every raise here leaves the function, so no case falls into the next.
    case PathError::invalid_path: raise_invalid_path(path);
    case PathError::no_port: py::raise(PyExc_ValueError, "No port found!");
    case PathError::invalid_digit: py::raise(PyExc_ValueError, "invalid digit found in string");
    case PathError::too_large: py::raise(PyExc_ValueError, "number too large to fit in target type");
    case PathError::no_partition: break;
  }
  py::raise(PyExc_RuntimeError, "Invalid partition name!");
}

// The text is returned as its own record::Text, so a setter such as path_name_set can store it
// after the borrow of the object ends.
record::Text extract_ltmpath(PyObject* object) { return py::extract<LtmPath>(object).path; }

// ---- The Python class ---------------------------------------------------------------------

namespace {

using py::Arguments;
using py::ArgumentSpec;

// The trailing number is how many of the listed arguments must be given: path and other are read
// with get, and default_partition, which may be left out, with get_optional.
constexpr ArgumentSpec kLtmPathNew{"LtmPath", "__new__", {"path"}, 1};
constexpr ArgumentSpec kLtmPathGetPartition{"LtmPath", "get_partition", {"default_partition"}, 0};
constexpr ArgumentSpec kLtmPathGetFullPath{"LtmPath", "get_full_path", {"default_partition"}, 0};
constexpr ArgumentSpec kLtmPathEq{"LtmPath", "__eq__", {"other"}, 1};

// The path is normalised once, here, so every accessor and __eq__ work on the normalised text; two
// spellings that normalize_object_path maps to one text compare equal.
LtmPath ltmpath_body_new(const Arguments& args) {
  return LtmPath{normalize_object_path(args.get<std::string_view>(0))};
}

// get_val and the representation.
std::string_view ltmpath_body_get_val(const LtmPath& self) { return self.path; }

// A path without a port, or with a bad or oversized port number, raises the ValueError that
// raise_path_error chooses, quoting self.path.
std::uint16_t ltmpath_body_get_port(const LtmPath& self) {
  return path_value_or_raise(ltmpath_get_port(self.path), self.path);
}

// This accessor cannot raise: a path with no route domain gives None.
std::optional<std::uint16_t> ltmpath_body_get_route_domain(const LtmPath& self) {
  return ltmpath_get_route_domain(self.path);
}

std::optional<std::string_view> ltmpath_body_get_partition(const LtmPath& self, const Arguments& args) {
  return ltmpath_get_partition(self.path, args.get_optional<std::string_view>(0));
}

std::string_view ltmpath_body_get_name(const LtmPath& self) {
  return path_value_or_raise(ltmpath_get_name(self.path), self.path);
}

std::optional<std::string_view> ltmpath_body_get_address(const LtmPath& self) {
  return path_value_or_raise(ltmpath_get_address(self.path), self.path);
}

// An omitted default_partition reaches ltmpath_get_full_path as an empty optional; a no_partition
// error becomes RuntimeError "Invalid partition name!".
std::string ltmpath_body_get_full_path(const LtmPath& self, const Arguments& args) {
  return path_value_or_raise(ltmpath_get_full_path(self.path, args.get_optional<std::string_view>(0)), self.path);
}

// The borrow runs inside convert_argument, so a failure to borrow is reported under the argument
// name "other".
bool ltmpath_body_eq(const LtmPath& self, const Arguments& args) {
  auto other = py::convert_argument("other", [&] { return py::Class<LtmPath>::borrow(args.raw(0)); });
  return self.path == other->path;
}

// len and bool read the same stored text: an empty path has length 0 and is false.
std::size_t ltmpath_body_len(const LtmPath& self) { return self.path.size(); }

bool ltmpath_body_bool(const LtmPath& self) { return !self.path.empty(); }

}  // namespace

}  // namespace qv::ltm

namespace qv::py {

std::span<const Item> ClassInfo<ltm::LtmPath>::items() {
  using namespace ltm;
  // slot_repr reuses get_val's body, so repr(path) is the bare path text with no class name around
  // it.
  static constexpr auto table = item_table(
      method<&ltmpath_body_get_val>("get_val"),
      method<&ltmpath_body_get_port>("get_port"),
      method<&ltmpath_body_get_route_domain>("get_route_domain"),
      method<kLtmPathGetPartition, &ltmpath_body_get_partition>(
          "get_partition", "get_partition($self, default_partition:str=None)\n--\n\n"),
      method<&ltmpath_body_get_name>("get_name"),
      method<&ltmpath_body_get_address>("get_address"),
      method<kLtmPathGetFullPath, &ltmpath_body_get_full_path>(
          "get_full_path", "get_full_path($self, default_partition:str=None)\n--\n\n"),
      method<kLtmPathEq, &ltmpath_body_eq>("__eq__"),
      slot_new<kLtmPathNew, &ltmpath_body_new>(),
      slot_repr<&ltmpath_body_get_val>(),
      slot_len<&ltmpath_body_len>(),
      slot_bool<&ltmpath_body_bool>());
  return table;
}

}  // namespace qv::py
