// TOML 1.0 reading into the document model of document.hpp.
#include "formats/toml/document.hpp"

#include <runtime/huge_pages.hpp>
#include <runtime/unicode.hpp>

#include <charconv>
#include <cstring>
#include <limits>
#include <utility>

namespace qv::toml {

namespace {

// Sentinel index meaning "none": it ends every entry list (EntryRec::next, a container's first and
// last), marks an empty KeyIndex slot, and is what a failed lookup returns. EntryIterator uses it
// as the end position.
constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// Node flags.
constexpr std::uint8_t kHeaderChildren = 1;  // a table or array of tables below comes from a header
// Set by defer on the table that takes the deferred node and on every table or array the header
// passed through, so holds_deferred and find_deferred descend only into branches that lead to an
// error.
constexpr std::uint8_t kDeferredBelow = 2;   // a deferred error lies below
// Set by find_first when a table first grows past its linear-scan limit; from then on append adds
// each new key of that table to the shared KeyIndex.
constexpr std::uint8_t kIndexed = 4;         // the table's keys are in the lookup index

// One record per value, stored in DocumentData::nodes with the root at index 0. The union member
// in use follows `kind`: `text` for strings, date-times and deferred errors, otherwise `integer`,
// `floating` or `boolean`. Tables and arrays keep their children as a singly linked list of
// EntryRec.
struct NodeRec {
  ValueKind kind;
  Origin origin;
  std::uint8_t flags;
  // Never above kMaxDepth (128), because new_node refuses deeper nodes, so it fits the byte.
  std::uint8_t depth;
  // 32 bits suffice because run refuses texts longer than 0xFFFFFFF0 bytes.
  std::uint32_t offset;
  std::uint32_t first;  // entries of tables and arrays (linked through EntryRec::next)
  // The tail of the entry list, kept so that append links a new entry in constant time.
  std::uint32_t last;
  std::uint32_t count;
  union {
    std::int64_t integer;
    double floating;
    bool boolean;
    struct {
      const char* data;
      std::uint32_t size;
    } text;
  };
};

// One key (or array element) of a container. The key points into the text or into DocumentData's
// chunks; `value` is a node index; `next` is the following entry of the same container, or kNone.
struct EntryRec {
  const char* key;
  std::uint32_t key_size;
  std::uint32_t key_offset;
  std::uint32_t value;
  std::uint32_t next;
};

// The first entry of each key of the large tables, over all of them: open
// addressing with linear probing, at most half full. A slot keeps its table
// and a 32-bit hash of the table and the key, which places it and spares most
// comparisons of keys; growing moves the slots without touching the entries.
class KeyIndex {
 public:
  // An empty slot found by slot_of holds kNone as its entry, so "not present" needs no separate
  // test. The early return covers an index that has never grown, where mask() and place() would
  // have no slots to work on.
  std::uint32_t find(const runtime::LargeVector<EntryRec>& entries, std::uint32_t table,
                     std::string_view key) const noexcept {
    if (slots_.empty()) return kNone;
    return slots_[slot_of(entries, table, key, hash(table, key))].entry;
  }

  // Adds the entry unless its table has the key already (the first one stays).
  void add(const runtime::LargeVector<EntryRec>& entries, std::uint32_t table, std::string_view key,
           std::uint32_t entry) {
    // Grows before probing, so at least half the slots stay empty. The first grow gives 1024
    // slots. At 1024 slots the 512th key still fits (2·512 = 1024), and the 513th doubles the
    // table to 2048. A duplicate key can still trigger the grow.
    if (2 * (used_ + 1) > slots_.size()) grow();
    const std::uint32_t h = hash(table, key);
    Slot& s = slots_[slot_of(entries, table, key, h)];
    // The key is already present for this table: the earlier entry is kept and `used_` is not
    // counted up.
    if (s.entry != kNone) return;
    s = Slot{entry, table, h};
    ++used_;
  }

 private:
  // A slot is empty exactly when `entry` is kNone. `hash` is stored so that grow can re-place
  // slots without reading any key.
  struct Slot {
    std::uint32_t entry = kNone;
    std::uint32_t table = 0;
    std::uint32_t hash = 0;
  };

  // The place of the key's slot in its table, else of the empty slot where it would go.
  std::size_t slot_of(const runtime::LargeVector<EntryRec>& entries, std::uint32_t table, std::string_view key,
                      std::uint32_t h) const noexcept {
    // The loop always ends: the table is kept at most half full, so probing reaches an empty slot.
    // Slots are compared first by the cheap hash and table and only then by key bytes.
    for (std::size_t i = place(h);; i = (i + 1) & mask()) {
      const Slot& s = slots_[i];
      if (s.entry == kNone || (s.hash == h && s.table == table && key_of(entries, s.entry) == key)) return i;
    }
  }

  static std::uint32_t hash(std::uint32_t table, std::string_view key) noexcept {
    // Mixes the table index into the key hash, so the same key in two tables gets different hashes
    // and usually different slots.
    std::uint64_t h = std::hash<std::string_view>{}(key) ^ (std::uint64_t{table} * 0x9E3779B97F4A7C15ULL);
    // Folds the 64-bit value into the 32 bits that a Slot keeps.
    return static_cast<std::uint32_t>(h ^ (h >> 32));
  }
  static std::string_view key_of(const runtime::LargeVector<EntryRec>& entries, std::uint32_t e) noexcept {
    return {entries[e].key, entries[e].key_size};
  }
  // Valid as a wrap-around mask because the slot count is always a power of two.
  std::size_t mask() const noexcept { return slots_.size() - 1; }
  // Fibonacci hashing: the top bits of the product pick the slot.
  std::size_t place(std::uint32_t h) const noexcept {
    // Keeps the top `bits_` bits of the product, which gives an index in [0, 2^bits_). For
    // example, with bits_ = 10 the index is below 1024.
    return static_cast<std::size_t>((std::uint64_t{h} * 0x9E3779B97F4A7C15ULL) >> (64 - bits_));
  }

  // Re-places every used slot by its stored hash. Keys in the old table are distinct, so no key
  // comparison is needed and the first empty slot along the probe path is taken.
  void grow() {
    runtime::LargeVector<Slot> old = std::exchange(slots_, {});
    // Starts at 2^10 slots and doubles on each later grow.
    bits_ = old.empty() ? 10 : bits_ + 1;
    slots_.resize(std::size_t{1} << bits_);
    for (const Slot& s : old) {
      if (s.entry == kNone) continue;
      std::size_t i = place(s.hash);
      while (slots_[i].entry != kNone) i = (i + 1) & mask();
      slots_[i] = s;
    }
  }

  runtime::LargeVector<Slot> slots_;
  std::size_t used_ = 0;
  unsigned bits_ = 0;
};

}  // namespace

// The storage behind Document, Value, Entry and EntryIterator, which all reach it through a
// pointer. Parser fills it, and parse then hands it to a Document through unique_ptr.
struct DocumentData {
  std::string_view text;
  runtime::LargeVector<NodeRec> nodes;
  runtime::LargeVector<EntryRec> entries;
  // The offset of the last table header read. run sets it to 0 when there are only root key/value
  // lines; it stays empty otherwise.
  std::optional<std::size_t> last_table;
  // Lets first_deferred return at once for documents without a deferred error, without walking the
  // tree.
  bool any_deferred = false;

  // Decoded texts (strings with escapes, error messages).
  std::vector<std::unique_ptr<char[]>> chunks;
  // A bump allocator: `chunk_at` is the free space of the newest chunk and `chunk_left` is its
  // size. Views handed out stay valid because each chunk is a separate heap array that never
  // moves.
  std::size_t chunk_left = 0;
  char* chunk_at = nullptr;

  // Key lookup for large tables, used while parsing.
  KeyIndex index;

