#pragma once
// The whole configuration: the record LTM with its four lists, its construction from a whole
// configuration text. The Python class LTM is in ltm_py.cpp.
#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <brelmark/grammar.hpp>
#include <runtime/spare_room.hpp>

#include "ltm/partition.hpp"
#include "ltm/pool.hpp"
#include "ltm/snat_pool.hpp"
#include "ltm/virtual_server.hpp"
#include "record/record.hpp"

namespace qv::ltm {

// A whole configuration. Each list keeps its order (text order, document order or the order a
// caller gave); nothing links, indexes or de-duplicates the elements. The lists may take objects
// built in their spare room (the parse in pieces builds each piece's objects there, pieces.cpp).
struct LTM {
  runtime::SpareRoomVector<Partition> partitions;
  runtime::SpareRoomVector<VirtualServer> virtual_servers;
  runtime::SpareRoomVector<Pool> pools;
  runtime::SpareRoomVector<SnatPool> snat_pools;
  friend bool operator==(const LTM&, const LTM&) = default;
};

namespace detail {
template <class Convert>
struct ParsedOf;
template <class R, class P, class... Rest>
struct ParsedOf<R (*)(const P&, Rest...)> {
  using type = P;
};
}  // namespace detail

// A kind of object as the model holds it: its records' list in an LTM (`List`) and the
// conversion from its parsed object (`Convert`), which returns the record or fills one built
// where it stays (`<kind>_from_parsed_into`).
template <auto List, auto Convert>
struct LtmKind {
  using Record = typename std::remove_reference_t<decltype(std::declval<LTM&>().*List)>::value_type;
  using Parsed = typename detail::ParsedOf<decltype(Convert)>::type;
  static constexpr auto list = List;
  static constexpr brelmark::ObjectKind kind = brelmark::object_kind<Parsed>;

  // Appends the record of `parsed` to `records` (a std::vector, or a piece's share of one).
  template <class Records>
  static void append(const Parsed& parsed, Records& records) {
    if constexpr (std::is_invocable_v<decltype(Convert), const Parsed&, Record&>) {
      Convert(parsed, records.emplace_back());
    } else {
      records.emplace_back(Convert(parsed));
    }
  }
};

// The kinds of object of an LTM, one for each of brelmark's kinds, in the order of its lists.
// Every list of the kinds in the model follows from this one: the lists reserved, the converting
// sink, the pieces' shares of the lists and their joins.
using LtmKinds = std::tuple<LtmKind<&LTM::partitions, &partition_from_parsed>,
                            LtmKind<&LTM::virtual_servers, &virtual_server_from_parsed_into>,
                            LtmKind<&LTM::pools, &pool_from_parsed_into>,
                            LtmKind<&LTM::snat_pools, &snat_pool_from_parsed>>;
static_assert([]<class... K>(std::tuple<K...>*) {
  std::size_t index = 0;
  return sizeof...(K) == brelmark::kObjectKinds && ((static_cast<std::size_t>(K::kind) == index++) && ...);
}(static_cast<LtmKinds*>(nullptr)),
              "LtmKinds (src/ltm/ltm.hpp) has a kind for each of brelmark's, at the index of its ObjectKind: "
              "add the new kind's LtmKind in the order of kObjectKindRows");

// Calls `f(K{})` for each LtmKind K, in the order of LtmKinds.
template <class F>
void each_ltm_kind(F&& f) {
  [&]<class... K>(std::tuple<K...>*) { (f(K{}), ...); }(static_cast<LtmKinds*>(nullptr));
}

// The LtmKind of the parsed record `Parsed`: the one at the index of its kind.
template <class Parsed>
using LtmKindOf = std::tuple_element_t<static_cast<std::size_t>(brelmark::object_kind<Parsed>), LtmKinds>;

// What a reading of text lost (brelmark::SkippedObject): the objects of the four kinds skipped
// because they do not parse, the items of other kinds cut short at a line beginning an object,
// the properties of kept objects read as their defaults, and the lines that belong to no object.
// How many of each, and the first kReported of each in text order.
struct SkippedObjects {
  static constexpr std::size_t kReported = 5;
  using What = brelmark::SkippedObject::What;
  static constexpr std::size_t kWhats = static_cast<std::size_t>(What::loose_line) + 1;  // the last What
  std::array<std::size_t, kWhats> counts{};
  std::vector<brelmark::SkippedObject> first;  // in text order

