/*
 * Writes records as CSV. Writer appends fields to a string, quoting them where needed, and end_row
 * ends each row and checks that it has the same field count as the first. header_walk gives each
 * written field's key to a HeaderSink and fails on lists and nested records. record_walk flattens
 * the values into fields. write_record runs both walks through write_walks, so that a header row
 * comes before a single record row.
 */
#include "formats/csv/writer.hpp"

#include <charconv>

namespace qv::csv {

formats::WriteError container_in_header(std::string_view kind) {
  std::string s = "CSV write error: cannot serialize ";
  s += kind;
  s += " container inside struct when writing headers from structs";
  return formats::WriteError::of(std::move(s));
}

// An empty field holds none of these bytes, so it is written without quotes.
bool needs_quotes(std::string_view field, const CsvWriterSettings& settings) {
  for (char c : field)
    if (c == settings.delimiter || c == settings.quote || c == '\r' || c == '\n') return true;
  return false;
}

// Every field but the first of a row is preceded by the delimiter. A field is wrapped in quotes
// only when it needs them, with each quote inside doubled: a"b becomes "a""b".
void Writer::field(std::string_view text) {
  if (fields_ > 0) *out_ += settings_.delimiter;
  ++fields_;
  if (!needs_quotes(text, settings_)) {
    *out_ += text;
    return;
  }
  *out_ += settings_.quote;
  for (char c : text) {
    if (c == settings_.quote) *out_ += settings_.quote;
    *out_ += c;
  }
  *out_ += settings_.quote;
}

// 24 bytes hold the 20 digits of the largest uint64_t.
void Writer::field(uint64_t value) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  field(std::string_view(buf, static_cast<std::size_t>(res.ptr - buf)));
}

void Writer::field(bool value) { field(std::string_view(value ? "true" : "false")); }

// Unless flexible, the first row ended fixes the width. With a 3-field header, a 4-field record
// fails with "found record with 4 fields, but the previous record has 3 fields", and that row gets
// no terminator.
formats::WriteStatus Writer::end_row() {
  if (!settings_.flexible) {
    if (!width_) {
      width_ = fields_;
    } else if (*width_ != fields_) {
      return formats::WriteError::of("CSV error: found record with " + std::to_string(fields_) +
                                     " fields, but the previous record has " + std::to_string(*width_) +
                                     " fields");
    }
  }
  // A single empty field appends no bytes, so the output size still equals row_start_.
  if (out_->size() == row_start_) {
    *out_ += settings_.quote;
    *out_ += settings_.quote;
  }
  *out_ += settings_.terminator;
  row_start_ = out_->size();
  fields_ = 0;
  return {};
}

// ---------------------------------------------------------------- records

using namespace formats::record_names;

formats::WriteStatus header_walk(HeaderSink& sink, const record::RecordDef& def, const void* record) {
  formats::WriteStatus st;
  // Once st holds an error, later fields are skipped. The failing field's name has already been
  // written, because sink.name runs before its kind is checked.
  record::for_each_written(def, record, [&](const FieldDef& f, const void*) {
    if (!st) return;
    sink.name(f.key);
    switch (f.kind) {
      case FieldKind::TextList:
      case FieldKind::PairList:
      case FieldKind::RecordList: st = sink.sequence(); break;
      case FieldKind::Record: st = sink.record(f.nested().name); break;
      default: break;
    }
  });
  return st;
}

void record_walk(Writer& w, const record::RecordDef& def, const void* record) {
  record::for_each_written(def, record, [&](const FieldDef& f, const void* v) {
    switch (f.kind) {
      case FieldKind::Text: w.field(value_as<Text>(v)); break;
      // An absent optional text is written as an empty field, the same as an empty text.
      case FieldKind::OptionalText: {
        const auto& o = value_as<std::optional<Text>>(v);
        w.field(o ? std::string_view(*o) : std::string_view());
        break;
      }
      case FieldKind::U16: w.field(uint64_t{value_as<std::uint16_t>(v)}); break;
      case FieldKind::Bool: w.field(value_as<bool>(v)); break;
      case FieldKind::TextList:
        for (const Text& t : value_as<record::TextList>(v)) w.field(t);
        break;
      case FieldKind::PairList:
        // Each pair becomes its text followed by every text of its list, each as a separate field.
        // The row's width therefore depends on how long the lists are.
        for (const record::TextPair& p : value_as<record::PairList>(v)) {
          w.field(p.first);
          for (const Text& t : p.second) w.field(t);
        }
        break;
      case FieldKind::Record: record_walk(w, f.nested(), v); break;
      case FieldKind::RecordList: {
        const record::RecordListOps& ops = *f.list;
        for (std::size_t i = 0, n = ops.size(v); i < n; ++i) record_walk(w, f.nested(), ops.at(v, i));
        break;
      }
    }
  });
}

formats::WriteStatus write_record(std::string& out, const record::RecordDef& def, const void* record) {
  return write_walks(
      out, [&](HeaderSink& sink) { return header_walk(sink, def, record); },
      [&](Writer& w) {
        // The record walk cannot fail. Any error comes from the header walk or from end_row's
        // width check.
        record_walk(w, def, record);
        return formats::WriteStatus();
      });
}

}  // namespace qv::csv