  // Copies `s` into the chunks and returns a view of the copy. When `s` does not fit, a new chunk
  // is started and the rest of the old chunk is left unused. The new chunk is 65536 bytes, or
  // exactly s.size() when s is over 16384 bytes. For example, a 20000-byte string gets its own
  // 20000-byte chunk, leaving chunk_left at 0. An empty string allocates nothing.
  std::string_view store(std::string_view s) {
    if (s.empty()) return {};
    if (s.size() > chunk_left) {
      std::size_t size = s.size() > 16384 ? s.size() : 65536;
      chunks.push_back(std::make_unique<char[]>(size));
      chunk_at = chunks.back().get();
      chunk_left = size;
    }
    char* at = chunk_at;
    std::memcpy(at, s.data(), s.size());
    chunk_at += s.size();
    chunk_left -= s.size();
    return {at, s.size()};
  }
};

// ---------------------------------------------------------------------------
// Errors.

LineCol line_col(std::string_view text, std::size_t offset) noexcept {
  // Lines are split at line feeds; a carriage return belongs to its line.
  std::size_t line = 0;
  // The start of the current line. `line` counts the line feeds passed so far.
  std::size_t start = 0;
  while (true) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      if (start < text.size() && offset < text.size() + 1) return {line + 1, offset - start + 1};
      // Past the last line: the line after it, column 1.
      return {line + 1, 1};
    }
    // An offset on the line feed itself belongs to the line that the feed ends.
    if (offset <= nl) return {line + 1, offset - start + 1};
    start = nl + 1;
    ++line;
  }
}

// Builds the form given at Error, joining the keys with dots. For example, keys {a, b} with an
// offset give "… for key `a.b` at line L column C".
std::string Error::render(std::string_view text) const {
  std::string out = message;
  if (!keys.empty()) {
    out += " for key `";
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (i > 0) out += '.';
      out += keys[i];
    }
    out += '`';
  }
  if (offset) {
    LineCol lc = line_col(text, *offset);
    out += " at line ";
    out += std::to_string(lc.line);
    out += " column ";
    out += std::to_string(lc.column);
  }
  return out;
}

// ---------------------------------------------------------------------------
// Document access.

namespace {
// No range check: indices come from the parser, which only stores indices of nodes it created.
const NodeRec& node_of(const DocumentData* d, std::uint32_t i) noexcept { return d->nodes[i]; }
}  // namespace

Value Entry::value() const noexcept { return Value(doc, value_index); }

// Builds a fresh Entry view from the record at the cursor. Dereferencing the end position (kNone)
// is outside what this allows.
Entry EntryIterator::operator*() const noexcept {
  const EntryRec& e = doc_->entries[index_];
  return Entry{std::string_view(e.key, e.key_size), e.key_offset, doc_, e.value};
}

// Follows the container's linked list. The last entry's `next` is kNone, which compares equal to
// the end iterator, since equality looks only at the index.
EntryIterator& EntryIterator::operator++() noexcept {
  index_ = doc_->entries[index_].next;
  return *this;
}

ValueKind Value::kind() const noexcept { return node_of(doc_, index_).kind; }
Origin Value::origin() const noexcept { return node_of(doc_, index_).origin; }
std::size_t Value::offset() const noexcept { return node_of(doc_, index_).offset; }
std::string_view Value::text() const noexcept {
  const NodeRec& n = node_of(doc_, index_);
  return {n.text.data, n.text.size};
}
std::int64_t Value::integer() const noexcept { return node_of(doc_, index_).integer; }
double Value::floating() const noexcept { return node_of(doc_, index_).floating; }
bool Value::boolean() const noexcept { return node_of(doc_, index_).boolean; }
std::size_t Value::size() const noexcept {
  const NodeRec& n = node_of(doc_, index_);
  // Scalars and deferred errors report 0 entries.
  return (n.kind == ValueKind::Table || n.kind == ValueKind::Array) ? n.count : 0;
}
EntryRange Value::entries() const noexcept {
  const NodeRec& n = node_of(doc_, index_);
  // Non-containers give an empty range, with both ends at kNone.
  if (n.kind != ValueKind::Table && n.kind != ValueKind::Array) return {{doc_, kNone}, {doc_, kNone}};
  return {{doc_, n.first}, {doc_, kNone}};
}
bool Value::holds_deferred() const noexcept {
  return (node_of(doc_, index_).flags & kDeferredBelow) != 0;
}

// The constructor, moves and destructor are defined here because unique_ptr<DocumentData> needs
// the complete type, which only this file has.
Document::Document(std::unique_ptr<DocumentData> data) noexcept : data_(std::move(data)) {}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

std::string_view Document::text() const noexcept { return data_->text; }
std::optional<std::size_t> Document::last_table_offset() const noexcept { return data_->last_table; }

namespace {
// Depth-first search, in walk order, for the first deferred error.
bool find_deferred(Value v, Error& out) {
  // Entries are visited in list order, which is the walk order the header promises. The first
  // deferred node met wins.
  for (Entry e : v.entries()) {
    Value child = e.value();
    if (child.kind() == ValueKind::Deferred) {
      out.message = std::string(child.text());
      out.offset = child.offset();
      return true;
    }
    // Descends only into branches flagged by defer. On the way back up each enclosing key is put
    // in front, so keys end up outermost first. Array elements and deferred nodes have empty keys
    // and add nothing.
    if (child.holds_deferred() && find_deferred(child, out)) {
      if (!e.key.empty()) out.add_key(e.key);
      return true;
    }
  }
  return false;
}
}  // namespace

