// The emitter, the styles of text scalars and the record writer.
#include "formats/yaml/write.hpp"

#include <yaml.h>

#include <runtime/huge_pages.hpp>

#include <charconv>
#include <cstring>
#include <memory>
#include <new>

#include "formats/yaml/scalars.hpp"
#include "formats/yaml/yaml.hpp"

namespace qv::yaml {

// ---------------------------------------------------------------- writing

namespace {

using CharClass = bool (*)(char) noexcept;

bool is_decimal(char c) noexcept { return c >= '0' && c <= '9'; }
bool is_blank(char c) noexcept { return c == ' ' || c == '\t'; }
// A digit of the base, or an underscore, which may stand among the digits.
template <unsigned Base>
bool is_digit_or_underscore(char c) noexcept {
  return c == '_' || static_cast<unsigned>(digit_value(c)) < Base;
}
// The first digit of a two-digit base-60 place.
bool is_sixties_tens(char c) noexcept { return c >= '0' && c <= '5'; }

// Reads a notation from the front of a text, one piece at a time.
class Cursor {
 public:
  explicit Cursor(std::string_view s) noexcept : s_(s) {}
  bool at_end() const noexcept { return i_ == s_.size(); }
  bool next_is(char c) const noexcept { return !at_end() && s_[i_] == c; }
  std::string_view rest() const noexcept { return s_.substr(i_); }
  // Takes the next character if it is `c` / of the class.
  bool take(char c) noexcept { return take_if(next_is(c)); }
  bool take(CharClass in) noexcept { return take_if(!at_end() && in(s_[i_])); }
  // Takes the characters of the class up to the first other one; how many.
  std::size_t take_all(CharClass in) noexcept {
    std::size_t from = i_;
    while (take(in)) {
    }
    return i_ - from;
  }
  // Takes between `least` and `most` decimal digits; false for fewer.
  bool take_digits(std::size_t least, std::size_t most) noexcept {
    std::size_t n = 0;
    while (n < most && take(is_decimal)) ++n;
    return n >= least;
  }

