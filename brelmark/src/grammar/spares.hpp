#pragma once
// The room of the lists a whole-configuration parse builds, kept from one object to the next.
//
// The parse hands each record to its sink, which converts it at once, and the record is freed;
// the next object of its kind needs lists about as long again. Taken from the heap anew, each
// list costs a malloc and a free, and a list that grows one element at a time a few more: tens of
// thousands of each a parse of a large listing. So the context of the parse keeps their room:
// the lists of a record handed on are given back, emptied, and the next reading of its kind
// starts with them; a list that a new one replaces is given back, and the next list of its
// elements is built in it.
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "brelmark/grammar.hpp"
#include "brelmark/records.hpp"
#include "grammars.hpp"
#include "lexer.hpp"

namespace brelmark::lex {

// Whether `Record` is the record of a kind of object: one the parse hands on.
template <class Record>
inline constexpr bool kHandedOn = std::apply([](const auto&... g) {
  return (std::is_same_v<typename std::remove_cvref_t<decltype(g)>::Record, Record> || ...);
}, kObjectKindRows);

struct Spares {
  // A record of each kind, which holds only the room of its kept lists (their elements cleared).
  WithObjectRecords<std::tuple>::type records;
  // A list of each kind of element that the grammars build before it replaces a record's.
  std::tuple<std::vector<Input>, std::vector<ParsedProfile>, std::vector<ParsedPoolMember>> lists;
};

// A new record to read an object of its kind into: with the room of the lists of the last one
// given back, where the context keeps any.
template <class Record>
Record fresh_record(ParseContext& cx) noexcept {
  Record record;
  if constexpr (kHandedOn<Record>) {
    if (Spares* spares = cx.spares()) {
      Record& kept = std::get<Record>(spares->records);
      std::apply([&](auto... field) { ((record.*field).swap(kept.*field), ...); }, KeptLists<Record>::fields);
    }
  }
  return record;
}

// Keeps the room of the lists of a record that was handed on, for fresh_record.
template <class Record>
void give_back_record(ParseContext& cx, Record& used) noexcept {
  Spares* spares = cx.spares() ? cx.spares() : cx.make_spares();
  if (!spares) return;
  Record& kept = std::get<Record>(spares->records);
  std::apply([&](auto... field) { (((used.*field).clear(), (used.*field).swap(kept.*field)), ...); },
             KeptLists<Record>::fields);
}

// An empty list to build a new one in: with the room of one given back, where the context keeps
// one.
template <class T>
std::vector<T> spare_list(ParseContext& cx) noexcept {
  if (Spares* spares = cx.spares()) return std::exchange(std::get<std::vector<T>>(spares->lists), {});
  return {};
}

// Keeps the room of a list that is no longer needed (one that a new list replaced), for
// spare_list, where it is more than the context keeps.
template <class T>
void give_back_list(ParseContext& cx, std::vector<T>&& list) noexcept {
  Spares* spares = cx.spares();
  if (!spares) return;
  std::vector<T>& kept = std::get<std::vector<T>>(spares->lists);
  if (list.capacity() <= kept.capacity()) return;
  list.clear();
  kept.swap(list);
}

// Replaces `field` by `built` (a list from spare_list), and gives back the room left over. Where
// the field has room enough, the elements are copied and each list keeps its room: the lists of
// one kind of element are of many lengths (a VLAN list's one name, a SNAT pool's dozens), and
// room passed on from field to field would grow again in each.
template <class T>
void replace_list(ParseContext& cx, std::vector<T>& field, std::vector<T>&& built) {
  if (field.capacity() >= built.size()) {
    field.assign(built.begin(), built.end());
    give_back_list(cx, std::move(built));
  } else {
    give_back_list(cx, std::exchange(field, std::move(built)));
  }
}

}  // namespace brelmark::lex