std::optional<Error> Document::first_deferred() const {
  // A document that never deferred anything skips the walk.
  if (!data_->any_deferred) return std::nullopt;
  Error e;
  if (find_deferred(root(), e)) return e;
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// The parser.

namespace {

// The exception type that Parser::fail throws and parse catches, turning it into the returned
// Error.
struct Failure {
  Error error;
};

// One dotted part of a key: its decoded text and the offset where the part (or its opening quote)
// starts.
struct KeyPart {
  std::string_view text;
  std::uint32_t offset;
};

// Byte classes for the scanners.
enum : std::uint8_t {
  kPlain = 0,
  kSpecial = 1,  // ends the fast path of a string or comment scan
  kHigh = 2,     // the first byte of a UTF-8 sequence
};

// Classification tables built at compile time. In every table, controls other than tab are
// special. The basic table also stops at `"` and `\`, the literal table at `'`, and the comment
// table at controls only, so a comment scan stops at CR or LF. `bare` holds A–Z, a–z, 0–9, `_` and
// `-`.
struct Tables {
  std::uint8_t basic[256];    // single-line basic strings
  std::uint8_t literal[256];  // single-line literal strings
  std::uint8_t comment[256];
  bool bare[256];  // bare key characters
  constexpr Tables() : basic(), literal(), comment(), bare() {
    for (int c = 0; c < 256; ++c) {
      bool control = (c < 0x20 && c != '\t') || c == 0x7F;
      std::uint8_t high = c >= 0x80 ? std::uint8_t{kHigh} : std::uint8_t{kPlain};
      basic[c] = control || c == '"' || c == '\\' ? std::uint8_t{kSpecial} : high;
      literal[c] = control || c == '\'' ? std::uint8_t{kSpecial} : high;
      comment[c] = control ? std::uint8_t{kSpecial} : high;
      bare[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '_' || c == '-';
    }
  }
};
constexpr Tables kTables;

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }
bool is_hex(char c) noexcept {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// A digit of the base: 2, 8, 10 or 16.
bool is_digit_of(char c, int base) noexcept { return base == 16 ? is_hex(c) : (c >= '0' && c < '0' + base); }
// Callers check is_hex first, so any character that is not a digit or a–f is taken to be A–F.
int hex_value(char c) noexcept {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// Joins decoded key parts with dots and no quoting, e.g. parts x and y give "x.y". Used for
// redefinition messages.
std::string join_keys(const KeyPart* parts, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) out += '.';
    out += parts[i].text;
  }
  return out;
}

std::string quoted(std::string_view key) {
  std::string out = "`";
  out += key;
  out += '`';
  return out;
}

// Gregorian month lengths with the leap-year rule: 2000-02-29 passes, 1900-02-29 fails. The month
// is range-checked before it indexes kDays.
bool days_ok(int year, int month, int day) noexcept {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return false;
  int max = kDays[month - 1];
  if (month == 2 && (year % 4 == 0 && (year % 100 != 0 || year % 400 == 0))) max = 29;
  return day <= max;
}

// A single forward pass of cursor `p_` over the text. Each line is either a header, which changes
// `current_`, or a key/value pair added to `current_`. Nodes and entries are appended to `d_` as
// they are read. The first hard error throws Failure through fail.
class Parser {
 public:
  explicit Parser(DocumentData& doc)
      : d_(doc),
        begin_(doc.text.data()),
        p_(doc.text.data()),
        end_(doc.text.data() + doc.text.size()) {}

  void run();

 private:
  DocumentData& d_;
  const char* begin_;
  const char* p_;
  const char* end_;
  // Starts at 0, the root node. header and defer change it.
  std::uint32_t current_ = 0;  // the table that takes key/value lines
  bool root_has_values_ = false;
  // key_value keeps only the index of its first part, not a pointer. A value's inline tables push
  // and pop their own parts above it, which may reallocate the vector.
  std::vector<KeyPart> parts_;        // a stack: each key/value line pushes its parts
  // Rebuilt by each header. defer flags every table and array in it so the walk can reach the
  // deferred node.
  std::vector<std::uint32_t> chain_;  // tables and arrays passed by a header
  // A reused buffer for decoded string text and for number text passed to from_chars.
  std::string scratch_;

  // Fits 32 bits because run refuses larger texts.
  std::uint32_t pos() const noexcept { return static_cast<std::uint32_t>(p_ - begin_); }
  std::uint32_t pos(const char* at) const noexcept { return static_cast<std::uint32_t>(at - begin_); }
  bool at_end() const noexcept { return p_ == end_; }
  // The text at the cursor starts with `word`.
  bool looking_at(std::string_view word) const noexcept {
    // Checks the remaining length first, so memcmp never reads past the text.
    return static_cast<std::size_t>(end_ - p_) >= word.size() && std::memcmp(p_, word.data(), word.size()) == 0;
  }
  // `n` digits then `c` at the cursor.
  bool digits_then(std::size_t n, char c) const noexcept {
    // Requires more than `n` bytes left so that p_[n] is inside the text. For example,
    // "1979-05-27" gives digits_then(4, '-') true.
    if (static_cast<std::size_t>(end_ - p_) <= n || p_[n] != c) return false;
    for (std::size_t i = 0; i < n; ++i) {
      if (!is_digit(p_[i])) return false;
    }
    return true;
  }
  char peek(std::size_t ahead = 0) const noexcept {
    // Past the end of the text it returns '\0'.
    return static_cast<std::size_t>(end_ - p_) > ahead ? p_[ahead] : '\0';
  }

  // Every parse error goes through here. The offset is stored with the message, and parse turns
  // the thrown Failure into its result.
  [[noreturn]] void fail(std::uint32_t at, std::string message) const {
    Failure f;
    f.error.message = std::move(message);
    f.error.offset = at;
    throw f;
  }
  // Messages read like "expected an equals, found a newline", with found describing the byte at
  // the cursor.
  [[noreturn]] void expected(std::string_view what) const {
    std::string m = "expected ";
    m += what;
    m += ", found ";
    m += found();
    fail(pos(), std::move(m));
  }
  std::string found() const;
  std::string char_text(const char* at) const;  // "a character `c`"

  // Nodes and entries.
  std::uint32_t new_node(ValueKind kind, Origin origin, std::uint32_t offset, std::size_t depth) {
    // The depth limit is checked on every node, with the node's own offset used for the error. The
    // root has depth 0.
    if (depth > kMaxDepth) {
      fail(offset, "nesting deeper than " + std::to_string(kMaxDepth) + " tables and arrays");
    }
    // Value-initialised, so flags, count and the union start at zero.
    NodeRec n{};
    n.kind = kind;
    n.origin = origin;
    n.depth = static_cast<std::uint8_t>(depth);
    n.offset = offset;
    n.first = n.last = kNone;
    // May reallocate `nodes`. A reference from node() must not be used after a later new_node, so
    // callers read the fields they need first.
    d_.nodes.push_back(n);
    return static_cast<std::uint32_t>(d_.nodes.size() - 1);
  }
  NodeRec& node(std::uint32_t i) noexcept { return d_.nodes[i]; }
  void append(std::uint32_t container, std::string_view key, std::uint32_t key_offset,
              std::uint32_t value);
  std::uint32_t find_first(std::uint32_t table, std::string_view key);
  // The table of the latest [[…]] block. Arrays of tables always get their first element when
  // created, so `last` is never kNone here.
  std::uint32_t last_element(std::uint32_t array) const noexcept {
    return d_.entries[d_.nodes[array].last].value;
  }

  // Lines.
  void skip_ws() noexcept {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\t')) ++p_;
  }
  void skip_comment();
  void end_of_line();
  void skip_blank_space();  // white space, newlines and comments (inside arrays)
  void header();
  void key_value(std::uint32_t table);
  std::size_t parse_key();  // pushes the parts; returns their count
  KeyPart simple_key();
  void insert_pair(std::uint32_t table, std::size_t first_part, std::size_t count,
                   std::uint32_t value);
  void open_table(std::size_t count, bool array, std::uint32_t at);
  void defer(std::uint32_t table, std::string message, std::uint32_t at);

  // Values.
  std::uint32_t value(std::size_t depth);
  std::uint32_t array(std::size_t depth);
  std::uint32_t inline_table(std::size_t depth);
  // `text` is either a view into the document or a copy made by store.
  std::uint32_t scalar_text(ValueKind kind, std::uint32_t offset, std::string_view text, std::size_t depth) {
    std::uint32_t n = new_node(kind, Origin::None, offset, depth);
    node(n).text.data = text.data();
    node(n).text.size = static_cast<std::uint32_t>(text.size());
    return n;
  }
  std::uint32_t number_or_datetime(std::size_t depth);
  std::uint32_t number(std::size_t depth);
  std::uint32_t special_float(std::uint32_t at, bool negative, std::size_t depth);
  std::uint32_t prefixed_integer(std::uint32_t at, std::size_t depth);
  bool digit_run(int base);
  bool decimal_text(std::uint32_t at, bool negative);
  double decimal_float(std::uint32_t at, bool negative) const;
  std::int64_t decimal_integer(std::uint32_t at) const;
  [[noreturn]] void invalid_number(std::uint32_t at) const { fail(at, "invalid number"); }
  std::uint32_t integer_node(std::uint32_t at, std::int64_t v, std::size_t depth) {
    std::uint32_t n = new_node(ValueKind::Integer, Origin::None, at, depth);
    node(n).integer = v;
    return n;
  }
  std::uint32_t float_node(std::uint32_t at, double v, std::size_t depth) {
    std::uint32_t n = new_node(ValueKind::Float, Origin::None, at, depth);
    node(n).floating = v;
    return n;
  }
  std::uint32_t datetime(std::size_t depth);
  ValueKind date_and_time(std::uint32_t at);
  void local_date(std::uint32_t at);
  void local_time(std::uint32_t at);
  void hour_minute(std::uint32_t at);
  bool time_offset(std::uint32_t at);
  int fixed_digits(std::uint32_t at, std::size_t n);
  void separator(std::uint32_t at, char c);
  [[noreturn]] void invalid_datetime(std::uint32_t at) const { fail(at, "invalid date-time"); }
  void check_delimiter(std::string_view what);
  std::string_view basic_string(bool allow_multiline);
  std::string_view literal_string(bool allow_multiline);
  std::string_view multiline_basic(const char* start);
  std::string_view multiline_literal(const char* start);
  // A line break (CRLF kept as LF) or one character of a multi-line string into scratch_; `table`
  // is the single-line table of its kind of string, whose refused characters it refuses.
  void multiline_char(const std::uint8_t (&table)[256]);
  void skip_opening_newline();
  bool quote_run(char quote);
  void escape(std::string& out);
  std::size_t utf8(const char* at);
};

// Describes the byte at the cursor for error messages. CRLF counts as a newline, and a lone CR is
// named on its own.
std::string Parser::found() const {
  if (at_end()) return "eof";
  char c = *p_;
  switch (c) {
    case '\n':
      return "a newline";
    case '\r':
      return peek(1) == '\n' ? "a newline" : "a carriage return";
    case ' ':
    case '\t':
      return "whitespace";
    case '#':
      return "a comment";
    case '=':
      return "an equals";
    case '.':
      return "a period";
    case ',':
      return "a comma";
    case ':':
      return "a colon";
    case '+':
      return "a plus";
    case '{':
      return "a left brace";
    case '}':
      return "a right brace";
    case '[':
      return "a left bracket";
    case ']':
      return "a right bracket";
    case '"':
    case '\'':
      return "a string";
    default:
      break;
  }
  // Any other bare-key character is reported as an identifier.
  if (kTables.bare[static_cast<unsigned char>(c)]) return "an identifier";
  return char_text(p_);
}

std::string Parser::char_text(const char* at) const {
  auto u = static_cast<unsigned char>(*at);
  if (u < 0x20 || u == 0x7F) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string s = "a character `\\u{";
    if (u >= 0x10) s += kHex[u >> 4];
    s += kHex[u & 15];
    return s + "}`";
  }
  if (u >= 0x80) {
    std::size_t n = runtime::utf8_sequence_length(at, end_);
    if (n == 0) return "invalid UTF-8";
    return "a character `" + std::string(at, n) + "`";
  }
  return std::string("a character `") + *at + "`";
}

// The length of the well-formed UTF-8 sequence at `at`; "invalid UTF-8" where none starts.
std::size_t Parser::utf8(const char* at) {
  // A zero length from runtime::utf8_sequence_length is taken to mean no well-formed sequence
  // starts here.
  std::size_t n = runtime::utf8_sequence_length(at, end_);
  if (n == 0) fail(pos(at), "invalid UTF-8");
  return n;
}

// Links a new entry at the tail of the container in constant time. An indexed table also gets the
// key in the KeyIndex, where an earlier entry with the same key keeps its slot.
void Parser::append(std::uint32_t container, std::string_view key, std::uint32_t key_offset,
                    std::uint32_t value) {
  auto e = static_cast<std::uint32_t>(d_.entries.size());
  // A new entry is always the last, so its `next` is kNone.
  d_.entries.push_back(EntryRec{key.data(), static_cast<std::uint32_t>(key.size()), key_offset, value, kNone});
  NodeRec& c = node(container);
  if (c.last == kNone) {
    c.first = e;
  } else {
    d_.entries[c.last].next = e;
  }
  c.last = e;
  ++c.count;
  if (c.flags & kIndexed) d_.index.add(d_.entries, container, key, e);
}

// Returns the first entry of `key` in `table`, or kNone. Tables with up to 24 entries are scanned
// linearly. The first lookup in a larger table indexes all of its entries at once and sets
// kIndexed, after which append keeps the index current.
std::uint32_t Parser::find_first(std::uint32_t table, std::string_view key) {
  NodeRec& t = node(table);
  constexpr std::uint32_t kLinear = 24;
  if (!(t.flags & kIndexed)) {
    if (t.count <= kLinear) {
      for (std::uint32_t e = t.first; e != kNone; e = d_.entries[e].next) {
        const EntryRec& r = d_.entries[e];
        // Equal sizes with an empty key match without a byte comparison. Deferred entries carry a
        // default empty view.
        if (r.key_size == key.size() && (key.empty() || std::memcmp(r.key, key.data(), key.size()) == 0)) return e;
      }
      return kNone;
    }
    t.flags |= kIndexed;
    for (std::uint32_t e = t.first; e != kNone; e = d_.entries[e].next) {
      const EntryRec& r = d_.entries[e];
      d_.index.add(d_.entries, table, std::string_view(r.key, r.key_size), e);
    }
  }
  return d_.index.find(d_.entries, table, key);
}

// ---------------------------------------------------------------------------
// Lines.

void Parser::run() {
  // Keeps every offset and index within uint32_t.
  if (d_.text.size() > 0xFFFFFFF0u) fail(0, "document larger than 4 GiB");
  // Reserves room for one node and one entry per 16 bytes of text. This is only a capacity guess;
  // the vectors still grow when needed.
  d_.nodes.reserve(d_.text.size() / 16 + 8);
  d_.entries.reserve(d_.text.size() / 16 + 8);
  // The root must be node 0: current_, Value root() and open_table all start from index 0.
  new_node(ValueKind::Table, Origin::Root, 0, 0);
  // Skips a UTF-8 byte order mark at the start of the text.
  if (d_.text.size() >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0) p_ += 3;
  while (true) {
    skip_ws();
    if (at_end()) break;
    char c = *p_;
    if (c == '\n') {
      ++p_;
      continue;
    }
    // A lone CR goes to end_of_line, which accepts only CRLF and otherwise fails with "expected a
    // newline".
    if (c == '\r' || c == '#') {
      end_of_line();
      continue;
    }
    if (c == '[') {
      header();
    } else {
      key_value(current_);
      if (current_ == 0) root_has_values_ = true;
    }
    // After a header or a pair, only white space and a comment may remain on the line.
    end_of_line();
  }
  // Root-only documents report failures at offset 0, as last_table_offset describes.
  if (!d_.last_table && root_has_values_) d_.last_table = 0;
}

// Scans with the comment table until a control. The scan is accepted only when it stops at the
// end, at LF or at CRLF; any other control, a lone CR included, is an error.
void Parser::skip_comment() {
  // At '#': up to the end of the line. Tabs are allowed, other controls not.
  const char* at = ++p_;
  while (at != end_) {
    std::uint8_t cls = kTables.comment[static_cast<unsigned char>(*at)];
    if (cls == kPlain) {
      ++at;
    } else if (cls == kHigh) {
      // Multi-byte characters in comments must be well-formed UTF-8.
      at += utf8(at);
    } else {
      break;
    }
  }
  p_ = at;
  if (at_end() || *p_ == '\n' || (*p_ == '\r' && peek(1) == '\n')) return;
  fail(pos(), "control character in comment: " + found());
}

// Consumes trailing white space, an optional comment and one line end (LF or CRLF). End of text
// also counts as a line end.
void Parser::end_of_line() {
  skip_ws();
  if (at_end()) return;
  if (*p_ == '#') skip_comment();
  if (at_end()) return;
  if (*p_ == '\n') {
    ++p_;
    return;
  }
  if (*p_ == '\r' && peek(1) == '\n') {
    p_ += 2;
    return;
  }
  expected("a newline");
}

// Used between array elements, where line ends and comments may appear. A lone CR stops the skip,
// and the next step reports it.
void Parser::skip_blank_space() {
  while (!at_end()) {
    char c = *p_;
    if (c == ' ' || c == '\t' || c == '\n') {
      ++p_;
    } else if (c == '\r' && peek(1) == '\n') {
      p_ += 2;
    } else if (c == '#') {
      skip_comment();
    } else {
      return;
    }
  }
}

// A bare key is a non-empty run of bare characters. A quoted key is a single-line basic or literal
// string, decoded. The offset is that of the first character or the opening quote.
KeyPart Parser::simple_key() {
  std::uint32_t at = pos();
  if (at_end()) expected("a table key");
  char c = *p_;
  if (kTables.bare[static_cast<unsigned char>(c)]) {
    const char* s = p_;
    while (p_ != end_ && kTables.bare[static_cast<unsigned char>(*p_)]) ++p_;
    return {std::string_view(s, static_cast<std::size_t>(p_ - s)), at};
  }
  if (c == '"') return {basic_string(false), at};
  if (c == '\'') return {literal_string(false), at};
  expected("a table key");
}

// White space is allowed around each dot. Refusing more than kMaxDepth parts here keeps a long
// dotted key or header from building deeper tables than new_node allows.
std::size_t Parser::parse_key() {
  std::size_t count = 0;
  while (true) {
    parts_.push_back(simple_key());
    if (++count > kMaxDepth) {
      fail(parts_.back().offset, "nesting deeper than " + std::to_string(kMaxDepth) + " tables and arrays");
    }
    skip_ws();
    if (!at_end() && *p_ == '.') {
      ++p_;
      skip_ws();
      continue;
    }
    return count;
  }
}

// The value's depth is the table's depth plus the number of key parts. For example, `a.b.c = [1]`
// in the root gives the array depth 3 and its element depth 4.
void Parser::key_value(std::uint32_t table) {
  std::size_t first = parts_.size();
  std::size_t count = parse_key();
  if (at_end() || *p_ != '=') expected("an equals");
  ++p_;
  skip_ws();
  std::uint32_t v = value(node(table).depth + count);
  insert_pair(table, first, count, v);
  // Pops this line's parts, leaving the stack as the caller had it.
  parts_.resize(first);
}

// Walks or creates one Dotted table per key part except the last, then appends the value under the
// last part. A new dotted table takes the value's offset. An existing dotted table is entered. A
// header-made table or array of tables fails at the key. Anything else fails at the existing
// value's offset.
void Parser::insert_pair(std::uint32_t table, std::size_t first, std::size_t count,
                         std::uint32_t value) {
  std::uint32_t t = table;
  for (std::size_t i = first; i + 1 < first + count; ++i) {
    const KeyPart& k = parts_[i];
    std::uint32_t e = find_first(t, k.text);
    if (e == kNone) {
      std::uint32_t nt = new_node(ValueKind::Table, Origin::Dotted, node(value).offset, node(t).depth + 1u);
      append(t, k.text, k.offset, nt);
      t = nt;
      continue;
    }
    std::uint32_t existing = d_.entries[e].value;
    const NodeRec& n = node(existing);
    if (n.kind == ValueKind::Table && n.origin == Origin::Dotted) {
      t = existing;
    } else if ((n.kind == ValueKind::Table && is_header_table(n.origin)) ||
               (n.kind == ValueKind::Array && n.origin == Origin::ArrayOfTables)) {
      fail(k.offset, "dotted key " + quoted(k.text) + " attempted to extend a table defined by a header");
    } else {
      fail(n.offset, "dotted key attempted to extend non-table type");
    }
  }
  const KeyPart& last = parts_[first + count - 1];
  // Only a table with header-made children can hold a header table under this key. Other repeats
  // are appended again and left for the record readers. Example: `[a.b]` followed by `[a]` and `b
  // = 1` fails with "duplicate key `b`".
  if (node(t).flags & kHeaderChildren) {
    std::uint32_t e = find_first(t, last.text);
    if (e != kNone) {
      const NodeRec& n = node(d_.entries[e].value);
      if ((n.kind == ValueKind::Table && is_header_table(n.origin)) ||
          (n.kind == ValueKind::Array && n.origin == Origin::ArrayOfTables)) {
        fail(last.offset, "duplicate key " + quoted(last.text));
      }
    }
  }
  append(t, last.text, last.offset, value);
}

// `[[` and `]]` must be written without space between the brackets, since the second bracket is
// checked right after the first. Space is allowed inside, around the key parts.
void Parser::header() {
  std::uint32_t at = pos();
  ++p_;
  bool array = false;
  if (!at_end() && *p_ == '[') {
    array = true;
    ++p_;
  }
  skip_ws();
  std::size_t first = parts_.size();
  std::size_t count = parse_key();
  if (at_end() || *p_ != ']') expected("a right bracket");
  ++p_;
  if (array) {
    if (at_end() || *p_ != ']') expected("a right bracket");
    ++p_;
  }
  // Set before open_table, so even a header that only defers an error becomes the last table
  // offset.
  d_.last_table = at;
  open_table(count, array, at);
  parts_.resize(first);
}

// Stores the message in the chunks and appends a Deferred node with an empty key to `table`. It
// then flags that table and every table and array in chain_, so holds_deferred leads the walk down
// to it.
void Parser::defer(std::uint32_t table, std::string message, std::uint32_t at) {
  std::string_view text = d_.store(message);
  std::uint32_t n = new_node(ValueKind::Deferred, Origin::None, at, 0);
  node(n).text.data = text.data();
  node(n).text.size = static_cast<std::uint32_t>(text.size());
  append(table, {}, at, n);
  node(table).flags |= kDeferredBelow;
  for (std::uint32_t c : chain_) node(c).flags |= kDeferredBelow;
  d_.any_deferred = true;
  // The lines below the header go to a table that nothing refers to.
  current_ = new_node(ValueKind::Table, Origin::Header, at, 1);
}

// Resolves a header from the root. A missing intermediate part becomes an Implicit table. An
// existing non-inline table is entered. An array of tables leads into its last element. Anything
// else defers an error. The last part then creates, extends or defers, and `current_` is set to
// the table that takes the following lines.
void Parser::open_table(std::size_t count, bool array, std::uint32_t at) {
  const KeyPart* parts = parts_.data() + (parts_.size() - count);
  chain_.clear();
  std::uint32_t t = 0;
  for (std::size_t i = 0; i + 1 < count; ++i) {
    // chain_ collects the root and every table passed, plus any arrays of tables, so defer can
    // flag the path.
    chain_.push_back(t);
    const KeyPart& k = parts[i];
    std::uint32_t e = find_first(t, k.text);
    if (e == kNone) {
      std::uint32_t nt = new_node(ValueKind::Table, Origin::Implicit, at, node(t).depth + 1u);
      append(t, k.text, k.offset, nt);
      node(t).flags |= kHeaderChildren;
      t = nt;
      continue;
    }
    std::uint32_t existing = d_.entries[e].value;
    const NodeRec& n = node(existing);
    if (n.kind == ValueKind::Table && n.origin != Origin::Inline) {
      t = existing;
    } else if (n.kind == ValueKind::Array && n.origin == Origin::ArrayOfTables) {
      chain_.push_back(existing);
      t = last_element(existing);
    } else {
      defer(t, "key " + quoted(k.text) + " does not hold a table that a header can extend", at);
      return;
    }
  }
  chain_.push_back(t);
  const KeyPart& k = parts[count - 1];
  std::uint32_t e = find_first(t, k.text);
  if (e == kNone) {
    if (array) {
      std::uint32_t arr = new_node(ValueKind::Array, Origin::ArrayOfTables, at, node(t).depth + 1u);
      append(t, k.text, k.offset, arr);
      current_ = new_node(ValueKind::Table, Origin::ArrayTable, at, node(arr).depth + 1u);
      append(arr, {}, at, current_);
    } else {
      current_ = new_node(ValueKind::Table, Origin::Header, at, node(t).depth + 1u);
      append(t, k.text, k.offset, current_);
    }
    // Tells insert_pair that pairs added later to this table must be checked against header-made
    // keys.
    node(t).flags |= kHeaderChildren;
    return;
  }
  std::uint32_t existing = d_.entries[e].value;
  NodeRec& n = node(existing);
  // Names the whole header, e.g. a second `[x.y]` gives "redefinition of table `x.y`".
  std::string redefinition = "redefinition of table " + quoted(join_keys(parts, count));
  if (n.kind == ValueKind::Array && n.origin == Origin::ArrayOfTables) {
    if (array) {
      // n.depth is read before new_node runs, so the possible reallocation does not affect it.
      current_ = new_node(ValueKind::Table, Origin::ArrayTable, at, n.depth + 1u);
      append(existing, {}, at, current_);
    } else {
      chain_.push_back(existing);
      // A plain header over an array of tables defers into the array's latest element, with the
      // array added to the chain so it is flagged too.
      defer(last_element(existing), std::move(redefinition), at);
    }
    return;
  }
  // A scalar, an inline array or an inline table under the name defers a duplicate-key error.
  if (n.kind != ValueKind::Table || n.origin == Origin::Inline) {
    defer(t, "duplicate key " + quoted(k.text), at);
    return;
  }
  switch (n.origin) {
    case Origin::Implicit:
      if (array) {
        defer(existing, "table redefined as array", at);
      } else {
        // A table first named only inside a longer header, e.g. `[a.b]` then `[a]`, is now
        // defined. Its offset moves to this header, while its entry keeps the place of the first
        // header that named it.
        n.origin = Origin::Header;
        n.offset = at;
        current_ = existing;
      }
      return;
    case Origin::Dotted:
      defer(t, array ? std::string("table redefined as array") : std::move(redefinition), at);
      return;
    default:
      defer(existing, std::move(redefinition), at);
      return;
  }
}

// ---------------------------------------------------------------------------
// Values.

std::uint32_t Parser::value(std::size_t depth) {
  // Dispatches on the first character of the value. Strings may be multi-line here but not in
  // keys.
  if (at_end()) expected("a value");
  std::uint32_t at = pos();
  switch (*p_) {
    case '"': {
      std::string_view s = basic_string(true);
      return scalar_text(ValueKind::String, at, s, depth);
    }
    case '\'': {
      std::string_view s = literal_string(true);
      return scalar_text(ValueKind::String, at, s, depth);
    }
    case '[':
      return array(depth);
    case '{':
      return inline_table(depth);
    // The word must be followed by a delimiter, so `truex` fails. A word that does not match, such
    // as `tru`, falls through to the quoted-string hint.
    case 't':
    case 'f': {
      bool b = *p_ == 't';
      std::string_view word = b ? "true" : "false";
      if (looking_at(word)) {
        p_ += word.size();
        check_delimiter("a boolean");
        std::uint32_t n = new_node(ValueKind::Boolean, Origin::None, at, depth);
        node(n).boolean = b;
        return n;
      }
      break;
    }
    default:
      // `i` and `n` start inf and nan. Other words starting with them reach number and fail there.
      if (is_digit(*p_) || *p_ == '+' || *p_ == '-' || *p_ == 'i' || *p_ == 'n') {
        return number_or_datetime(depth);
      }
      break;
  }
  if (kTables.bare[static_cast<unsigned char>(*p_)]) {
    fail(at, "invalid TOML value, did you mean to use a quoted string?");
  }
  expected("a value");
}

// The characters allowed right after a scalar: white space, a line end, a comment, or the comma or
// closing bracket of an enclosing array or inline table.
void Parser::check_delimiter(std::string_view what) {
  if (at_end()) return;
  switch (*p_) {
    case ' ':
    case '\t':
    case '\n':
    case '\r':
    case '#':
    case ',':
    case ']':
    case '}':
      return;
    default:
      fail(pos(), std::string("invalid ") + std::string(what) + ": unexpected " + found());
  }
}

// Elements may be separated by line ends and comments, and a trailing comma is accepted because
// the loop checks for `]` again after each comma. Each element's entry offset is where the element
// starts.
std::uint32_t Parser::array(std::size_t depth) {
  std::uint32_t arr = new_node(ValueKind::Array, Origin::Inline, pos(), depth);
  ++p_;
  while (true) {
    skip_blank_space();
    if (!at_end() && *p_ == ']') break;
    std::uint32_t at = pos();
    std::uint32_t v = value(depth + 1);
    append(arr, {}, at, v);
    skip_blank_space();
    if (!at_end() && *p_ == ',') {
      ++p_;
      continue;
    }
    if (!at_end() && *p_ == ']') break;
    expected("a comma or a right bracket");
  }
  ++p_;
  return arr;
}

// Pairs are parsed with key_value, so dotted keys inside make Dotted tables below this one. Only
// spaces and tabs may separate them. After a comma a key must follow, so `{a = 1,}` fails
// expecting a table key.
std::uint32_t Parser::inline_table(std::size_t depth) {
  std::uint32_t table = new_node(ValueKind::Table, Origin::Inline, pos(), depth);
  ++p_;
  skip_ws();
  if (!at_end() && *p_ == '}') {
    ++p_;
    return table;
  }
  while (true) {
    key_value(table);
    skip_ws();
    if (!at_end() && *p_ == '}') {
      ++p_;
      return table;
    }
    if (at_end() || *p_ != ',') expected("a comma or a right brace");
    ++p_;
    skip_ws();
  }
}

// A date starts with yyyy- and a time with hh:; anything else is a number.
std::uint32_t Parser::number_or_datetime(std::size_t depth) {
  // For example, `1979-05-27` and `07:32:00` are read as date-times, while `1979` or `-5` are read
  // as numbers.
  if (digits_then(4, '-') || digits_then(2, ':')) return datetime(depth);
  return number(depth);
}

// An integer, a float, or inf or nan, after an optional sign.
std::uint32_t Parser::number(std::size_t depth) {
  std::uint32_t at = pos();
  bool negative = false;
  bool sign = false;
  if (*p_ == '+' || *p_ == '-') {
    negative = *p_ == '-';
    sign = true;
    ++p_;
  }
  // A sign may precede inf and nan, as in `-inf` or `+nan`.
  if (looking_at("inf") || looking_at("nan")) return special_float(at, negative, depth);
  // Prefixed integers take no sign, so `+0x1` is an invalid number.
  if (!at_end() && *p_ == '0' && (peek(1) == 'x' || peek(1) == 'o' || peek(1) == 'b')) {
    if (sign) invalid_number(at);
    return prefixed_integer(at, depth);
  }
  // decimal_text leaves the sign and digits in scratch_, and check_delimiter then rejects trailing
  // junk such as `12abc`.
  bool is_float = decimal_text(at, negative);
  check_delimiter("number");
  if (is_float) return float_node(at, decimal_float(at, negative), depth);
  return integer_node(at, decimal_integer(at), depth);
}

// inf or nan, after the sign.
std::uint32_t Parser::special_float(std::uint32_t at, bool negative, std::size_t depth) {
  // Skips the three letters already matched by looking_at.
  bool inf = *p_ == 'i';
  p_ += 3;
  check_delimiter("number");
  double v = inf ? std::numeric_limits<double>::infinity() : std::numeric_limits<double>::quiet_NaN();
  return float_node(at, negative ? -v : v, depth);
}

// 0x, 0o or 0b and its digits: an integer no larger than the largest signed 64-bit one.
std::uint32_t Parser::prefixed_integer(std::uint32_t at, std::size_t depth) {
  int base = peek(1) == 'x' ? 16 : peek(1) == 'o' ? 8 : 2;
  p_ += 2;
  scratch_.clear();
  if (!digit_run(base)) invalid_number(at);
  check_delimiter("number");
  std::uint64_t v = 0;
  // The digits are parsed as unsigned and then capped. For example, 0x7fffffffffffffff passes and
  // 0x8000000000000000 is an invalid number.
  auto r = std::from_chars(scratch_.data(), scratch_.data() + scratch_.size(), v, base);
  if (r.ec != std::errc() || v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    invalid_number(at);
  }
  return integer_node(at, static_cast<std::int64_t>(v), depth);
}

// Digits of `base` with single underscores between them, appended to scratch_ without the
// underscores; false when there is no digit.
bool Parser::digit_run(int base) {
  // An underscore is taken only between two digits. `1__2` stops at the first underscore, and
  // decimal_text then rejects it. `_1` has no digit at the start and fails.
  bool any = false;
  bool after_digit = false;
  while (!at_end()) {
    char c = *p_;
    if (is_digit_of(c, base)) {
      scratch_ += c;
      any = after_digit = true;
      ++p_;
    } else if (c == '_' && after_digit && p_ + 1 < end_ && is_digit_of(p_[1], base)) {
      after_digit = false;
      ++p_;
    } else {
      break;
    }
  }
  return any;
}

// A decimal integer (no leading zero), then an optional fraction and an optional exponent, into
// scratch_ for from_chars ("-" for a negative number, "e" for the exponent); true for a float (a
// fraction or an exponent).
bool Parser::decimal_text(std::uint32_t at, bool negative) {
  scratch_.clear();
  if (negative) scratch_ += '-';
  const char* int_start = p_;
  if (!digit_run(10)) invalid_number(at);
  // Checks the raw text, so `0` and `0.5` pass while `01` and `0_1` fail.
  if (*int_start == '0' && p_ - int_start > 1) invalid_number(at);  // leading zero
  bool is_float = false;
  if (!at_end() && *p_ == '.') {
    is_float = true;
    scratch_ += '.';
    ++p_;
    if (!digit_run(10)) invalid_number(at);
  }
  if (!at_end() && (*p_ == 'e' || *p_ == 'E')) {
    is_float = true;
    scratch_ += 'e';
    ++p_;
    // The exponent's sign is copied so from_chars sees it, e.g. `1e-3` becomes "1e-3".
    if (!at_end() && (*p_ == '+' || *p_ == '-')) scratch_ += *p_++;
    if (!digit_run(10)) invalid_number(at);
  }
  // Rejects leftovers that digit_run stopped at, such as `1.2.3`, `1e5e3` or `1__0`.
  if (!at_end() && (*p_ == '_' || *p_ == '.' || *p_ == 'e' || *p_ == 'E')) invalid_number(at);
  return is_float;
}

// The float of decimal_text. One too small is the nearest value, zero; one too large cannot be
// kept.
double Parser::decimal_float(std::uint32_t at, bool negative) const {
  // A range error with a negative exponent is an underflow and gives a zero with the number's
  // sign, e.g. `-1e-400` gives -0.0. Any other range error, such as `1e400`, is an invalid number.
  double v = 0;
  auto r = std::from_chars(scratch_.data(), scratch_.data() + scratch_.size(), v);
  if (r.ec == std::errc::result_out_of_range) {
    std::size_t e = scratch_.find('e');
    if (e == std::string::npos || e + 1 >= scratch_.size() || scratch_[e + 1] != '-') invalid_number(at);
    return negative ? -0.0 : 0.0;
  }
  if (r.ec != std::errc()) invalid_number(at);
  return v;
}

// The integer of decimal_text; it must fit 64 bits signed.
std::int64_t Parser::decimal_integer(std::uint32_t at) const {
  // scratch_ carries the "-" sign, so -9223372036854775808 fits, while 9223372036854775808 is out
  // of range and fails.
  std::int64_t v = 0;
  auto r = std::from_chars(scratch_.data(), scratch_.data() + scratch_.size(), v);
  if (r.ec != std::errc()) invalid_number(at);
  return v;
}

// A local time, or a date with an optional time and offset; the node keeps the text.
std::uint32_t Parser::datetime(std::size_t depth) {
  // Validates the fields but keeps the text as written, and its kind, as the node's value.
  const char* start = p_;
  std::uint32_t at = pos();
  ValueKind kind;
  // number_or_datetime already saw two digits and a colon, so this is a time without a date.
  if (peek(2) == ':') {
    local_time(at);
    kind = ValueKind::LocalTime;
  } else {
    kind = date_and_time(at);
  }
  check_delimiter("date-time");
  return scalar_text(kind, at, std::string_view(start, static_cast<std::size_t>(p_ - start)), depth);
}

// A date, then a time after T, t or a space, then an offset; each of the last two optional.
ValueKind Parser::date_and_time(std::uint32_t at) {
  local_date(at);
  char c = peek();
  // A space counts as the date/time separator only when a digit follows, so `1979-05-27 # note`
  // stays a local date.
  if (c != 'T' && c != 't' && !(c == ' ' && is_digit(peek(1)))) return ValueKind::LocalDate;
  ++p_;
  local_time(at);
  return time_offset(at) ? ValueKind::OffsetDateTime : ValueKind::LocalDateTime;
}

// yyyy-mm-dd, a day the month has.
void Parser::local_date(std::uint32_t at) {
  int year = fixed_digits(at, 4);
  separator(at, '-');
  int month = fixed_digits(at, 2);
  separator(at, '-');
  int day = fixed_digits(at, 2);
  if (!days_ok(year, month, day)) invalid_datetime(at);
}

// hh:mm:ss and an optional fraction of a second; a second of 60 is a leap second.
void Parser::local_time(std::uint32_t at) {
  hour_minute(at);
  separator(at, ':');
  // Seconds run from 00 to 60, allowing for a leap second.
  if (fixed_digits(at, 2) > 60) invalid_datetime(at);
  if (!at_end() && *p_ == '.') {
    ++p_;
    // A fraction needs at least one digit and may have any number of them.
    if (at_end() || !is_digit(*p_)) invalid_datetime(at);
    while (!at_end() && is_digit(*p_)) ++p_;
  }
}

// hh:mm, an hour to 23 and a minute to 59.
void Parser::hour_minute(std::uint32_t at) {
  int hour = fixed_digits(at, 2);
  separator(at, ':');
  int minute = fixed_digits(at, 2);
  if (hour > 23 || minute > 59) invalid_datetime(at);
}

// Z, z, or a sign and hh:mm, after a time; false when there is none.
bool Parser::time_offset(std::uint32_t at) {
  // After a sign, the offset's hour must be at most 23 and its minute at most 59.
  char c = peek();
  if (c == 'Z' || c == 'z') {
    ++p_;
    return true;
  }
  if (c != '+' && c != '-') return false;
  ++p_;
  hour_minute(at);
  return true;
}

// `n` digits and their value.
int Parser::fixed_digits(std::uint32_t at, std::size_t n) {
  // Checks the length first so the digit loop stays inside the text.
  if (static_cast<std::size_t>(end_ - p_) < n) invalid_datetime(at);
  int v = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (!is_digit(p_[i])) invalid_datetime(at);
    v = v * 10 + (p_[i] - '0');
  }
  p_ += n;
  return v;
}

