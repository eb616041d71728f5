#pragma once
// TOML 1.0 documents over the record tables (record/record.hpp).
#include <string>
#include <string_view>

#include "formats/format.hpp"
#include "record/record.hpp"

namespace qv::toml {

// The reader of formats/format.hpp: the document's top-level table by keys.
// A nested record may be a sub-table, one table of an array of tables, an
// inline table, dotted keys, or (given as a value only) a positional inline
// array; a date-time where a record is expected reads as a table with no known
// key. A failure's message ends with its key path (" for key `a.b`") and
// position (" at line L column C").
formats::ReadStatus read_record(std::string_view text, const record::RecordDef& def, void* record);

// Appends the record as a TOML document, written straight from the record: in
// every table first the plain entries (neither tables nor arrays of tables),
// then the arrays of tables (one [[a.b]] section per element), then the
// sub-tables (one [a.b] section each; a table holding only tables or arrays of
// tables gets no header of its own), each group in byte order of the keys. An
// unset optional text that its table writes anyway has no TOML form: the error
// is returned ("unsupported Rust type", debug "UnsupportedType") and nothing is
// appended.
formats::WriteStatus write_record(std::string& out, const record::RecordDef& def, const void* record);

}  // namespace qv::toml
