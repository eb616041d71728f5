#pragma once
// The members of a model class whose value is a record (record/record.hpp): the attributes of its
// fields, the static readers from_json / from_yaml / from_toml, the writers to_json / to_yaml /
// to_toml / try_to_csv / to_dict and new_default.
//
//   static constexpr auto table = py::item_table(
//       py::record_fields<Pool>(path_name<Pool>()),  // the fields, `name` served by the class
//       py::record_readers<Pool>(),          // from_json, from_yaml, from_toml
//       py::record_writers<Pool>(),          // to_json, to_yaml, to_toml, try_to_csv, to_dict
//       ...);
//
// Errors seen by Python:
//   - a reader's failure: RuntimeError with the reader's message;
//   - a CSV writer's refusal (a list, a record that cannot stand under one header row): ValueError
//     with its text;
//   - the JSON, YAML, TOML and dict writers cannot fail for the model's records: a failure is a
//     fault of the module (py::fault_err with the writer's debug description);
//   - running out of memory, in any of them: MemoryError.
#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "formats/csv/csv.hpp"
#include "formats/json/json.hpp"
#include "formats/toml/toml.hpp"
#include "formats/yaml/yaml.hpp"
#include "py/class.hpp"
#include "py_records/dict.hpp"
#include "py_records/thread_count.hpp"
#include "py_records/utf8_str.hpp"
#include "py/unlocked.hpp"

