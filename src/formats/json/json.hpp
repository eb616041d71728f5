#pragma once
// JSON reading and writing over the record tables (record/record.hpp).
#include <cstddef>
#include <string>
#include <string_view>

#include "formats/format.hpp"
#include "record/record.hpp"

namespace qv::json {

// The reader of formats/format.hpp: only white space may follow the record;
// a failure's message ends with its position (" at line L column C").
formats::ReadStatus read_record(std::string_view text, const record::RecordDef& def, void* record);

// Appends the record as one compact JSON object: its written fields in table
// order, no white space. Room for the text is reserved first from an estimate
// on the high side (every field counted as written, texts without escapes,
// long lists from a sample of their elements), so that a large text is not
// copied as it grows. A list of a thousand records or more is cut into pieces
// written on up to `threads` threads at the same time (runtime::run_at_once),
// with the text of a single pass. Under an address-space limit, only as many
// threads as leave room for the text written in one go and a copy of it
// (runtime::threads_with_room); where the pieces run out of memory, they are
// freed and the list is written in one go on the calling thread. Never fails
// but for want of memory (std::bad_alloc).
formats::WriteStatus write_record(std::string& out, const record::RecordDef& def, const void* record,
                                  std::size_t threads);
// The writer of formats/format.hpp: write_record on the calling thread alone.
formats::WriteStatus write_record(std::string& out, const record::RecordDef& def, const void* record);

// True where a list of the record, or of a record it holds, is long enough to be cut: only then is
// write_record worth more than one thread, so that a caller asks for a count only then.
bool write_cuts(const record::RecordDef& def, const void* record) noexcept;

// Checks that `text` is exactly one well-formed JSON value (white space
// around it allowed), with the rules used for values of unknown keys; a
// failure's message is the reader's.
formats::ReadStatus validate(std::string_view text);

}  // namespace qv::json
