#pragma once
// What every document format gives over the record tables (record/record.hpp): a reader and a
// writer of one shape each, one error type for writing, and the typed calls over them.
//
// Each format's namespace (json, yaml, toml; csv writes only) declares
//
//   formats::ReadStatus read_record(std::string_view text, const record::RecordDef& def,
//                                   void* record);
//     reads the whole text as one record of `def` into `record` (a value of the record's type;
//     every field is overwritten), or returns the message that stopped it, with `record` left
//     partly filled;
//
//   formats::WriteStatus write_record(std::string& out, const record::RecordDef& def,
//                                     const void* record);
//     appends the record's document to `out`, or returns the error that stopped it.
//
// Both are the runtime's Result without a value (ok(), error()): what they make is in place.
//
// A typed record goes through them with `read` and `write`:
//
//   formats::ReadResult<Pool> pool = formats::read<Pool>(json::read_record, text);
//   formats::WriteResult text = formats::write(toml::write_record, pool.value());
#include <string>
#include <string_view>
#include <utility>

#include <runtime/result.hpp>

#include "record/record.hpp"

namespace qv::formats {

// A writer's failure: the message a caller reports (CSV's refusals reach Python as ValueError
// with it), and the error's debug form, which a fault of the module reports (the other writers
// cannot fail for the module's records).
struct WriteError {
  std::string message;
  std::string debug;

  // An error whose debug form is its message.
  static WriteError of(std::string message) {
    std::string debug = message;
    return WriteError{std::move(message), std::move(debug)};
  }
};

// The names of the record framework that the readers and writers use; a format's sources take them
// with `using namespace formats::record_names;`.
namespace record_names {
using record::FieldDef;
using record::FieldKind;
using record::PairList;
using record::RecordDef;
using record::RecordReader;
using record::Text;
using record::TextList;
using record::TextPair;
using record::value_as;
}  // namespace record_names

// A reader's outcome: the record read in place, or the reader's message.
using ReadStatus = runtime::Result<void, std::string>;
// A writer's outcome: the document appended, or the error that stopped it.
using WriteStatus = runtime::Result<void, WriteError>;

// The reader and the writer of a format.
using ReadRecord = ReadStatus (*)(std::string_view text, const record::RecordDef& def, void* record);
using WriteRecord = WriteStatus (*)(std::string& out, const record::RecordDef& def, const void* record);

// A record read from a whole document, or the reader's message (the runtime's Result).
template <class T>
using ReadResult = runtime::Result<T, std::string>;
// A record's document, or the writer's error.
using WriteResult = runtime::Result<std::string, WriteError>;

// Reads the whole text as a record of type T with a format's reader.
template <class T>
ReadResult<T> read(ReadRecord read_record, std::string_view text) {
  T value{};
  ReadStatus read = read_record(text, record::record_def<T>, &value);
  if (!read) return ReadResult<T>::failure(std::move(read).error());
  return value;
}

// The record's document from a format's writer.
template <class T>
WriteResult write(WriteRecord write_record, const T& value) {
  std::string out;
  WriteStatus written = write_record(out, record::record_def<T>, &value);
  if (!written) return WriteResult::failure(std::move(written).error());
  return out;
}

}  // namespace qv::formats
