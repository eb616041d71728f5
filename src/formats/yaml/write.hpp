#pragma once
// YAML writing: `Emitter` is a thin owner of a libyaml emitter that appends
// one document to a std::string and chooses each text scalar's style so that
// every text it writes reads back as the same text; `emit_record` writes a
// record with it. Only the folder's sources (and the tests) include this
// header.
#include <cstdint>
#include <string>
#include <string_view>

#include "formats/yaml/document.hpp"
#include "record/record.hpp"

struct yaml_emitter_s;

namespace qv::yaml {

// A text scalar's style that reads back as the same text: literal for texts
// with line feeds, single quotes for texts a YAML 1.1 or 1.2 reader would
// resolve to something else (empty, null words, booleans including yes/no/
// on/off, numbers in any notation, timestamps, "<<", "="), double quotes for
// other line breaks, and libyaml's own choice otherwise.
enum class TextStyle : uint8_t { Any, SingleQuoted, DoubleQuoted, Literal };
TextStyle text_style(std::string_view text);
bool resolves_as_non_text(std::string_view text);

class Emitter {
 public:
  // Starts the stream; the document starts with the first node. Output is
  // appended to `out` (block style, indent 2, unlimited width, UTF-8). Running
  // out of memory, here or in any call, throws std::bad_alloc.
  explicit Emitter(std::string& out);
  ~Emitter();
  Emitter(const Emitter&) = delete;
  Emitter& operator=(const Emitter&) = delete;

  Status begin_mapping();
  Status end_mapping();
  Status begin_sequence();
  Status end_sequence();
  Status text(std::string_view value);
  // A plain null ("null"), which reads back as no value.
  Status null();
  Status integer(uint64_t value);
  Status boolean(bool value);
  // Ends the document and the stream and flushes everything into `out`.
  Status finish();

 private:
  Status emit_scalar(std::string_view value, int style);
  Status start_document();
  Status check(int ok, const char* what);  // running out of memory throws std::bad_alloc
  bool out_of_memory() const noexcept;

  yaml_emitter_s* emitter_;
  bool document_started_ = false;
  bool failed_ = false;
};

// Emits the record as one mapping of its written fields in table order.
Status emit_record(Emitter& e, const record::RecordDef& def, const void* record);

}  // namespace qv::yaml
