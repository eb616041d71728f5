// The reader messages, the value readers and the record reader.
#include "formats/yaml/read.hpp"

#include <algorithm>
#include <cstring>

#include <runtime/arena.hpp>

#include "formats/yaml/scalars.hpp"
#include "formats/yaml/yaml.hpp"

namespace qv::yaml {

// ---------------------------------------------------------------- messages

Error invalid_value(std::string_view found, std::string_view expected) {
  // Built as a reader message, so the first node that reports it can still add its key path and
  // place; the other message helpers below do the same.
  return Error::message(record::invalid_value(found, expected));
}

Error invalid_length(std::size_t len, std::string_view expected) {
  return Error::message(record::invalid_length(len, expected));
}

Error missing_field(std::string_view key) { return Error::message(record::missing_field(key)); }

Error duplicate_field(std::string_view key) { return Error::message(record::duplicate_field(key)); }

// Picks the singular only for exactly one: n = 1 gives "sequence of 1 element", and n = 3 gives
// "sequence of 3 elements".
std::string sequence_of(std::size_t n) {
  return n == 1 ? "sequence of 1 element" : "sequence of " + std::to_string(n) + " elements";
}

namespace {

using u128 = unsigned __int128;
using i128 = __int128;

// Zero is handled first because the loop would produce no digit for it. Digits come out least
// significant first and are then reversed: 120 yields '0', '2', '1', which becomes "120".
std::string u128_text(u128 v) {
  if (v == 0) return "0";
  std::string s;
  while (v) {
    s += static_cast<char>('0' + static_cast<int>(v % 10));
    v /= 10;
  }
  std::reverse(s.begin(), s.end());
  return s;
}

std::string i128_text(i128 v) {
  if (v >= 0) return u128_text(static_cast<u128>(v));
  // Negating v + 1 and adding 1 in unsigned arithmetic never negates v itself, so the most
  // negative i128 works too. For v = -5, -(v + 1) is 4 and adding 1 gives 5, so the result is
  // "-5".
  return std::string("-").append(u128_text(static_cast<u128>(-(v + 1)) + 1));
}

}  // namespace

namespace {

using record::unexpected_bool;
using record::unexpected_float;
using record::unexpected_str;

// Overload resolution on the type that each parser returns picks the text, so the message names
// the width that held the value.
std::string integer_text(uint64_t v) { return record::unexpected_unsigned(v); }
std::string integer_text(int64_t v) { return record::unexpected_signed(v); }
std::string integer_text(u128 v) { return "integer `" + u128_text(v) + "` as u128"; }
std::string integer_text(i128 v) { return "integer `" + i128_text(v) + "` as i128"; }

// An integer in the first of u64, i64, u128, i128 that holds it.
std::optional<std::string> describe_int(std::string_view v) {
  // The order decides the width the message names. "-1" fails the unsigned parse and is described
  // by the negative one, and a value just above the u64 range reaches the wide parsers.
  if (auto x = parse_unsigned(v)) return integer_text(*x);
  if (auto x = parse_negative(v)) return integer_text(*x);
  if (auto x = parse_unsigned_wide(v)) return integer_text(*x);
  if (auto x = parse_negative_wide(v)) return integer_text(*x);
  return std::nullopt;
}

// A plain scalar without a standard tag, read by the core schema.
std::string describe_untagged(std::string_view v) {
  // Each test only runs when the earlier ones failed: null words, then booleans, then integers,
  // and then floats. When digits_but_not_number holds, the float parse is skipped and the text is
  // described as a string.
  if (v.empty() || is_null_word(v)) return std::string(record::kUnexpectedUnit);
  if (auto b = parse_bool(v)) return unexpected_bool(*b);
  if (auto i = describe_int(v)) return *i;
  if (!digits_but_not_number(v))
    if (auto f = parse_float(v)) return unexpected_float(*f);
  return unexpected_str(v);
}

// A plain scalar that is read by the core schema: no tag, or a local one.
bool untagged_plain(const Document& doc, const Event& e) {
  // A quoted scalar is never read by the core schema. Tag index 0 is the empty tag the document
  // starts with, so an untagged scalar gives "" here, and a local tag begins with '!'.
  if (e.style != ScalarStyle::Plain) return false;
  std::string_view tag = doc.tag(e);
  return tag.empty() || tag[0] == '!';
}

}  // namespace

Unexpected describe_scalar(const Document& doc, const Event& e) {
  std::string_view v = doc.value(e);
  std::string_view tag = doc.tag(e);
  Unexpected u;
  // A standard tag decides how the text reads; a text that does not fit it
  // is an invalid value of that tag.
  auto fits = [&](std::optional<std::string> text, std::string_view tag_expected) {
    // Either the described text is stored, or the scalar contradicts its own tag and tag_error is
    // set instead; exactly one of the two is filled.
    if (text) u.text = std::move(*text);
    else u.tag_error = invalid_value(unexpected_str(v), tag_expected);
  };
  if (tag == kTagBool) {
    auto b = parse_bool(v);
    fits(b ? std::optional(unexpected_bool(*b)) : std::nullopt, "a boolean");
  } else if (tag == kTagInt) {
    fits(describe_int(v), "an integer");
  } else if (tag == kTagFloat) {
    auto f = parse_float(v);
    fits(f ? std::optional(unexpected_float(*f)) : std::nullopt, "a float");
  } else if (tag == kTagNull) {
    fits(is_null_word(v) ? std::optional(std::string(record::kUnexpectedUnit)) : std::nullopt, "null");
  } else if (untagged_plain(doc, e)) {
    u.text = describe_untagged(v);
  } else {
    u.text = unexpected_str(v);
  }
  return u;
}

Error invalid_type(const Document& doc, const Event& e, std::string_view expected) {
  std::string found;
  switch (e.kind) {
    case EventKind::Scalar: {
      Unexpected u = describe_scalar(doc, e);
      // A scalar that does not fit its standard tag reports that tag's invalid value instead of a
      // type mismatch.
      if (u.tag_error) return std::move(*u.tag_error);
      found = std::move(u.text);
      break;
    }
    case EventKind::SequenceStart: found = record::kUnexpectedSeq; break;
    case EventKind::MappingStart: found = record::kUnexpectedMap; break;
    // Kinds other than a scalar or a collection start give the fixed EOF text, which gets no key
    // path.
    default: return Error::fixed("EOF while parsing a value");
  }
  return Error::message(record::invalid_type(found, expected));
}

// ---------------------------------------------------------------- readers

Status read_str(Walker& w, const Path& path, std::string_view expected, std::string_view& out) {
  const Event* e = nullptr;
  // Failures of next, such as a load error or a limit, are returned as they are, without this
  // node's place.
  if (Status st = w.next(e); !st) return st;
  Status st;
  if (e->kind == EventKind::Scalar) {
    out = w.value(*e);
  } else if (e->kind == EventKind::Alias) {
    // Follows the alias to the node it names and reads that node. Because the inner call fixes the
    // position itself, an error there carries the anchored node's place with this path.
    return w.through(*e, [&](Walker& sub) { return read_str(sub, path, expected, out); });
  } else {
    st = invalid_type(w.doc(), *e, expected);
  }
  return fix_position(std::move(st), e->mark(), path);
}

namespace {
// A null for an optional text: unquoted and either untagged and empty or a
// null word, or tagged null and a null word.
bool is_null_scalar(const Document& doc, const Event& e) {
  // Any tag other than the standard null tag makes the scalar count as present here, local tags
  // included.
  if (e.kind != EventKind::Scalar || e.style != ScalarStyle::Plain) return false;
  std::string_view tag = doc.tag(e);
  std::string_view v = doc.value(e);
  if (tag.empty()) return v.empty() || is_null_word(v);
  return tag == kTagNull && is_null_word(v);
}
}  // namespace

Status read_optional_str(Walker& w, const Path& path, std::string_view expected,
                         std::optional<std::string_view>& out) {
  const Event* e = nullptr;
  // Uses peek rather than next so that a present value is left for read_str, which takes it and
  // follows aliases itself.
  if (Status st = w.peek(e); !st) return st;
  bool is_some = true;
  if (e->kind == EventKind::Alias) {
    // An alias is looked through here without being followed, so it is counted with count_jump and
    // its target is checked through the event index in offset.
    if (Status st = w.count_jump(); !st) return st;
    is_some = !is_null_scalar(w.doc(), w.doc().events[e->offset]);
  } else if (e->kind == EventKind::Void) {
    is_some = false;
  } else {
    is_some = !is_null_scalar(w.doc(), *e);
  }
  if (!is_some) {
    out.reset();
    // For an absent value this takes only the current event: either the null scalar, or the alias
    // that names one.
    return w.next(e);
  }
  std::string_view text;
  if (Status st = read_str(w, path, expected, text); !st) return st;
  out = text;
  return {};
}

Status read_bool(Walker& w, const Path& path, std::string_view expected, bool& out) {
  const Event* e = nullptr;
  if (Status st = w.next(e); !st) return st;
  // Only plain core-schema scalars and scalars tagged as booleans are parsed. Anything else goes
  // to invalid_type, which turns a scalar tagged bool that does not parse into an invalid value.
  if (e->kind == EventKind::Alias) {
    return w.through(*e, [&](Walker& sub) { return read_bool(sub, path, expected, out); });
  }
  Status st;
  std::optional<bool> b;
  if (e->kind == EventKind::Scalar &&
      (untagged_plain(w.doc(), *e) || w.doc().tag(*e) == kTagBool))
    b = parse_bool(w.value(*e));
  if (b) out = *b;
  else st = invalid_type(w.doc(), *e, expected);
  return fix_position(std::move(st), e->mark(), path);
}

Status read_unsigned(Walker& w, const Path& path, std::string_view expected, uint64_t max,
                     uint64_t& out) {
  const Event* e = nullptr;
  if (Status st = w.next(e); !st) return st;
  if (e->kind == EventKind::Alias) {
    return w.through(*e, [&](Walker& sub) { return read_unsigned(sub, path, expected, max, out); });
  }
  Status st;
  std::optional<uint64_t> v;
  // A negative or non-integer text fails parse_unsigned and is reported as a wrong type. A value
  // above max is an invalid value instead: with max 65535, the text 70000 fails this way.
  if (e->kind == EventKind::Scalar && (untagged_plain(w.doc(), *e) || w.doc().tag(*e) == kTagInt))
    v = parse_unsigned(w.value(*e));
  if (!v) st = invalid_type(w.doc(), *e, expected);
  else if (*v > max) st = invalid_value(record::unexpected_unsigned(*v), expected);
  else out = *v;
  return fix_position(std::move(st), e->mark(), path);
}

// ---------------------------------------------------------------- records

namespace {

using namespace formats::record_names;

Status read_text_into(Walker& w, const Path& path, Text& out) {
  std::string_view s;
  if (Status st = read_str(w, path, record::kExpectString, s); !st) return st;
  out.assign(s);
  return {};
}

Status read_text_list(Walker& w, const Path& path, TextList& out) {
  // The list is cleared before reading. Each element is created by emplace_back before it is read,
  // so an element that fails stays in the list partly filled.
  out.clear();
  return read_seq(w, path, record::kExpectSequence, [&](Walker& ew, const Path& ep) {
    return read_text_into(ew, ep, out.emplace_back());
  });
}

// A name and its list of texts, as a sequence of exactly two nodes.
Status read_pair(Walker& w, const Path& path, TextPair& out) {
  // The tuple must have exactly two nodes. Position 0 reads the name and position 1 reads the list
  // of texts.
  return read_tuple(w, path, record::kExpectPair, 2,
                    [&](Walker& ew, const Path& ep, std::size_t i) {
                      return i == 0 ? read_text_into(ew, ep, out.first)
                                    : read_text_list(ew, ep, out.second);
                    });
}

Status read_field(Walker& w, const Path& path, const FieldDef& f, void* v) {
  // value_as reinterprets the untyped pointer as the type that the field's kind implies, so kind
  // and storage must agree.
  switch (f.kind) {
    case FieldKind::Text: return read_text_into(w, path, value_as<Text>(v));
    case FieldKind::OptionalText: {
      std::optional<std::string_view> s;
      if (Status st = read_optional_str(w, path, record::kExpectString, s); !st) return st;
      auto& out = value_as<std::optional<Text>>(v);
      if (s) out.emplace(*s);
      else out.reset();
      return {};
    }
    case FieldKind::U16: {
      uint64_t n = 0;
      // The bound is UINT16_MAX, so the narrowing cast below cannot drop bits; 65535 is the
      // largest value accepted.
      if (Status st = read_unsigned(w, path, record::kExpectU16, UINT16_MAX, n); !st) return st;
      value_as<std::uint16_t>(v) = static_cast<std::uint16_t>(n);
      return {};
    }
    case FieldKind::Bool: return read_bool(w, path, record::kExpectBool, value_as<bool>(v));
    case FieldKind::TextList: return read_text_list(w, path, value_as<TextList>(v));
    case FieldKind::PairList: {
      auto& out = value_as<PairList>(v);
      out.clear();
      return read_seq(w, path, record::kExpectSequence, [&](Walker& ew, const Path& ep) {
        return read_pair(ew, ep, out.emplace_back());
      });
    }
    case FieldKind::Record: return read_record_node(w, path, f.nested(), v);
    case FieldKind::RecordList: {
      const record::RecordListOps& ops = *f.list;
      // Clears the list before reading. Each element gets a new record from ops.append, and
      // read_record_node fills that record in place.
      ops.clear(v);
      const RecordDef& def = f.nested();
      return read_seq(w, path, record::kExpectSequence, [&](Walker& ew, const Path& ep) {
        return read_record_node(ew, ep, def, ops.append(v));
      });
    }
  }
  return {};
}

}  // namespace

// "struct <name>", built on the stack for the usual short names.
class StructExpected {
 public:
  explicit StructExpected(const RecordDef& def) {
    constexpr std::string_view prefix = "struct ";
    // A name that fits the 64-byte buffer together with the prefix stays on the stack: "Config"
    // needs 7 + 6 = 13 bytes. Longer names fall back to def.expecting().
    if (prefix.size() + def.name.size() <= sizeof buf_) {
      std::memcpy(buf_, prefix.data(), prefix.size());
      std::memcpy(buf_ + prefix.size(), def.name.data(), def.name.size());
      view_ = std::string_view(buf_, prefix.size() + def.name.size());
    } else {
      heap_ = def.expecting();
      view_ = heap_;
    }
  }
  std::string_view view() const noexcept { return view_; }