 private:
  bool take_if(bool yes) noexcept {
    if (yes) ++i_;
    return yes;
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

// One or more characters of the class, and nothing else.
bool only(std::string_view s, CharClass in) noexcept {
  Cursor c(s);
  return c.take_all(in) > 0 && c.at_end();
}

// The word as written, capitalised or in capitals: "null", "Null", "NULL"
// (`word` in small letters).
bool in_three_cases(std::string_view text, std::string_view word) noexcept {
  constexpr char kToCapital = 'a' - 'A';
  if (text.size() != word.size()) return false;
  if (text == word) return true;
  if (text[0] != word[0] - kToCapital) return false;
  std::string_view rest = text.substr(1), word_rest = word.substr(1);
  return rest == word_rest || std::equal(rest.begin(), rest.end(), word_rest.begin(),
                                         [](char t, char w) { return t == w - kToCapital; });
}

// Null words, the booleans of YAML 1.1 and 1.2, and the merge and value keys.
bool is_keyword(std::string_view text) noexcept {
  static constexpr std::string_view kWords[] = {"null", "true", "false", "yes", "no",
                                                "on",   "off",  "y",     "n"};
  if (text == "~" || text == "<<" || text == "=") return true;
  return std::any_of(std::begin(kWords), std::end(kWords),
                     [&](std::string_view w) { return in_three_cases(text, w); });
}

// "e5", "E-12": an exponent, and nothing after it.
bool is_exponent(Cursor c) noexcept {
  if (!c.take('e') && !c.take('E')) return false;
  if (!c.take('+')) c.take('-');
  return c.take_all(is_decimal) > 0 && c.at_end();
}

// What follows a float's point: digits and underscores, then an optional
// exponent.
bool is_fraction(Cursor c) noexcept {
  c.take_all(is_digit_or_underscore<10>);
  return c.at_end() || is_exponent(c);
}

// Base-60 places, one or more (":5", ":59"), then nothing or a point with
// digits and underscores.
bool is_sexagesimal(Cursor c) noexcept {
  while (c.take(':')) {
    // A second digit only after 0 to 5: "1:60" is no number.
    if (c.take(is_sixties_tens)) c.take(is_decimal);
    else if (!c.take(is_decimal)) return false;
  }
  if (c.at_end()) return true;
  if (!c.take('.')) return false;
  c.take_all(is_digit_or_underscore<10>);
  return c.at_end();
}

// An integer or a float of either version after an optional sign: 0b, 0o and
// 0x digits; decimal digits with underscores, then base-60 places, a point or
// an exponent; a point with or without digits around it (even "." alone);
// .inf and .nan.
bool is_number(std::string_view text) noexcept {
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  if (text.size() >= 2 && text[0] == '0') {
    switch (text[1]) {
      case 'b': return only(text.substr(2), is_digit_or_underscore<2>);
      case 'o': return only(text.substr(2), is_digit_or_underscore<8>);
      case 'x': return only(text.substr(2), is_digit_or_underscore<16>);
      default: break;
    }
  }
  Cursor c(text);
  if (c.take('.')) {
    std::string_view rest = c.rest();
    return is_fraction(c) || in_three_cases(rest, "inf") || rest == "nan" || rest == "NaN" ||
           rest == "NAN";
  }
  if (!c.take(is_decimal)) return false;
  c.take_all(is_digit_or_underscore<10>);
  if (c.at_end()) return true;
  if (c.next_is(':')) return is_sexagesimal(c);
  if (c.take('.')) return is_fraction(c);
  return is_exponent(c);
}

// A date ("2001-12-14"), with or without a time after "T", "t" or blanks
// ("21:59:43", fractions of a second), then an optional zone after optional
// blanks ("Z", "-5", "+05:30").
bool is_timestamp(std::string_view text) noexcept {
  Cursor c(text);
  if (!(c.take_digits(4, 4) && c.take('-') && c.take_digits(1, 2) && c.take('-') &&
        c.take_digits(1, 2)))
    return false;
  if (c.at_end()) return true;
  if (!c.take('T') && !c.take('t') && c.take_all(is_blank) == 0) return false;
  if (!(c.take_digits(1, 2) && c.take(':') && c.take_digits(2, 2) && c.take(':') &&
        c.take_digits(2, 2)))
    return false;
  if (c.take('.')) c.take_all(is_decimal);
  if (c.at_end()) return true;
  c.take_all(is_blank);
  if (c.take('Z')) return c.at_end();
  if (!c.take('+') && !c.take('-')) return false;
  if (!c.take_digits(1, 2)) return false;
  if (c.take(':') && !c.take_digits(2, 2)) return false;
  return c.at_end();
}

}  // namespace

bool resolves_as_non_text(std::string_view text) {
  if (text.empty()) return true;
  // Each notation begins with characters of its own.
  switch (text[0]) {
    case '~': case '<': case '=': case 'n': case 'N': case 't': case 'T': case 'f': case 'F':
    case 'y': case 'Y': case 'o': case 'O':
      return is_keyword(text);
    case '+': case '-': case '.':
      return is_number(text);
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8':
    case '9':
      return is_number(text) || is_timestamp(text);
    default:
      return false;
  }
}

TextStyle text_style(std::string_view text) {
  // Line breaks other than the line feed ("\r", U+0085, U+2028, U+2029) are
  // folded or normalised in plain, single-quoted and block scalars: only
  // double quotes keep them, as escapes.
  if (text.find('\r') != std::string_view::npos || text.find("\xC2\x85") != std::string_view::npos ||
      text.find("\xE2\x80\xA8") != std::string_view::npos ||
      text.find("\xE2\x80\xA9") != std::string_view::npos)
    return TextStyle::DoubleQuoted;
  if (text.find('\n') != std::string_view::npos) return TextStyle::Literal;
  if (resolves_as_non_text(text)) return TextStyle::SingleQuoted;
  return TextStyle::Any;
}

namespace {
// The emitter's output, appended, in huge pages once the document is large.
int write_to_string(void* data, unsigned char* buffer, size_t size) {
  try {
    std::string& out = *static_cast<std::string*>(data);
    runtime::grow_preferring_huge_pages(out, out.size() + size);
    out.append(reinterpret_cast<const char*>(buffer), size);
    return 1;
  } catch (...) {
    return 0;
  }
}
}  // namespace

Emitter::Emitter(std::string& out) : emitter_(new yaml_emitter_t) {
  if (!yaml_emitter_initialize(emitter_)) {  // libyaml's only reason: no memory
    delete emitter_;
    throw std::bad_alloc();
  }
  yaml_emitter_set_output(emitter_, write_to_string, &out);
  yaml_emitter_set_unicode(emitter_, 1);
  yaml_emitter_set_width(emitter_, -1);
  yaml_event_t ev;
  yaml_stream_start_event_initialize(&ev, YAML_UTF8_ENCODING);
  if (!yaml_emitter_emit(emitter_, &ev)) {
    failed_ = true;
    if (out_of_memory()) {
      yaml_emitter_delete(emitter_);
      delete emitter_;
      throw std::bad_alloc();
    }
  }
}

Emitter::~Emitter() {
  yaml_emitter_delete(emitter_);
  delete emitter_;
}

// No memory in libyaml or for the text (write_to_string fails only so).
bool Emitter::out_of_memory() const noexcept {
  return emitter_->error == YAML_MEMORY_ERROR || emitter_->error == YAML_WRITER_ERROR;
}

Status Emitter::check(int ok, const char* what) {
  if (ok) return {};
  failed_ = true;
  if (out_of_memory()) throw std::bad_alloc();
  std::string s = emitter_->problem ? emitter_->problem : what;
  return Error::fixed(std::move(s));
}

Status Emitter::start_document() {
  if (failed_) return Error::fixed("the YAML emitter failed earlier");
  if (document_started_) return {};
  document_started_ = true;
  yaml_event_t ev;
  yaml_document_start_event_initialize(&ev, nullptr, nullptr, nullptr, 1);
  return check(yaml_emitter_emit(emitter_, &ev), "cannot start a YAML document");
}

Status Emitter::begin_mapping() {
  if (Status st = start_document(); !st) return st;
  yaml_event_t ev;
  yaml_mapping_start_event_initialize(&ev, nullptr, nullptr, 1, YAML_BLOCK_MAPPING_STYLE);
  return check(yaml_emitter_emit(emitter_, &ev), "cannot start a YAML mapping");
}

Status Emitter::end_mapping() {
  if (failed_) return Error::fixed("the YAML emitter failed earlier");
  yaml_event_t ev;
  yaml_mapping_end_event_initialize(&ev);
  return check(yaml_emitter_emit(emitter_, &ev), "cannot end a YAML mapping");
}

Status Emitter::begin_sequence() {
  if (Status st = start_document(); !st) return st;
  yaml_event_t ev;
  yaml_sequence_start_event_initialize(&ev, nullptr, nullptr, 1, YAML_BLOCK_SEQUENCE_STYLE);
  return check(yaml_emitter_emit(emitter_, &ev), "cannot start a YAML sequence");
}

Status Emitter::end_sequence() {
  if (failed_) return Error::fixed("the YAML emitter failed earlier");
  yaml_event_t ev;
  yaml_sequence_end_event_initialize(&ev);
  return check(yaml_emitter_emit(emitter_, &ev), "cannot end a YAML sequence");
}

Status Emitter::emit_scalar(std::string_view value, int style) {
  if (Status st = start_document(); !st) return st;
  yaml_event_t ev;
  if (!yaml_scalar_event_initialize(&ev, nullptr, nullptr,
                                    reinterpret_cast<const yaml_char_t*>(value.data()),
                                    static_cast<int>(value.size()), 1, 1,
                                    static_cast<yaml_scalar_style_t>(style))) {
    failed_ = true;
    return Error::fixed("invalid UTF-8 in a YAML scalar");
  }
  return check(yaml_emitter_emit(emitter_, &ev), "cannot write a YAML scalar");
}

Status Emitter::text(std::string_view value) {
  if (value.size() > static_cast<std::size_t>(INT32_MAX))
    return Error::fixed("a YAML scalar is too long");
  yaml_scalar_style_t style = YAML_ANY_SCALAR_STYLE;
  switch (text_style(value)) {
    case TextStyle::Any: break;
    case TextStyle::SingleQuoted: style = YAML_SINGLE_QUOTED_SCALAR_STYLE; break;
    case TextStyle::DoubleQuoted: style = YAML_DOUBLE_QUOTED_SCALAR_STYLE; break;
    case TextStyle::Literal: style = YAML_LITERAL_SCALAR_STYLE; break;
  }
  return emit_scalar(value, style);
}

Status Emitter::null() { return emit_scalar("null", YAML_PLAIN_SCALAR_STYLE); }

Status Emitter::integer(uint64_t value) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  return emit_scalar(std::string_view(buf, static_cast<std::size_t>(res.ptr - buf)),
                     YAML_PLAIN_SCALAR_STYLE);
}

Status Emitter::boolean(bool value) {
  return emit_scalar(value ? "true" : "false", YAML_PLAIN_SCALAR_STYLE);
}

Status Emitter::finish() {
  if (Status st = start_document(); !st) return st;
  yaml_event_t ev;
  yaml_document_end_event_initialize(&ev, 1);
  if (Status st = check(yaml_emitter_emit(emitter_, &ev), "cannot end a YAML document"); !st)
    return st;
  yaml_stream_end_event_initialize(&ev);
  if (Status st = check(yaml_emitter_emit(emitter_, &ev), "cannot end a YAML stream"); !st)
    return st;
  return check(yaml_emitter_flush(emitter_), "cannot write the YAML output");
}

// ---------------------------------------------------------------- records

using namespace formats::record_names;

namespace {

Status emit_texts(Emitter& e, const TextList& texts) {
  if (Status st = e.begin_sequence(); !st) return st;
  for (const Text& t : texts)
    if (Status st = e.text(t); !st) return st;
  return e.end_sequence();
}

Status emit_field(Emitter& e, const FieldDef& f, const void* v) {
  switch (f.kind) {
    case FieldKind::Text: return e.text(value_as<Text>(v));
    case FieldKind::OptionalText: {
      const auto& o = value_as<std::optional<Text>>(v);
      return o ? e.text(*o) : e.null();
    }
    case FieldKind::U16: return e.integer(value_as<std::uint16_t>(v));
    case FieldKind::Bool: return e.boolean(value_as<bool>(v));
    case FieldKind::TextList: return emit_texts(e, value_as<TextList>(v));
    case FieldKind::PairList: {
      if (Status st = e.begin_sequence(); !st) return st;
      for (const TextPair& p : value_as<PairList>(v)) {
        if (Status st = e.begin_sequence(); !st) return st;
        if (Status st = e.text(p.first); !st) return st;
        if (Status st = emit_texts(e, p.second); !st) return st;
        if (Status st = e.end_sequence(); !st) return st;
      }
      return e.end_sequence();
    }
    case FieldKind::Record: return emit_record(e, f.nested(), v);
    case FieldKind::RecordList: {
      const record::RecordListOps& ops = *f.list;
      if (Status st = e.begin_sequence(); !st) return st;
      for (std::size_t i = 0, n = ops.size(v); i < n; ++i)
        if (Status st = emit_record(e, f.nested(), ops.at(v, i)); !st) return st;
      return e.end_sequence();
    }
  }
  return {};
}

}  // namespace

Status emit_record(Emitter& e, const RecordDef& def, const void* record) {
  if (Status st = e.begin_mapping(); !st) return st;
  Status st;
  record::for_each_written(def, record, [&](const FieldDef& f, const void* v) {
    if (!st) return;
    if (!(st = e.text(f.key))) return;
    st = emit_field(e, f, v);
  });
  if (!st) return st;
  return e.end_mapping();
}

formats::WriteStatus write_record(std::string& out, const RecordDef& def, const void* record) {
  Emitter e(out);
  Status st = emit_record(e, def, record);
  if (st) st = e.finish();
  if (st) return {};
  return formats::WriteError::of(st.error().text());
}

}  // namespace qv::yaml
