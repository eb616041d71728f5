#pragma once
// The model's Python classes: the name and member table of each class (one heap type per value
// type, see py/class.hpp), and what the member bodies of one class family use of another's.
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <brelmark/grammar.hpp>

#include "ltm/ltm.hpp"
#include "ltm/ltm_path.hpp"
#include "py/class.hpp"

namespace qv::py {

// The records' texts cross to and from Python as str, as std::string does.
template <>
struct From<record::Text> {
  static record::Text convert(PyObject* value) { return record::Text(From<std::string_view>::convert(value)); }
};
template <>
struct ToPy<record::Text> {
  static Ref convert(const record::Text& text) { return str_from(text); }
};

// Defined in virtual_server_py.cpp.
template <>
struct ClassInfo<ltm::Profile> {
  static constexpr const char* name = "Profile";
  static std::span<const Item> items();
};
template <>
struct ClassInfo<ltm::SourceTranslation> {
  static constexpr const char* name = "Snat";
  static std::span<const Item> items();
};
template <>
struct ClassInfo<ltm::VirtualServer> {
  static constexpr const char* name = "Virtual";
  static std::span<const Item> items();
};

// Defined in pool_py.cpp.
template <>
struct ClassInfo<ltm::MemberFqdn> {
  static constexpr const char* name = "MemberFqdn";
  static std::span<const Item> items();
};
template <>
struct ClassInfo<ltm::PoolMember> {
  static constexpr const char* name = "PoolMember";
  static std::span<const Item> items();
};
template <>
struct ClassInfo<ltm::Pool> {
  static constexpr const char* name = "Pool";
  static std::span<const Item> items();
};

// Defined in partition_py.cpp.
template <>
struct ClassInfo<ltm::Partition> {
  static constexpr const char* name = "partition";
  static std::span<const Item> items();
};

// Defined in snat_pool_py.cpp.
template <>
struct ClassInfo<ltm::SnatPool> {
  static constexpr const char* name = "SnatPool";
  static std::span<const Item> items();
};

// Defined in ltm_py.cpp.
template <>
struct ClassInfo<ltm::LTM> {
  static constexpr const char* name = "LTM";
  static std::span<const Item> items();
};

// Defined in ltm_path_py.cpp.
template <>
struct ClassInfo<ltm::LtmPath> {
  static constexpr const char* name = "LtmPath";
  static std::span<const Item> items();
};

// Each kind of object the model reads is a class of the module.
static_assert([]<class... K>(std::tuple<K...>*) {
  return (ModelClass<typename K::Record> && ...);
}(static_cast<ltm::LtmKinds*>(nullptr)),
              "each kind of LtmKinds (src/ltm/ltm.hpp) is a class: add its ClassInfo here, its items in "
              "src/classes/<noun>_py.cpp, and its registration in src/classes/module.cpp");

}  // namespace qv::py

namespace qv::ltm {

// The constructor body of a class made from one configuration object: the object at the start of
// the text argument, read by `Parse` (a brelmark object parser) and converted by `Convert`;
// whatever follows its closing brace is not read, and a leading byte-order mark is skipped.
// RuntimeError with the parser's error text.
// What the reading lost is told in one UserWarning, as LTM tells it, under the name of the class:
// a property the object was read without (its value or block did not read), and lines after it
// that belong to no object.

// The warning that tells what the reading of a single object of `text`, whose rest is `rest`,
// lost, under the name `caller`; empty when nothing.
template <class Parsed>
std::string object_warning(std::string_view text, const Parsed& record, std::string_view rest,
                           std::string_view caller) {
  const std::size_t at = text.find_first_not_of(" \t\r\n");
  const SkippedObjects told =
      object_losses(text, text.data() + at, brelmark::object_kind<Parsed>, record.dropped, rest);
  return told.empty() ? std::string() : skipped_message(text, told, caller);
}

// Gives `warning` as a UserWarning, unless it is empty; a filter that turns it into an error
// raises it.
inline void warn(const std::string& warning) {
  if (!warning.empty()) py::check_status(PyErr_WarnEx(PyExc_UserWarning, warning.c_str(), 1));
}

template <auto Parse, auto Convert>
auto new_from_text(const py::Arguments& args) {
  const std::string_view text = brelmark::skip_byte_order_mark(args.get<std::string_view>(0));
  auto parsed = Parse(text);
  if (!parsed) py::raise(PyExc_RuntimeError, parsed.error().to_string());
  auto value = Convert(parsed.value());
  warn(object_warning(text, parsed.value(), parsed.rest(), py::ClassInfo<decltype(value)>::name));
  return value;
}

// A copy of the text of an LtmPath object (TypeError naming LtmPath; "Already mutably borrowed").
record::Text extract_ltmpath(PyObject* object);

// The object-path attribute `name` of a record whose field `name` is a path: an LtmPath object out,
// a copy of an LtmPath's text in. Its items: the getter, then the setter.
template <class T>
LtmPath path_name_get(const T& value) {
  return LtmPath{value.name};
}
template <class T>
void path_name_set(T& value, PyObject* path) {
  value.name = extract_ltmpath(path);
}
template <class T>
constexpr auto path_name() {
  return std::array{py::getter_of<&path_name_get<T>>("name"), py::setter_of<&path_name_set<T>>("name")};
}

// Raises the Python exception of a path accessor's error: ValueError "Invalid object path: " +
// repr(path), "No port found!", "invalid digit found in string" or "number too large to fit in
// target type"; RuntimeError "Invalid partition name!".
[[noreturn]] void raise_path_error(PathError error, std::string_view path);

template <class T>
T path_value_or_raise(PathResult<T> result, std::string_view path) {
  if (!result) raise_path_error(result.error(), path);
  return std::move(result).value();
}

}  // namespace qv::ltm