 private:
  char buf_[64];
  std::string heap_;
  std::string_view view_;
};

Status read_record_node(Walker& w, const Path& path, const RecordDef& def, void* record) {
  record::RecordReader reader(def, record);
  StructExpected expected(def);
  return read_map(
      w, path, expected.view(),
      [&](Walker& ew, std::string_view key, const Path& vp) -> Status {
        // An unknown key has its value skipped whole, without following aliases, and a repeated
        // key fails with duplicate_field.
        int i = reader.lookup(key);
        if (i == record::RecordReader::kUnknown) return ew.skip();
        if (i == record::RecordReader::kDuplicate) return duplicate_field(key);
        if (Status st = read_field(ew, vp, reader.field(i), reader.value(i)); !st) return st;
        // A field is marked only after its value has been read successfully, so a failing value
        // never counts as set.
        reader.mark_set(i);
        return {};
      },
      [&]() -> Status {
        std::string message;
        // finish_keyed reports what the finished record still lacks. The text is returned as a
        // reader message, so it gets the mapping's path and place.
        if (!reader.finish_keyed(message)) return Error::message(std::move(message));
        return {};
      });
}

formats::ReadStatus read_record(std::string_view text, const RecordDef& def, void* record) {
  runtime::TextArena arena(text.size());  // a large document's records are carved from it
  Status st = read_document(text, [&](Walker& w, const Path& p) {
    return read_record_node(w, p, def, record);
  });
  // Success returns an empty status. Otherwise the caller gets the decorated text, as in "path:
  // message at line L column C".
  if (st) return {};
  return st.error().text();
}

}  // namespace qv::yaml