// The character `c` between the fields of a date or a time.
void Parser::separator(std::uint32_t at, char c) {
  if (at_end() || *p_ != c) invalid_datetime(at);
  ++p_;
}

// ---------------------------------------------------------------------------
// Strings.

void Parser::escape(std::string& out) {
  // At the backslash.
  const char* at = p_++;
  // A backslash at the very end of the text ends the string without closing it.
  if (at_end()) fail(pos(at), "unterminated string");
  char c = *p_++;
  switch (c) {
    case 'b':
      out += '\b';
      return;
    case 't':
      out += '\t';
      return;
    case 'n':
      out += '\n';
      return;
    case 'f':
      out += '\f';
      return;
    case 'r':
      out += '\r';
      return;
    case '"':
      out += '"';
      return;
    case '\\':
      out += '\\';
      return;
    case 'u':
    case 'U': {
      std::size_t n = c == 'u' ? 4 : 8;
      std::uint32_t cp = 0;
      for (std::size_t i = 0; i < n; ++i) {
        if (at_end()) fail(pos(at), "unterminated string");
        if (!is_hex(*p_)) fail(pos(at), "invalid hex escape character in string: " + char_text(p_));
        cp = cp * 16 + static_cast<std::uint32_t>(hex_value(*p_++));
      }
      // Surrogates and values above 0x10FFFF are refused. The message shows the digits as written
      // after the escape letter.
      if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        fail(pos(at), "invalid escape value: `" + std::string(at + 2, n) + "`");
      }
      runtime::append_utf8(out, cp);
      return;
    }
    default:
      // Reports the character after the backslash, e.g. `\x` gives "… a character `x`".
      fail(pos(at), "invalid escape character in string: " + char_text(at + 1));
  }
}

