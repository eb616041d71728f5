#pragma once
// Reading the body of an object: a repetition of items, each one of the body's
// properties (tried in a fixed order) or an ignored item. Properties are stored into the
// record as they are read, so a later occurrence replaces an earlier one.
#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <algorithm>
#include <vector>

#include "brelmark/path.hpp"
#include "brelmark/records.hpp"
#include "lexer.hpp"
#include "spares.hpp"

namespace brelmark::body {

using lex::Input;
using lex::Unit;
using brelmark::DroppedProperties;

// What a body reader fills: the record, and the lists it has found but not yet collected; and
// the context of the parser call it reads in, which its scans take.
//
// A list can close at a "}" far away while the object around it fails to parse; the
// grammars then try again from the next line, meet the same list and would collect it
// again, once for every line. Whether a list parses, and where it ends, is cheap to learn
// again (the scans remember their walks); collecting its elements is not. So the readers
// collect a list at once only while it is short; a longer one they only check, noting
// where it begins, and it is collected once, when the whole object has parsed and is kept.
template <class Record>
struct Reading {
  // Collects the list at `at` into the record; `index` tells which part of it, where
  // the record holds several (the members of a pool).
  using Collect = void (*)(lex::ParseContext& cx, Input at, std::size_t index, Record& record);
  struct Later {
    Collect collect;
    Input at;
    std::size_t index;
  };

  // The record starts with the room of the lists of the last one of its kind handed on.
  explicit Reading(lex::ParseContext& context) noexcept : cx(context), record(lex::fresh_record<Record>(context)) {}

  lex::ParseContext& cx;
  Record record;
  std::vector<Later> later;  // in the order read
  bool words = false;        // the body is read as words (lex::words_follow), not line by line
  DroppedProperties dropped;      // in the order read
  const char* failed = nullptr;   // a property that fails the whole body, where one did

  [[gnu::cold, gnu::noinline]] void drop(Input keyword, Input at, Input value = {}) {
    Input after = lex::opt_ws(lex::drop(at, keyword.size()));
    dropped.push_back({keyword, at.data(), value, after.starts_with('{')});
  }

  // A quoted value of the property `keyword` that may lack its closing quote: told
  // (lex::quote_may_lack_close).
  [[gnu::cold, gnu::noinline]] void check_quote(Input keyword, Input value) {
    if (auto quoted = lex::quote_may_lack_close(cx, value)) dropped.push_back({keyword, value.data(), *quoted, false, true});
  }

  void defer(Collect collect, Input at, std::size_t index = 0) { later.push_back({collect, at, index}); }
  // A list of the kind `collect` collects was collected at once: it replaces those deferred.
  void collected(Collect collect) {
    if (!later.empty()) std::erase_if(later, [&](const Later& l) { return l.collect == collect; });
  }

  // The record with its lists collected. They are collected in the order read, so a
  // later list of a field replaces an earlier one, as when they are read at once.
  // A record that keeps what it was read without takes the drops too.
  Record finish() && {
    for (const Later& l : later) l.collect(cx, l.at, l.index, record);
    if constexpr (requires { record.dropped = std::move(dropped); }) record.dropped = std::move(dropped);
    return std::move(record);
  }
};

// A property's keyword where an item begins with it: `text` is the item (white space
// already passed) and begins with `keyword`; `word` is the length of the item's first word
// (its run outside white space), at least the keyword's.
struct Key {
  Input text;
  Input keyword;
  std::size_t word;