namespace qv::py {

namespace record_detail {

template <class T>
inline constexpr ArgumentSpec kFromJson{ClassInfo<T>::name, "from_json", {"json"}, 1};
template <class T>
inline constexpr ArgumentSpec kFromYaml{ClassInfo<T>::name, "from_yaml", {"yaml"}, 1};
template <class T>
inline constexpr ArgumentSpec kFromToml{ClassInfo<T>::name, "from_toml", {"toml"}, 1};

// A new object of class T read from a document by `Read(text, def, record)`: the record is read in
// place, inside the new object, so that nothing is moved afterwards; a large text without the
// interpreter lock. A reader's failure becomes RuntimeError with its message; the half-read object
// is dropped.
template <class T, qv::formats::ReadRecord Read>
Ref read_new(const Arguments& args) {
  std::string_view text = args.get<std::string_view>(0);
  Ref object = Class<T>::new_instance(T{});
  T& value = reinterpret_cast<ClassObject<T>*>(object.get())->value;
  // The new object is nobody else's yet, so a large text is read into it without the lock.
  qv::formats::ReadStatus read =
      unlocked_for(text.size(), [&] { return Read(text, qv::record::record_def<T>, &value); });
  if (!read) raise(PyExc_RuntimeError, read.error());
  return object;
}

// Every format's writer goes through one template, write_document, with the format's function
// (formats/format.hpp) and the way its failure reaches Python.
enum class WriteFailure {
  ValueError,  // a refusal of the value: ValueError with the error's message
  Fault,       // cannot happen for the model's records: a fault with the error's debug form
};

// A format's writer and how its failure reaches Python.
struct DocumentWriter {
  qv::formats::WriteRecord write;
  WriteFailure failure;
};

// The JSON writer's threads are chosen at the call, while the interpreter lock is held, and only
// where a list is long enough to cut (py_records/thread_count.hpp).
inline qv::formats::WriteStatus write_json(std::string& out, const qv::record::RecordDef& def, const void* record) {
  const std::size_t threads = qv::json::write_cuts(def, record) ? thread_count() : 1;
  return qv::json::write_record(out, def, record, threads);
}

inline constexpr DocumentWriter kJsonWriter{&write_json, WriteFailure::Fault};
inline constexpr DocumentWriter kYamlWriter{&qv::yaml::write_record, WriteFailure::Fault};
inline constexpr DocumentWriter kTomlWriter{&qv::toml::write_record, WriteFailure::Fault};
inline constexpr DocumentWriter kCsvWriter{&qv::csv::write_record, WriteFailure::ValueError};

// The document of a value of class T written by `Writer`, or its failure raised as the writer says.
template <class T, const DocumentWriter& Writer>
Ref write_document(const T& value) {
  std::string out;
  qv::formats::WriteStatus written = Writer.write(out, qv::record::record_def<T>, &value);
  if (!written) {
    if (Writer.failure == WriteFailure::ValueError) raise(PyExc_ValueError, written.error().message);
    fault_err(written.error().debug);
  }
  return utf8_str(out);
}

// The writer methods, by the names record_writers lists them under.
template <class T>
inline constexpr auto& to_json = write_document<T, kJsonWriter>;
template <class T>
inline constexpr auto& to_yaml = write_document<T, kYamlWriter>;
template <class T>
inline constexpr auto& to_toml = write_document<T, kTomlWriter>;
template <class T>
inline constexpr auto& try_to_csv = write_document<T, kCsvWriter>;

template <class T>
Ref to_dict(const T& value) {
  try {
    return py::to_dict(value);
  } catch (const ErrorAlreadySet&) {
    fault_pending();
  }
}

// The attribute items of every field of a FieldList, in table order.
template <auto... Members, std::size_t... I>
constexpr std::array<Item, sizeof...(Members)> field_items(const qv::record::FieldList<Members...>& list,
                                                           std::index_sequence<I...>) {
  return {field<Members>(list.attribute(I))...};
}

// Whether `name` is a Python identifier of ASCII letters, digits and "_".
constexpr bool is_identifier(std::string_view name) {
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (name.empty() || !letter(name[0])) return false;
  for (char c : name) {
    if (!letter(c) && !(c >= '0' && c <= '9')) return false;
  }
  return true;
}

// The one attribute name of a group of items that serves a field in its place.
constexpr std::string_view own_name(std::span<const Item> items) {
  if (items.empty() || items[0].kind != Item::Kind::attribute) throw "a field is served by attribute items";
  for (const Item& item : items) {
    if (item.kind != Item::Kind::attribute || std::string_view(item.name) != items[0].name) {
      throw "the items that serve a field share its one attribute name";
    }
  }
  return items[0].name;
}

}  // namespace record_detail

// The attributes of the fields of T, in the order of its field table (a field_list) and under the
// names the table gives them: each a getter handing out a copy and a setter that converts and
// replaces (py::field). A field the class serves otherwise (an object path as an LtmPath, a
// write-only attribute) is given as one part of `own`: an item or group of items of the field's
// attribute name, which takes the field's place. A part that names no field, or a field named
// twice, stops the build.
template <class T, class... Own>
constexpr auto record_fields(const Own&... own) {
  using List = std::remove_cvref_t<decltype(qv::record::RecordTable<T>::fields)>;
  constexpr const List& list = qv::record::RecordTable<T>::fields;
  const auto generated = record_detail::field_items(list, std::make_index_sequence<List::count>());
  const std::array<std::span<const Item>, sizeof...(Own)> parts{detail::items_of(own)...};
  std::array<std::size_t, List::count> served_by{};  // 1 + the index of the part, 0: the field item
  for (std::size_t i = 0; i < List::count; ++i) {
    if (!record_detail::is_identifier(list.attribute(i))) {
      throw "a field whose key is no Python name with \"-\" written \"_\" (\"tcp.ports\") names its attribute "
            "after the key: field<&R::tcp_ports>(\"tcp.ports\", \"tcp_ports\")";
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (std::string_view(list.attribute(j)) == list.attribute(i)) throw "two fields share an attribute name";
    }
  }
  for (std::size_t p = 0; p < parts.size(); ++p) {
    const std::string_view name = record_detail::own_name(parts[p]);
    std::size_t i = 0;
    while (i < List::count && name != list.attribute(i)) ++i;
    if (i == List::count) throw "an own attribute names no field";
    if (served_by[i] != 0) throw "a field is served by one part";
    served_by[i] = p + 1;
  }
  std::array<Item, List::count - sizeof...(Own) + (detail::item_count<Own> + ... + 0)> table{};
  std::size_t next = 0;
  for (std::size_t i = 0; i < List::count; ++i) {
    if (served_by[i] == 0) {
      table[next++] = generated[i];
    } else {
      for (const Item& item : parts[served_by[i] - 1]) table[next++] = item;
    }
  }
  return table;
}

// The static method `new_default` of a class whose default is the value-initialised record.
template <class T>
T record_new_default() {
  return T{};
}

// The static readers from_json(json), from_yaml(yaml), from_toml(toml), in this order.
template <class T>
constexpr auto record_readers() {
  using namespace record_detail;
  return std::array{
      static_method<kFromJson<T>, &read_new<T, &qv::json::read_record>>("from_json"),
      static_method<kFromYaml<T>, &read_new<T, &qv::yaml::read_record>>("from_yaml"),
      static_method<kFromToml<T>, &read_new<T, &qv::toml::read_record>>("from_toml"),
  };
}

// The writers to_json, to_yaml, to_toml, try_to_csv, to_dict, in this order.
template <class T>
constexpr auto record_writers() {
  using namespace record_detail;
  return std::array{
      method<&record_detail::to_json<T>>("to_json"),
      method<&record_detail::to_yaml<T>>("to_yaml"),
      method<&record_detail::to_toml<T>>("to_toml"),
      method<&record_detail::try_to_csv<T>>("try_to_csv"),
      method<&record_detail::to_dict<T>>("to_dict"),
  };
}

}  // namespace qv::py