// A triple quote starts a multi-line string, which keys refuse. A string without escapes returns a
// view of the document. Otherwise the text scanned so far is copied into scratch_, the rest is
// decoded, and the result is copied into the chunks.
std::string_view Parser::basic_string(bool allow_multiline) {
  const char* start = p_;
  if (peek(1) == '"' && peek(2) == '"') {
    if (!allow_multiline) fail(pos(), "multiline strings are not allowed for key");
    p_ += 3;
    return multiline_basic(start);
  }
  ++p_;
  const char* s = p_;
  // Fast path: no escapes, the text is a view of the document.
  while (p_ != end_) {
    std::uint8_t cls = kTables.basic[static_cast<unsigned char>(*p_)];
    if (cls == kPlain) {
      ++p_;
    } else if (cls == kHigh) {
      p_ += utf8(p_);
    } else {
      break;
    }
  }
  if (p_ != end_ && *p_ == '"') {
    std::string_view v(s, static_cast<std::size_t>(p_ - s));
    ++p_;
    return v;
  }
  // The slow path starts from whatever stopped the fast path: an escape, a control or the end of
  // the text.
  scratch_.assign(s, static_cast<std::size_t>(p_ - s));
  while (true) {
    if (at_end()) fail(pos(start), "unterminated string");
    char c = *p_;
    std::uint8_t cls = kTables.basic[static_cast<unsigned char>(c)];
    if (cls == kPlain) {
      scratch_ += c;
      ++p_;
    } else if (cls == kHigh) {
      std::size_t n = utf8(p_);
      scratch_.append(p_, n);
      p_ += n;
    } else if (c == '"') {
      ++p_;
      return d_.store(scratch_);
    } else if (c == '\\') {
      escape(scratch_);
    } else if (c == '\n' || c == '\r') {
      fail(pos(), "newline in string found");
    } else {
      fail(pos(), "invalid character in string: " + found());
    }
  }
}

