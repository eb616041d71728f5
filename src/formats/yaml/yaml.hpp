#pragma once
// YAML documents over the record tables (record/record.hpp), on libyaml.
#include <string>
#include <string_view>

#include "formats/format.hpp"
#include "record/record.hpp"

namespace qv::yaml {

// The reader of formats/format.hpp: the text holds exactly one document, read
// as one record of `def` into `record` (a value-initialised value of the
// record's type); a failure's message is decorated (path, place).
formats::ReadStatus read_record(std::string_view text, const record::RecordDef& def, void* record);

// Appends the record as one YAML document; on failure (a text that is not
// UTF-8) the emitter's message, which is also the error's debug form.
formats::WriteStatus write_record(std::string& out, const record::RecordDef& def, const void* record);

}  // namespace qv::yaml