  bool empty() const noexcept { return std::all_of(counts.begin(), counts.end(), [](std::size_t n) { return n == 0; }); }
  // Takes one more; kept while fewer than kReported of its kind are.
  void add(const brelmark::SkippedObject& s) {
    const auto what = static_cast<std::size_t>(s.what);
    if (counts[what]++ < kReported) first.push_back(s);
  }
  // Keeps one more already counted, while fewer than kReported of its kind are kept.
  void keep(const brelmark::SkippedObject& s) {
    std::size_t kept = 0;
    for (const brelmark::SkippedObject& f : first) kept += f.what == s.what;
    if (kept < kReported) first.push_back(s);
  }
};

// A sink that keeps the notes of what a reading lost and no object: for a stretch read again, or
// the text after an object read alone.
class NoteSink final : public brelmark::ObjectSink<NoteSink> {
 public:
  explicit NoteSink(SkippedObjects& notes) : notes_(notes) {}
  template <class Parsed>
  void take(Parsed&&) {}
  void on_skipped(const brelmark::SkippedObject& s) override { notes_.add(s); }

 private:
  SkippedObjects& notes_;
};

// True where ltm_from_text cuts a text of this size into pieces: only then is it worth more than one
// thread, so that a caller chooses a count only then.
bool ltm_cuts(std::size_t text_bytes) noexcept;

// Of `threads` (the count the caller chose), the threads to give ltm_from_text for a text of this
// size: 1 where the text is not cut, else as many as the process's address-space limit leaves room
// for beside the one pass the pieces may fall back to (runtime::threads_with_room).
std::size_t ltm_workers(std::size_t text_bytes, std::size_t threads) noexcept;

// Every "auth partition", "ltm virtual", "ltm pool" and "ltm snatpool" object of the text, each
// converted as its own class converts it, in text order; a partition "Common" is appended when no
// partition has exactly that name. Unknown text and objects that do not parse are skipped; the
// latter are told in `skipped` where one is given. A large text is parsed and converted in pieces
// on `workers` threads at the same time, with the same result; where the pieces run out of
// memory, what they built is freed and the text is read again in one pass, which needs less. The
// whole-text parser never fails; if it did, that fault is thrown as std::logic_error.
LTM ltm_from_text(std::string_view text, std::size_t workers, SkippedObjects* skipped = nullptr);
// ltm_from_text on the machine's default count (runtime::default_thread_count), for a caller that
// lets no one choose it.
LTM ltm_from_text(std::string_view text);

// What was lost of the text, in a sentence for each kind of loss that `caller` ("LTM", "Pool",
// ...) had, joined by ". ":
//   "LTM skipped 2 objects that do not parse: ltm pool /Common/p (line 12): Tag at line 14; auth
//   partition P (line 20): Tag at line 21"
//   "LTM ended 1 unclosed item at the next object: line 3"
//   "Pool read 1 property as its default: ltm pool /Common/p (line 1): ratio at line 4: "x" is no
//   number from 0 to 65535"
// each object by its keyword, its name (at most 64 bytes, bytes other than printable ASCII
// written \xNN) and the lines of its keyword and of its error or property; after the first
// kReported of a kind, "; and N more".
std::string skipped_message(std::string_view text, const SkippedObjects& skipped, std::string_view caller = "LTM");

// What the reading of a single object of `text` lost, as skipped_message tells it: the properties
// it was read without (`at` its keyword), and what the text after it (`rest`, the end of `text`)
// tells as LTM tells the text outside its objects: lines that belong to no object, such as the
// object's own lines after a "}" that closed it early.
SkippedObjects object_losses(std::string_view text, const char* at, brelmark::ObjectKind kind,
                             const brelmark::DroppedProperties& dropped, std::string_view rest);

// "partitions: P, virtual_servers: V, pools: N, snat_pools: S".
std::string ltm_str(const LTM& value);
// "LTM at 0x<address>, " + the string form.
std::string ltm_repr(const LTM& value);

}  // namespace qv::ltm

template <>
struct qv::record::RecordTable<qv::ltm::LTM> {
  using R = qv::ltm::LTM;
  static constexpr std::string_view name = "LTM";
  static constexpr auto fields = field_list(
      field<&R::partitions>("partitions").required(),
      field<&R::virtual_servers>("virtual_servers").required(),
      field<&R::pools>("pools").required(),
      field<&R::snat_pools>("snat_pools").required());
};

namespace qv::ltm::detail {
template <class Kinds>
struct KindsFields;
template <class... K>
struct KindsFields<std::tuple<K...>> {
  using type = record::FieldList<K::list...>;
};
}  // namespace qv::ltm::detail
static_assert(std::is_same_v<std::remove_const_t<decltype(qv::record::RecordTable<qv::ltm::LTM>::fields)>,
                             qv::ltm::detail::KindsFields<qv::ltm::LtmKinds>::type>,
              "RecordTable<LTM> (src/ltm/ltm.hpp) has a field for the list of each kind of LtmKinds, in their order: "
              "add the new kind's list; mark it required() only where a document without it is to be refused");