// A newline right after the opening quotes of a multi-line string is not part of its text.
void Parser::skip_opening_newline() {
  // Only LF or CRLF directly after the opening quotes is dropped; white space before a line end is
  // kept.
  if (peek() == '\n') {
    ++p_;
  } else if (peek() == '\r' && peek(1) == '\n') {
    p_ += 2;
  }
}

// At a run of `quote` characters inside a multi-line string: the last three close the string
// (up to two more before them belong to the text); fewer than three are text. True when closed.
bool Parser::quote_run(char quote) {
  // Counts the run of quotes. Three or more close the string, with the first n − 3 kept as text.
  // For example, `""""` keeps one quote and closes. More than five fails at the sixth quote. One
  // or two quotes are plain text.
  std::size_t n = 0;
  while (p_ + n != end_ && p_[n] == quote) ++n;
  if (n >= 3) {
    if (n > 5) fail(pos(p_ + 5), std::string("invalid character in string: `") + quote + "`");
    scratch_.append(n - 3, quote);
    p_ += n;
    return true;
  }
  scratch_.append(n, quote);
  p_ += n;
  return false;
}

std::string_view Parser::multiline_basic(const char* start) {
  skip_opening_newline();
  scratch_.clear();
  while (true) {
    if (at_end()) fail(pos(start), "unterminated string");
    char c = *p_;
    if (c == '"') {
      if (quote_run('"')) return d_.store(scratch_);
    } else if (c == '\\') {
      // A backslash at the end of a line trims the line end and the white
      // space and newlines that follow.
      const char* q = p_ + 1;
      while (q != end_ && (*q == ' ' || *q == '\t')) ++q;
      // Only spaces and tabs may lie between the backslash and the line end. Otherwise the
      // backslash is read as an ordinary escape.
      if (q != end_ && (*q == '\n' || (*q == '\r' && q + 1 != end_ && q[1] == '\n'))) {
        p_ = q;
        while (!at_end()) {
          if (*p_ == ' ' || *p_ == '\t' || *p_ == '\n') {
            ++p_;
          } else if (*p_ == '\r' && peek(1) == '\n') {
            p_ += 2;
          } else {
            break;
          }
        }
      } else {
        escape(scratch_);
      }
    } else {
      multiline_char(kTables.basic);
    }
  }
}

