#pragma once
// The object grammars and the whole-configuration parser. Each reads from the start of
// the text it is given and returns the unparsed rest with its record, or a ParseError.
// The records view the text, which must outlive them.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "brelmark/parse.hpp"
#include "brelmark/records.hpp"

namespace brelmark {

// The text after one leading byte-order mark (U+FEFF, as UTF-8), or the whole text when it
// has none. Listings saved by some editors begin with one; the whole-configuration parsers
// skip it, and so should every caller that reads an object from the start of a text.
constexpr std::string_view skip_byte_order_mark(std::string_view text) noexcept {
  return text.starts_with("\xEF\xBB\xBF") ? text.substr(3) : text;
}

// One object at the start of the text (white space before it allowed).
ParseResult<ParsedVirtualServer> parse_virtual_server(std::string_view text);
ParseResult<ParsedPool> parse_pool(std::string_view text);
ParseResult<ParsedPartition> parse_partition(std::string_view text);
ParseResult<ParsedSnatPool> parse_snat_pool(std::string_view text);

// ---- The kinds of object of a whole configuration ------------------------------------

enum class ObjectKind : std::uint8_t { partition, virtual_server, pool, snat_pool };

// A kind of object: its enumerator, the keyword that begins each object of the kind, and (as
// `Record`) the record its grammar reads.
template <class Parsed>
struct ObjectKindRow {
  using Record = Parsed;
  ObjectKind kind;
  std::string_view keyword;
};

// The kinds, in the one order of every list of them (ObjectKind, the sink's methods, the grammars
// of the whole-configuration parse, which tries them on an item in this order, the LTM's lists
// and LtmKinds); no keyword begins another, so the order changes no result. Every other list of
// the kinds follows from this table: the counts, the collected lists, the keyword tests and the
// estimates. A kind is added by its enumerator, its record, a row here, its grammar with its row
// of the grammars' table (kObjectGrammars, src/grammar/grammars.hpp) and the sink's methods.
inline constexpr std::tuple kObjectKindRows{
    ObjectKindRow<ParsedPartition>{ObjectKind::partition, "auth partition"},
    ObjectKindRow<ParsedVirtualServer>{ObjectKind::virtual_server, "ltm virtual"},
    ObjectKindRow<ParsedPool>{ObjectKind::pool, "ltm pool"},
    ObjectKindRow<ParsedSnatPool>{ObjectKind::snat_pool, "ltm snatpool"},
};
inline constexpr std::size_t kObjectKinds = std::tuple_size_v<decltype(kObjectKindRows)>;
static_assert(std::apply([](const auto&... k) { return ((1u << static_cast<unsigned>(k.kind)) | ...); },
                         kObjectKindRows) == (1u << kObjectKinds) - 1,
              "a row of kObjectKindRows for each ObjectKind");

// The kind whose record is `Parsed`.
template <class Parsed>
inline constexpr ObjectKind object_kind = std::get<ObjectKindRow<Parsed>>(kObjectKindRows).kind;

// `Use<Parsed...>`: a template applied to the kinds' records, in the table's order.
template <template <class...> class Use, class Table = std::remove_const_t<decltype(kObjectKindRows)>>
struct WithObjectRecords;
template <template <class...> class Use, class... Rows>
struct WithObjectRecords<Use, std::tuple<Rows...>> {
  using type = Use<typename Rows::Record...>;
};

// The keyword that begins an object of the kind: "auth partition", "ltm virtual", "ltm pool",
// "ltm snatpool".
constexpr std::string_view object_keyword(ObjectKind kind) noexcept {
  return std::apply([kind](const auto&... k) {
    std::string_view keyword;
    ((k.kind == kind ? void(keyword = k.keyword) : void()), ...);
    return keyword;
  }, kObjectKindRows);
}

// A whole configuration: the objects of each kind that parse, a list per kind, each in text order
// (the partitions followed by "Common" when none has that name).
template <class... Parsed>
struct ObjectLists {
  std::tuple<std::vector<Parsed>...> lists;
  template <class P>
  std::vector<P>& of() noexcept {
    return std::get<std::vector<P>>(lists);
  }
  template <class P>
  const std::vector<P>& of() const noexcept {
    return std::get<std::vector<P>>(lists);
  }
};
using ParsedConfig = WithObjectRecords<ObjectLists>::type;

// A whole configuration (after a leading byte-order mark): every object of the kinds above that
// parses; everything else is skipped.
ParseResult<ParsedConfig> parse_config(std::string_view text);

// The starts of the lines of a text that begin with an object's keyword and a blank, increasing.
using HeaderLines = std::vector<const char*>;

// An item of a whole configuration that the parser skipped although it begins with an object's
// keyword, followed by white space, "{" or the end of the text: the grammar of that kind failed
// on it. (A longer word that begins with a keyword, such as "ltm virtual-address", names another
// kind and is no skipped object.) Both places are in the parsed text.
//
// The same report tells more losses, each in its place: a property that a kept object was read
// without because its value or block did not read (`dropped_property`: `at` the object's keyword,
// `error_at` the property's, `kind` the object's), or kept with a quoted text that runs over lines
// reading as the listing's structure, which may lack its closing quote (`open_quote`: `error_at`
// the opening quote, `property` with the quoted text), or holding a quote that is no quoted text's
// own, a word's or one that closes right before a word (`stray_quote`: `error_at` that quote, the
// first of the object; stray_quote tells which); and what the exact reading of the text outside
// the objects of the four kinds finds there (its braces counted outside quoted texts and comment
// lines): an object of another kind that has not closed where the next object of the four kinds
// begins (`unclosed_item`) or where the text ends (`unclosed_at_end`), `at` its first line, and a
// line that belongs to no object: a "}" that closes none, or a line that is no comment line and
// opens none, such as loose words (`loose_line`: `at` the line). A listing whose objects of every
// kind close tells none of these three.
struct SkippedObject {
  // loose_line stays last: the counts by What of the library's users run to it.
  enum class What : std::uint8_t {
    object, unclosed_item, dropped_property, open_quote, stray_quote, unclosed_at_end, loose_line
  };
  const char* at;         // its keyword
  const char* error_at;   // where the grammar failed; null for Incomplete (the text ended)
  // The kind of the object (`object`, `dropped_property`); none for what belongs to no object of
  // the four kinds (`unclosed_item`, `unclosed_at_end`, `loose_line`).
  std::optional<ObjectKind> kind;
  ParseError::Type type;  // Error or Incomplete
  ParseErrorKind error;   // Error only
  What what = What::object;
  DroppedProperty property{};  // dropped_property only
  // object only: why it was skipped where its grammar is not to blame: the next object's line cut
  // it short (`error_at` that line), a quoted text that a line beginning an object ended
  // unclosed, opening at `quote_at`, or a line outside every object that would begin an object of
  // the four kinds but for the quotes among its words (`quote_in_keyword`: `at` the line, `error_at`
  // its first quote), such as a quote put into the keyword; its text is read as another kind's.
  enum class Cut : std::uint8_t { none, next_object, unclosed_quote, quote_in_keyword };
  Cut cut = Cut::none;
  const char* quote_at = nullptr;
};

// Receives the objects of a whole configuration one at a time, each as soon as it is
// parsed, so that a caller can convert it while it is still in cache and keep no
// parsed record longer than that: `on_object` has an overload for each kind's record.
//
// The events of one parse, in text order. This listing (its line numbers at the left)
//
//    1  auth partition Tenant {          12      }
//    2      description "tenant"         13  }
//    3  }                                14  ltm profile tcp /Tenant/tcp {
//    4  ltm virtual /Tenant/broken {     15      defaults-from /Common/tcp
//    5  }                                16  ltm snatpool /Tenant/snat {
//    6  ltm pool /Tenant/web {           17      members {
//    7      members {                    18          /Tenant/10.0.1.1
//    8          /Tenant/10.0.0.1:80 {    19      }
//    9              address 10.0.0.1     20  }
//   10              priority-group 70000 21  loose words
//   11          }
//
// hands its sink, and nothing else:
//
//   on_object(ParsedPartition)     "Tenant", line 1
//   on_skipped(object)             kind virtual_server, `at` line 4, `error_at` line 5 (an empty body)
//   on_skipped(dropped_property)   kind pool, `at` line 6, `error_at` line 10, property "priority-group"
//   on_object(ParsedPool)          "/Tenant/web", line 6, read without that property
//   on_skipped(unclosed_item)      no kind, `at` line 14: the profile is still open where line 16
//                                  begins an object
//   on_object(ParsedSnatPool)      "/Tenant/snat", line 16
//   on_skipped(loose_line)         no kind, `at` line 21
//   on_object(ParsedPartition)     "Common", viewing a text of the library's own: no partition of the
//                                  listing has that name
//
// A property dropped is told just before its object; what the text outside the objects tells,
// before the next object, or at the end before "Common". From an object skipped, the text up to
// the next object read belongs to that object's item and tells nothing more (loose words between
// lines 5 and 6 would not be told). `ConfigStream.HandsOnTheWorkedExampleOfTheSink`
// (brelmark/tests/test_config_stream.cpp) parses this listing and checks these events.
class ConfigSink {
 public:
  virtual void on_object(ParsedPartition&& object) = 0;
  virtual void on_object(ParsedVirtualServer&& object) = 0;
  virtual void on_object(ParsedPool&& object) = 0;
  virtual void on_object(ParsedSnatPool&& object) = 0;
  // Each object skipped, in its place among the objects; ignored unless a sink wants them.
  virtual void on_skipped(const SkippedObject&) {}