  // The text just after the keyword.
  Input after() const noexcept { return lex::drop(text, keyword.size()); }
  // Whether white space (or the end of the text) follows the keyword.
  bool whole_word() const noexcept { return word == keyword.size(); }
};

// Reads one property at `key` into the reading: the rest, or nothing when the property
// does not match there (the reading is then unchanged).
template <class Record>
using PropertyReader = std::optional<Input> (*)(const Key& key, Reading<Record>& reading);

template <class Record>
struct Property {
  Input keyword;
  PropertyReader<Record> read;
};

// The words that stand alone in most bodies read as words.
inline constexpr Input kStandaloneWords[]{"enabled", "disabled"};

// Where the bodies of one kind read their items otherwise than the others do.
struct ItemRules {
  bool at_least_one = false;  // a body without any item fails ("IsNot" where it begins)
  bool braced_lists = false;  // read line by line, an item that begins with "{" is a braced list
  std::span<const Input> standalone = kStandaloneWords;  // read as words, the words with no value
};

// The properties of one body, in the order they are tried, and the rules of its items; made by
// property_table below.
template <class Record, std::size_t N>
class PropertyTable {
  static_assert(N <= 32);

 public:
  constexpr PropertyTable(const Property<Record> (&properties)[N], ItemRules rules) : rules_(rules) {
    for (std::size_t i = 0; i < N; ++i) {
      readers_[i] = properties[i].read;
      keywords_[i] = properties[i].keyword;
      // read() tells a keyword from a longer first word by the word's length alone, and
      // closed_items() takes a "}" for the end of the body.
      for (char c : properties[i].keyword)
        if (lex::is_space(c)) throw "a property keyword holds no white space";
      if (properties[i].keyword[0] == '}') throw "a property keyword does not begin with \"}\"";
      by_first_[static_cast<unsigned char>(properties[i].keyword[0])] |= std::uint32_t{1} << i;
    }
  }

  std::span<const Input> keywords() const noexcept { return keywords_; }
  const ItemRules& rules() const noexcept { return rules_; }


  // The first property that matches at `in`, whose first word is `word` bytes long, in
  // table order. A property can match only where the text begins with its keyword, so
  // only those are tried; a word shorter than a keyword cannot begin with it. A property whose
  // keyword is the whole first word but whose value or block did not read is told in the
  // reading (Reading::drop): the body then skips the item as one it does not know.
  std::optional<Input> read(Input in, std::size_t word, Reading<Record>& reading) const {
    if (in.empty()) return std::nullopt;
    for (std::uint32_t bits = by_first_[static_cast<unsigned char>(in[0])]; bits != 0; bits &= bits - 1) {
      int i = std::countr_zero(bits);
      if (word < keywords_[i].size() || !lex::has_prefix(in, keywords_[i])) continue;
      if (auto rest = readers_[i](Key{in, keywords_[i], word}, reading)) return rest;
      if (word == keywords_[i].size()) [[unlikely]] reading.drop(keywords_[i], in);
    }
    return std::nullopt;
  }

