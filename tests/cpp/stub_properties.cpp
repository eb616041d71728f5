// Prints the field attributes of the classes over records, from which scripts/stub-properties
// writes their lines in the type stub (src/quilvarn.pyi). It walks the field table of LTM and the
// tables nested in it (the kinds of LtmKinds, a pool's members and their FQDN settings, a virtual
// server's profiles and source translation), each class once, and prints one line for each field
// in table order:
//
//   <class>\t<attribute>\t<type read>\t<type set>
//
// the class by its Python name, the attribute by the name its table gives it, and the types as the
// binding converts them: a getter hands out a copy (a list as a new list), a setter takes what
// py::convert takes (any sequence for a list, any SupportsIndex for a number).
#include <cstdint>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "classes/classes.hpp"

namespace {

using qv::record::FieldKind;
using qv::record::FieldList;
using qv::record::RecordTable;

struct PythonType {
  std::string read;
  std::string set;
};

template <class R>
std::string class_name() {
  return qv::py::ClassInfo<R>::name;
}

template <class T, auto M>
using member_t = std::remove_cvref_t<decltype(std::declval<T&>().*M)>;

// The kind the framework gives the field (record/record.hpp).
template <auto M>
constexpr FieldKind kind_of = qv::record::field<M>("").kind;

template <class T, auto M>
PythonType python_type() {
  using F = member_t<T, M>;
  constexpr FieldKind kind = kind_of<M>;
  if constexpr (kind == FieldKind::Text) {
    return {"str", "str"};
  } else if constexpr (kind == FieldKind::OptionalText) {
    return {"str | None", "str | None"};
  } else if constexpr (kind == FieldKind::U16) {
    return {"int", "SupportsIndex"};
  } else if constexpr (kind == FieldKind::Bool) {
    return {"bool", "bool"};
  } else if constexpr (kind == FieldKind::TextList) {
    return {"list[str]", "Sequence[str]"};
  } else if constexpr (kind == FieldKind::PairList) {
    return {"list[tuple[str, list[str]]]", "Sequence[tuple[str, Sequence[str]]]"};
  } else if constexpr (kind == FieldKind::Record) {
    return {class_name<F>(), class_name<F>()};
  } else {
    static_assert(kind == FieldKind::RecordList, "a field kind without its Python type here");
    const std::string element = class_name<typename F::value_type>();
    return {"list[" + element + "]", "Sequence[" + element + "]"};
  }
}

template <class T>
void print_class(std::set<std::string>& printed);

// The class of a nested record or of a list's records.
template <class T, auto M>
void print_nested(std::set<std::string>& printed) {
  using F = member_t<T, M>;
  if constexpr (kind_of<M> == FieldKind::Record) {
    print_class<F>(printed);
  } else if constexpr (kind_of<M> == FieldKind::RecordList) {
    print_class<typename F::value_type>(printed);
  }
}

template <class T, auto... Members>
void print_fields(const FieldList<Members...>& list, std::set<std::string>& printed) {
  std::size_t i = 0;
  auto print_line = [&](const PythonType& type) {
    std::cout << class_name<T>() << '\t' << list.attribute(i++) << '\t' << type.read << '\t' << type.set << '\n';
  };
  (print_line(python_type<T, Members>()), ...);
  (print_nested<T, Members>(printed), ...);
}

template <class T>
void print_class(std::set<std::string>& printed) {
  if (!printed.insert(class_name<T>()).second) return;
  print_fields<T>(RecordTable<T>::fields, printed);
}

}  // namespace

int main() {
  std::set<std::string> printed;
  print_class<qv::ltm::LTM>(printed);
  return std::cout.flush() ? 0 : 1;
}