 protected:
  ~ConfigSink() = default;
};

// A ConfigSink that hands the objects of every kind to `Derived::take(Parsed&&)` (a member
// template, or an overload for each record): for a sink that treats the kinds alike.
template <class Derived>
class ObjectSink : public ConfigSink {
 public:
  void on_object(ParsedPartition&& object) final { static_cast<Derived*>(this)->take(std::move(object)); }
  void on_object(ParsedVirtualServer&& object) final { static_cast<Derived*>(this)->take(std::move(object)); }
  void on_object(ParsedPool&& object) final { static_cast<Derived*>(this)->take(std::move(object)); }
  void on_object(ParsedSnatPool&& object) final { static_cast<Derived*>(this)->take(std::move(object)); }
};

static_assert(kObjectKinds == 4,
              "ConfigSink and ObjectSink (brelmark/grammar.hpp) have an on_object for each kind of kObjectKindRows: "
              "add the new kind's record to both");

// The parser of parse_config, handing every object to `sink` instead of collecting it:
// the same objects in text order (each skipped object in its place, to on_skipped), and
// last, when no partition was named exactly "Common", the partition { "Common", "", 0 }.
// The result holds the unparsed rest. An
// exception from the sink ends the parse and passes on.
//
// A line that begins with an object's keyword (its words apart by any run of blanks), blanks, a
// name and "{" always begins an item: an item before it that has not closed by then (an object of
// the four kinds, skipped as not parsing, or an item of another kind, told as unclosed) ends
// there, and so does a quoted text still open before it (the object holding it is skipped).
// `headers` are the text's lines that may begin so (from config_counts_estimate); without them the
// parse finds them itself.
ParseResult<std::monostate> parse_config_into(std::string_view text, ConfigSink& sink,
                                              const HeaderLines* headers = nullptr);

// What the text after an object that an object parser read tells (`rest`, the end of `text`),
// read as the text outside the objects of a whole configuration is: its lines that belong to no
// object and an item of another kind left unclosed at the end of the text, to `sink.on_skipped`.
// An object of any kind whose braces close tells nothing.
void tell_text_after(std::string_view text, std::string_view rest, ConfigSink& sink);

// The "}" that closes the object that begins at `object` (its keyword, in `text`): where its
// braces, counted from there as the text outside the objects counts them (outside quoted texts and
// comment lines), come back to none; null where they do not by the end of the text.
const char* object_close(std::string_view text, const char* object);

// The first double quote of the text of an object of the four kinds that is no quoted text's own,
// as no listing is written: one inside or at the end of a word, one that opens a quoted text that
// does not close, or the closing quote of one with a character of a word right after it ("a"b);
// null where there is none. The object begins at `object` in `text` and its rest (what its parser
// left after its "}") is `rest`; its text is read to the end of the line of its "}". A quote a
// backslash escapes, the one-character word {"} and the quotes of comment lines are passed, and so
// are quoted texts that close before white space or "}", over any number of lines. None either where
// the object's `dropped` tells a quoted text that may lack its closing quote: that is told already.
const char* stray_quote(std::string_view text, const char* object, std::string_view rest,
                        const DroppedProperties& dropped);

// The kind of the object that the line `line` begins (its keyword, its words apart by any run of
// blanks, blanks, a name and "{"), as the whole-configuration parse tells a line that always begins
// one; none where it begins none.
std::optional<ObjectKind> object_begun(std::string_view line);

// How many objects of each kind a sink has been handed, and how many skipped objects.
struct ConfigCounts {
  std::array<std::size_t, kObjectKinds> objects{};  // by ObjectKind
  std::size_t skipped = 0;
  std::size_t& operator[](ObjectKind kind) noexcept { return objects[static_cast<std::size_t>(kind)]; }
  std::size_t operator[](ObjectKind kind) const noexcept { return objects[static_cast<std::size_t>(kind)]; }
  bool operator==(const ConfigCounts&) const = default;
};

// How many objects of each kind parse_config_into is likely to hand its sink, from a scan
// for the lines (after a leading byte-order mark) that begin with a kind's keyword (its words
// apart by any run of blanks) and a blank, and one partition more for "Common": exact for a
// listing whose objects start at the start of a line, with a blank after the keyword, and
// all parse; more where such a line does not begin an object that parses; fewer where an
// object starts elsewhere. For reserving lists before the parse.
// With `headers`, the starts of those lines are appended to it, increasing.
ConfigCounts config_counts_estimate(std::string_view text, HeaderLines* headers = nullptr);

// A pool member's destination: [partition/]a.b.c.d[%rd][:port-or-service].
ParseResult<MemberAddress> parse_member_address(std::string_view text);

}  // namespace brelmark
