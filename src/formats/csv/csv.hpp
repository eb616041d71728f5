#pragma once
// CSV writing over the record tables (record/record.hpp); CSV is written only, never read.
#include <string>

#include "formats/format.hpp"
#include "record/record.hpp"

namespace qv::csv {

// `try_to_csv`: the record's header row (its field names, when it has any) and its record row
// appended to `out`. A written list or nested record cannot stand under one header name: the
// writer fails with an error that names it ("sequence", or the nested record's name).
formats::WriteStatus write_record(std::string& out, const record::RecordDef& def, const void* record);

}  // namespace qv::csv