// CRLF is stored as LF. A lone CR, or any other character the table marks special, fails. Quotes
// and backslashes never arrive here, because the callers handle them first.
void Parser::multiline_char(const std::uint8_t (&table)[256]) {
  char c = *p_;
  if (c == '\n') {
    scratch_ += '\n';
    ++p_;
  } else if (c == '\r' && peek(1) == '\n') {
    scratch_ += '\n';
    p_ += 2;
  } else {
    std::uint8_t cls = table[static_cast<unsigned char>(c)];
    if (cls == kSpecial) fail(pos(), "invalid character in string: " + found());
    std::size_t n = cls == kHigh ? utf8(p_) : 1;
    scratch_.append(p_, n);
    p_ += n;
  }
}

// Literal strings have no escapes, so the single-line form is always a view of the document.
std::string_view Parser::literal_string(bool allow_multiline) {
  const char* start = p_;
  if (peek(1) == '\'' && peek(2) == '\'') {
    if (!allow_multiline) fail(pos(), "multiline strings are not allowed for key");
    p_ += 3;
    return multiline_literal(start);
  }
  ++p_;
  const char* s = p_;
  while (true) {
    if (at_end()) fail(pos(start), "unterminated string");
    std::uint8_t cls = kTables.literal[static_cast<unsigned char>(*p_)];
    if (cls == kPlain) {
      ++p_;
    } else if (cls == kHigh) {
      p_ += utf8(p_);
    } else if (*p_ == '\'') {
      std::string_view v(s, static_cast<std::size_t>(p_ - s));
      ++p_;
      return v;
    } else if (*p_ == '\n' || *p_ == '\r') {
      fail(pos(), "newline in string found");
    } else {
      fail(pos(), "invalid character in string: " + found());
    }
  }
}

// Multi-line literal text is rebuilt in scratch_ because CRLF becomes LF and the opening line end
// is dropped, and is then copied into the chunks.
std::string_view Parser::multiline_literal(const char* start) {
  skip_opening_newline();
  scratch_.clear();
  while (true) {
    if (at_end()) fail(pos(start), "unterminated string");
    char c = *p_;
    if (c == '\'') {
      if (quote_run('\'')) return d_.store(scratch_);
    } else {
      multiline_char(kTables.literal);
    }
  }
}

}  // namespace

// Parse errors arrive as a thrown Failure and become the returned Error. Other exceptions, such as
// std::bad_alloc, pass through to the caller.
std::variant<Document, Error> parse(std::string_view text) {
  auto data = std::make_unique<DocumentData>();
  data->text = text;
  try {
    Parser parser(*data);
    parser.run();
  } catch (Failure& f) {
    return std::move(f.error);
  }
  // The key index is needed only for lookups while parsing, so its slots are freed before the data
  // is handed to the Document.
  data->index = {};
  return Document(std::move(data));
}

}  // namespace qv::toml
