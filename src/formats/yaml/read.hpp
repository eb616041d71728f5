#pragma once
// The readers over a walker (document.hpp): each takes one node, and the
// record reader fills a record over its field table. Their failures are
// "invalid type", "invalid value", "invalid length" and the field messages of
// the record framework, placed at the node that reports them. Only the
// folder's sources (and the tests and benchmarks) include this header.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "formats/yaml/document.hpp"
#include "record/record.hpp"

namespace qv::yaml {

// ---- Reader messages ----

// How a scalar is named in "invalid type" messages: "unit value",
// "boolean `true`", "integer `5`", "floating point `1.5`", "string \"web\"".
// A scalar whose standard tag does not fit its text yields the "invalid
// value" error of that tag instead (the second member).
struct Unexpected {
  std::string text;
  std::optional<Error> tag_error;
};
Unexpected describe_scalar(const Document& doc, const Event& e);

// "invalid type: <what was found>, expected <expected>" for a scalar, sequence
// or mapping event.
Error invalid_type(const Document& doc, const Event& e, std::string_view expected);
Error invalid_value(std::string_view found, std::string_view expected);
Error invalid_length(std::size_t len, std::string_view expected);
Error missing_field(std::string_view key);
Error duplicate_field(std::string_view key);
// "sequence of 1 element", "sequence of N elements".
std::string sequence_of(std::size_t n);

// Gives an error without a place the mark and path of the node that failed.
inline Status fix_position(Status st, const Mark& mark, const Path& path) {
  if (st || !st.error().is_message() || st.error().has_position()) return st;
  Error error = std::move(st).error();
  error.fix_position(mark, path.to_string());
  return error;
}

// ---- Value readers over a walker (each takes one node) ----

// Any scalar, as written: `out` views the document's text.
Status read_str(Walker& w, const Path& path, std::string_view expected, std::string_view& out);
// A null scalar (plain and untagged, empty or a null word; or plain, tagged
// null and a null word) gives no text; any other node is read as `read_str`.
Status read_optional_str(Walker& w, const Path& path, std::string_view expected,
                         std::optional<std::string_view>& out);
// An unquoted true/True/TRUE/false/False/FALSE (untagged or tagged bool).
Status read_bool(Walker& w, const Path& path, std::string_view expected, bool& out);
// An unquoted unsigned integer within `max` (untagged or tagged int); above
// it, "invalid value: integer `N`, expected <expected>".
Status read_unsigned(Walker& w, const Path& path, std::string_view expected, uint64_t max,
                     uint64_t& out);

// Reads a sequence element by element: `element(w, path_of_element)` must
// take exactly one node or fail. An empty plain scalar (or an empty document)
// reads as an empty sequence.
template <class Element>
Status read_seq(Walker& w, const Path& path, std::string_view expected, Element&& element);

// Reads a sequence of exactly `n` nodes: `element(w, path_of_element, i)` takes
// node i. Fewer nodes fail with "invalid length <found>, expected <expected>";
// more are skipped and counted, and fail with "invalid length <total>,
// expected sequence of <n> elements".
template <class Element>
Status read_tuple(Walker& w, const Path& path, std::string_view expected, std::size_t n,
                  Element&& element);

// Reads a mapping: `entry(w, key, path_of_value)` gets each key already read
// as a text and must take its value; `end()` runs after the last entry and
// reports missing fields. An empty plain scalar or an empty document counts as
// a mapping with no entries (only `end()` runs). A key that is a sequence or a
// mapping fails with "invalid type: ..., expected field identifier".
template <class Entry, class End>
Status read_map(Walker& w, const Path& path, std::string_view expected, Entry&& entry,
                End&& end);

// Loads the text and reports its load error or a second document; only a text
// that holds exactly one well-formed document has its root node read with
// `root(w, Path::root())`.
template <class Root>
Status read_document(std::string_view text, Root&& root);

// ---- Records over their field tables ----

// Reads the node as a record of `def`: a mapping by keys (an empty plain
// scalar or an empty document is a mapping with no entries); unknown keys are
// skipped with their values; a known key repeated fails before its value.
Status read_record_node(Walker& w, const Path& path, const record::RecordDef& def, void* record);

// ============================ implementation ============================

template <class Element>
Status read_seq(Walker& w, const Path& path, std::string_view expected, Element&& element) {
  const Event* e = nullptr;
  if (Status st = w.next(e); !st) return st;
  Mark mark = e->mark();
  Status st;
  if (e->kind == EventKind::Alias) {
    // an alias leaves the path as it is
    return w.through(*e, [&](Walker& sub) { return read_seq(sub, path, expected, element); });
  } else if (e->kind == EventKind::SequenceStart) {
    if (!(st = w.enter(mark))) return st;
    std::size_t index = 0;
    for (;;) {
      const Event* p = nullptr;
      if (!(st = w.peek(p))) break;
      if (p->kind == EventKind::SequenceEnd || p->kind == EventKind::Void) break;
      Path ep = path.index(index++);
      if (!(st = element(w, ep))) break;
    }
    w.leave();
    if (st) st = w.next(e);  // the sequence's end
  } else if (e->kind == EventKind::Void || w.doc().is_empty_plain(*e)) {
    // an empty sequence
  } else {
    st = invalid_type(w.doc(), *e, expected);
  }
  return fix_position(std::move(st), mark, path);
}

template <class Entry, class End>
Status read_map(Walker& w, const Path& path, std::string_view expected, Entry&& entry,
                End&& end) {
  const Event* e = nullptr;
  if (Status st = w.next(e); !st) return st;
  Mark mark = e->mark();
  Status st;
  if (e->kind == EventKind::Alias) {
    return w.through(*e, [&](Walker& sub) { return read_map(sub, path, expected, entry, end); });
  } else if (e->kind == EventKind::MappingStart) {
    if (!(st = w.enter(mark))) return st;
    for (;;) {
      const Event* k = nullptr;
      if (!(st = w.peek(k))) break;
      if (k->kind == EventKind::MappingEnd || k->kind == EventKind::Void) break;
      // The key, read as a text; its errors carry the key's place and the
      // mapping's path.
      bool scalar_key = k->kind == EventKind::Scalar;
      std::string_view key;
      if (!(st = read_str(w, path, "field identifier", key))) break;
      // The value's path names the key; a key given through an alias is "?".
      Path vp = scalar_key ? path.key(key) : path.unknown();
      if (!(st = entry(w, key, vp))) break;
    }
    if (st) st = end();
    w.leave();
    if (st) st = w.next(e);  // the mapping's end
  } else if (e->kind == EventKind::Void || w.doc().is_empty_plain(*e)) {
    st = end();
  } else {
    st = invalid_type(w.doc(), *e, expected);
  }
  return fix_position(std::move(st), mark, path);
}

template <class Element>
Status read_tuple(Walker& w, const Path& path, std::string_view expected, std::size_t n,
                  Element&& element) {
  const Event* e = nullptr;
  if (Status st = w.next(e); !st) return st;
  Mark mark = e->mark();
  Status st;
  if (e->kind == EventKind::Alias) {
    return w.through(*e, [&](Walker& sub) { return read_tuple(sub, path, expected, n, element); });
  } else if (e->kind == EventKind::SequenceStart) {
    if (!(st = w.enter(mark))) return st;
    std::size_t count = 0;
    for (; count < n; ++count) {
      const Event* p = nullptr;
      if (!(st = w.peek(p))) break;
      if (p->kind == EventKind::SequenceEnd) {
        st = invalid_length(count, expected);
        break;
      }
      Path ep = path.index(count);
      if (!(st = element(w, ep, count))) break;
    }
    w.leave();
    // Nodes beyond the n read are counted, then the length is reported.
    std::size_t total = count;
    while (st) {
      const Event* p = nullptr;
      if (!(st = w.peek(p))) break;
      if (p->kind == EventKind::SequenceEnd) break;
      st = w.skip();
      ++total;
    }
    if (st) st = w.next(e);
    if (st && total != n) st = invalid_length(total, sequence_of(n));
  } else if (e->kind == EventKind::Void || w.doc().is_empty_plain(*e)) {
    st = invalid_length(0, expected);
  } else {
    st = invalid_type(w.doc(), *e, expected);
  }
  return fix_position(std::move(st), mark, path);
}

template <class Root>
Status read_document(std::string_view text, Root&& root) {
  Document doc = load(text);
  // Faults of the whole text come before any fault of the record in it.
  if (doc.error) return *doc.error;
  if (doc.more_documents)
    return Error::fixed("deserializing from YAML containing more than one document is not supported");
  WalkState state(doc);
  Walker w(state);
  return root(w, Path::root());
}

}  // namespace qv::yaml