 private:
  std::array<PropertyReader<Record>, N> readers_{};
  std::array<Input, N> keywords_{};
  std::array<std::uint32_t, 256> by_first_{};
  ItemRules rules_;
};

// The table of the properties listed, its size counted from the list, and the rules of the
// body's items:
//   constexpr auto kPoolProperties = body::property_table<ParsedPool>({
//       {"members", read_members},
//       {"description", text_line<&ParsedPool::description>},
//   });
template <class Record, std::size_t N>
constexpr PropertyTable<Record, N> property_table(const Property<Record> (&properties)[N], ItemRules rules = {}) {
  return PropertyTable<Record, N>(properties, rules);
}

// A comment line at `at` (lex::comment_at): the rest after it and the white space after that.
inline std::optional<Input> comment_rest(Input at) noexcept {
  if (!lex::comment_at(at)) return std::nullopt;
  return lex::gap(at);
}

// The items of a body and the "}" that closes it, from just after the body's "{"; `Words` tells
// how the body is read. A body whose "{" is followed by more on its line is read as words: a word
// ends at white space or a brace, and line ends are white space like any other. Else it is read
// line by line: an item's first word runs to white space, and a value to its line end.
//
// Each item is a property of the table, else a comment line, else what the body skips: read line
// by line, a block, else (ItemRules::braced_lists) a braced list, else a line; read as words, a
// "{" and its group, a block, a word that stands alone (ItemRules::standalone) or a word and its
// value. The items are read until one does not match; the "}" must stand where that one began
// (read line by line, a "}" followed by "{" heads an unknown block). With
// ItemRules::at_least_one, a body without any item fails with "IsNot" where it begins; a missing
// "}" fails with "Tag" where it must stand, and so does a property that fails the whole body
// (Reading::failed). The rest is the text after the "}" (and its white space, unless more than
// the "}" stands in its word, read line by line).
template <bool Words, class Record, std::size_t N>
ParseResult<Unit> read_items(Input in, const PropertyTable<Record, N>& table, Reading<Record>& reading) {
  const ItemRules& rules = table.rules();
  for (bool first = true;; first = false) {
    const Input at = lex::opt_ws(in);
    const std::size_t word = Words ? lex::word_length(at) : lex::span_outside(at, lex::kWhiteSpace);
    if (!at.empty() && at[0] == '}') {
      const bool heads_block = !Words && lex::opt_ws(lex::drop(at, word)).starts_with('{');
      if (!heads_block) {
        if (first && rules.at_least_one) return ParseError::error(ParseErrorKind::IsNot, at);
        return {Words || word == 1 ? lex::opt_ws(lex::drop(at, 1)) : lex::drop(at, 1), Unit{}};
      }
    }
    std::optional<Input> rest;
    if (Words && !at.empty() && at[0] == '{') {
      if (auto group = lex::group_rest(reading.cx, lex::drop(at, 1))) rest = lex::opt_ws(*group);
    } else if (word != 0) {
      rest = table.read(at, word, reading);
      if (!rest) {
        if (reading.failed) return ParseError::error(ParseErrorKind::Tag, at);
        // An object's line is no property of any body: a body that meets one did not close
        // before it, and ends there (so that no body reads on over the objects after it).
        if (lex::at_line_start(at) && reading.cx.reaches_next_object(at.data())) [[unlikely]] {
          return ParseError::error(ParseErrorKind::Tag, at);
        }
        rest = comment_rest(at);
        if (!rest) {
          rest = Words ? lex::skip_word_item(reading.cx, at, word, rules.standalone)
                       : lex::skip_body_item(reading.cx, at, word, rules.braced_lists);
        }
      }
    }
    if (!rest) {
      if (first && rules.at_least_one) return ParseError::error(ParseErrorKind::IsNot, at);
      if (Words || at.empty() || at[0] != '}') return ParseError::error(ParseErrorKind::Tag, at);
      return {lex::opt_ws(lex::drop(at, 1)), Unit{}};  // an unknown block named "}" that does not close
    }
    // Every item consumes text, so the repetition always moves on.
    in = *rest;
  }
}

// read_items, read as words or line by line as the text after the body's "{" tells
// (lex::words_follow); `reading.words` tells the property readers which.
template <class Record, std::size_t N>
ParseResult<Unit> closed_items(Input in, const PropertyTable<Record, N>& table, Reading<Record>& reading) {
  reading.words = lex::words_follow(in);
  return reading.words ? read_items<true>(in, table, reading) : read_items<false>(in, table, reading);
}

// ---- readers shared by the bodies ------------------------------------------------------

template <class>
struct MemberOf;
template <class C, class M>
struct MemberOf<M C::*> {
  using Class = C;
};
template <auto Field>
using RecordOf = typename MemberOf<decltype(Field)>::Class;

inline void assign(Input& field, Input value) { field = value; }
inline void assign(std::optional<Input>& field, Input value) { field = value; }
inline void assign(ObjectPath& field, Input value) { field = ObjectPath(value); }

// The value of a key_value_line property: blanks must follow the keyword, so a longer
// first word never matches; the value runs to the end of the line. In a body read as words,
// the value is the one word or quoted text after the keyword.
inline std::optional<lex::LineValue> line_value(lex::ParseContext& cx, const Key& key, bool words) {
  if (!key.whole_word()) return std::nullopt;
  if (words) [[unlikely]] return lex::word_value(cx, lex::opt_ws(key.after()));
  return lex::line_value(cx, key.after());
}

// A property whose value `Value` reads (`line_value`, `monitor_value`) into the record's field.
template <auto Field, auto Value>
std::optional<Input> value_line(const Key& key, Reading<RecordOf<Field>>& reading) {
  auto value = Value(reading.cx, key, reading.words);
  if (!value) return std::nullopt;
  if (value->open_quote) [[unlikely]] reading.check_quote(key.keyword, value->value);
  assign(reading.record.*Field, value->value);
  return value->rest;
}

// A key_value_line property: the rest of the line.
template <auto Field>
constexpr auto text_line = value_line<Field, line_value>;

// The value of a monitor line. Read as words, a monitor rule is its words joined by "and"
// ("/Common/http and /Common/tcp"), or "min N of" and a braced list of monitors.
inline std::optional<lex::LineValue> monitor_value(lex::ParseContext& cx, const Key& key, bool words) {
  auto value = line_value(cx, key, words);
  if (!value || !words) return value;
  const char* begin = value->value.data();
  auto through = [&](Input rest) {
    value = lex::LineValue{Input(begin, static_cast<std::size_t>(rest.data() - begin)), rest};
  };
  auto word_at = [](Input at, Input word) { return lex::word_length(at) == word.size() && lex::has_prefix(at, word); };
  if (value->value == "min") {
    Input at = lex::opt_ws(value->rest);
    auto count = lex::word_value(cx, at);
    if (!count || !lex::u16_value(count->value)) return value;
    at = lex::opt_ws(count->rest);
    if (!word_at(at, "of")) return value;
    at = lex::opt_ws(lex::drop(at, 2));
    if (!at.starts_with('{')) return value;
    if (auto group = lex::group_rest(cx, lex::drop(at, 1))) through(*group);
    return value;
  }
  for (;;) {
    Input at = lex::opt_ws(value->rest);
    if (!word_at(at, "and")) return value;
    auto next = lex::word_value(cx, lex::opt_ws(lex::drop(at, 3)));
    if (!next) return value;
    through(next->rest);
  }
}

// A monitor line.
template <auto Field>
constexpr auto monitor_line = value_line<Field, monitor_value>;

// A key_value_line property whose value must be a 16-bit number (blanks after it allowed). A
// value that is none is told in the reading, and the field keeps what it had.
template <auto Field>
std::optional<Input> number_line(const Key& key, Reading<RecordOf<Field>>& reading) {
  auto value = line_value(reading.cx, key, reading.words);
  if (!value) return std::nullopt;
  if (auto number = lex::u16_value(lex::trim_blanks_end(value->value))) {
    reading.record.*Field = *number;
  } else {
    reading.drop(key.keyword, key.text, value->value);
  }
  return value->rest;
}

// The same, where a value that is no number fails the whole body, at the property.
template <auto Field>
std::optional<Input> required_number_line(const Key& key, Reading<RecordOf<Field>>& reading) {
  if (!key.whole_word()) return std::nullopt;
  auto value = line_value(reading.cx, key, reading.words);
  auto number = value ? lex::u16_value(lex::trim_blanks_end(value->value)) : std::nullopt;
  if (!number) {
    reading.failed = key.text.data();
    return std::nullopt;
  }
  reading.record.*Field = *number;
  return value->rest;
}

// A list property written "none" (as the device writes an empty list): the rest after it, else
// nothing.
inline std::optional<Input> none_list(const Key& key) noexcept {
  Input at = lex::opt_ws(key.after());
  if (at.size() == key.after().size() || lex::word_length(at) != 4 || !lex::has_prefix(at, "none")) return std::nullopt;
  return lex::drop(at, 4);
}

// A keyword_list property: the whole list replaces the earlier one. It is checked here
// and collected from `at` (just after the keyword) once the object has parsed.
template <auto Field>
void collect_word_list(lex::ParseContext& cx, Input at, std::size_t, RecordOf<Field>& record) {
  record.*Field = std::move(lex::braced_list(cx, at)).value();
}

// Lists whose elements end within this many bytes of the list's start are collected at once.
inline constexpr std::size_t kShortList = 512;

template <auto Field>
std::optional<Input> word_list(const Key& key, Reading<RecordOf<Field>>& reading) {
  auto list = lex::short_braced_list(reading.cx, key.after(), kShortList);
  if (!list) {
    auto none = none_list(key);
    if (none) {
      (reading.record.*Field).clear();
      reading.collected(collect_word_list<Field>);
    }
    return none;
  }
  if (auto& elements = list.value()) {
    lex::replace_list(reading.cx, reading.record.*Field, std::move(*elements));
    reading.collected(collect_word_list<Field>);
  } else {
    reading.defer(collect_word_list<Field>, key.after());
  }
  return list.rest();
}

// A key_value_block property that gives a few settings of the record anew (those it
// does not name take their defaults): `Set` takes one pair into them. `*Keyword` is the
// property's keyword. A short block is applied at once; a longer one is checked, and
// applied from `at` (its keyword) once the object has parsed.
template <auto Field>
using FieldOf = std::remove_cvref_t<decltype(std::declval<RecordOf<Field>&>().*Field)>;

template <auto Field, const Input* Keyword, void (*Set)(FieldOf<Field>&, Input, Input)>
void collect_settings(lex::ParseContext& cx, Input at, std::size_t, RecordOf<Field>& record) {
  FieldOf<Field> settings;
  const auto block = lex::key_value_block(cx, at, *Keyword);
  for (auto [key, value] : block.value()) Set(settings, key, value);
  record.*Field = settings;
}

template <auto Field, const Input* Keyword, void (*Set)(FieldOf<Field>&, Input, Input)>
std::optional<Input> settings_block(const Key& key, Reading<RecordOf<Field>>& reading) {
  FieldOf<Field> settings;
  auto set = [](void* to, Input k, Input v) { Set(*static_cast<FieldOf<Field>*>(to), k, v); };
  auto block = lex::short_key_value_block(reading.cx, key.text, key.keyword, kShortList, set, &settings);
  if (!block) return std::nullopt;
  constexpr auto collect = collect_settings<Field, Keyword, Set>;
  if (block.value()) {
    reading.record.*Field = settings;
    reading.collected(collect);
  } else {
    reading.defer(collect, key.text);
  }
  return block.rest();
}

// [ws] "{" [ws] entries [ws] "}" [ws] after a list property's keyword, each entry read by
// `entry(at)`: the rest after it, or nothing where the entries end. Comment lines among the
// entries are passed before an entry is tried, so that none is taken for an entry. The rest
// after the list, or nothing where no "}" follows the entries (the entries end at the next
// object, as a body does).
template <class Entry>
std::optional<Input> braced_entries(lex::ParseContext& cx, Input after_keyword, Entry&& entry) {
  Input open = lex::opt_ws_to_brace(after_keyword);
  if (!open.starts_with('{')) return std::nullopt;
  Input at = lex::opt_ws(lex::drop(open, 1));
  for (;;) {
    if (lex::at_line_start(at) && cx.reaches_next_object(at.data())) [[unlikely]] return std::nullopt;
    if (auto comment = comment_rest(at)) {
      at = *comment;
    } else if (auto rest = entry(at)) {
      at = *rest;
    } else {
      break;
    }
  }
  Input close = lex::opt_ws(at);
  if (!close.starts_with('}')) return std::nullopt;
  return lex::opt_ws(lex::drop(close, 1));
}

// A flag_line property. Read as words, the flag is a word of its own.
template <auto Field>
std::optional<Input> flag(const Key& key, Reading<RecordOf<Field>>& reading) {
  if (reading.words && !key.whole_word()) return std::nullopt;
  reading.record.*Field = true;
  return lex::opt_ws(key.after());
}

}  // namespace brelmark::body
