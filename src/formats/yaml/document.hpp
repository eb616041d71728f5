#pragma once
// YAML documents loaded with libyaml, and the walk over them.
//
// `load` parses the first document of a text into a flat list of parse events
// (scalars, aliases, starts and ends of sequences and mappings), each alias
// already bound to the event of the node it names. A `Walker` steps through
// those events for the readers (read.hpp): it follows aliases (counting them
// against the repetition limit), spends and gives back the nesting allowance,
// and skips whole nodes without recursion. `Error` holds the error texts with
// their key path (`Path`) before the message and the line and column after it.
// Only the folder's sources (and the tests and benchmarks) include this header.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "runtime/result.hpp"

namespace qv::yaml {

// A place in the text as libyaml counts it: index, line and column from 0.
struct Mark {
  uint64_t index = 0;
  uint64_t line = 0;
  uint64_t column = 0;
};

enum class ScalarStyle : uint8_t { Plain, SingleQuoted, DoubleQuoted, Literal, Folded };

enum class EventKind : uint8_t {
  Void,  // the whole document holds no node at all
  Scalar,
  Alias,
  SequenceStart,
  SequenceEnd,
  MappingStart,
  MappingEnd,
};

struct Event {
  EventKind kind = EventKind::Void;
  ScalarStyle style = ScalarStyle::Plain;  // scalars only
  bool flow = false;                       // collections written in flow style
  uint32_t tag = 0;                        // index into the document's tags; 0: none
  uint32_t offset = 0;  // scalars: start of the value in the document's text;
                        // aliases: index of the event of the node named
  uint32_t length = 0;  // scalars: length of the value
  // Where the node (or the alias) begins.
  uint32_t index = 0;
  uint32_t line = 0;
  uint32_t column = 0;

  Mark mark() const noexcept { return Mark{index, line, column}; }
};
static_assert(std::is_trivially_copyable_v<Event> && std::is_trivially_destructible_v<Event>);

// The events of a document, in blocks of fixed size: growing never copies,
// and the blocks are small enough for the allocator to reuse them from one
// read to the next.
class EventList {
 public:
  static constexpr std::size_t kBlockBits = 15;
  static constexpr std::size_t kBlock = std::size_t{1} << kBlockBits;

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  const Event& operator[](std::size_t i) const noexcept {
    return blocks_[i >> kBlockBits][i & (kBlock - 1)];
  }
  void push_back(const Event& e) {
    if ((size_ & (kBlock - 1)) == 0)
      blocks_.emplace_back(static_cast<Event*>(::operator new(sizeof(Event) * kBlock)));
    std::construct_at(&blocks_.back()[size_ & (kBlock - 1)], e);
    ++size_;
  }

  class const_iterator {
   public:
    const_iterator(const EventList* l, std::size_t i) noexcept : list_(l), i_(i) {}
    const Event& operator*() const noexcept { return (*list_)[i_]; }
    const_iterator& operator++() noexcept {
      ++i_;
      return *this;
    }
    bool operator!=(const const_iterator& o) const noexcept { return i_ != o.i_; }

   private:
    const EventList* list_;
    std::size_t i_;
  };
  const_iterator begin() const noexcept { return {this, 0}; }
  const_iterator end() const noexcept { return {this, size_}; }

 private:
  // Raw storage: events are trivially copyable and destructible.
  struct Release {
    void operator()(Event* p) const noexcept { ::operator delete(p); }
  };
  std::vector<std::unique_ptr<Event[], Release>> blocks_;
  std::size_t size_ = 0;
};

// A failure of reading or writing. Reader messages ("invalid type: ...") get
// the place and key path of the first node that reports them; the texts of
// libyaml and of the loader's limits carry their own place and no key path.
class Error {
 public:
  static Error message(std::string text);
  static Error fixed(std::string text);
  // "text at line L column C", the place left out when it is line 1, column 1.
  static Error at(std::string_view text, const Mark& mark);

  // One pointer wide, so that a successful step costs little to return.
  Error(const Error& other) : d_(std::make_unique<Data>(*other.d_)) {}
  Error& operator=(const Error& other) {
    d_ = std::make_unique<Data>(*other.d_);
    return *this;
  }
  Error(Error&&) noexcept = default;
  Error& operator=(Error&&) noexcept = default;
  ~Error() = default;

  bool is_message() const noexcept { return d_->is_message; }
  bool has_position() const noexcept { return d_->has_position; }
  // Gives a reader message its place, once; other errors are left as they are.
  void fix_position(const Mark& mark, std::string path);
  // The message without decorations.
  const std::string& message() const noexcept { return d_->text; }
  // The text the caller sees: "path: message at line L column C".
  std::string text() const;

 private:
  struct Data {
    std::string text;
    std::string path;
    Mark mark;
    bool is_message = false;
    bool has_position = false;
  };
  explicit Error(std::unique_ptr<Data> d) noexcept : d_(std::move(d)) {}
  std::unique_ptr<Data> d_;
};

// Success, or the error that ended the step: the runtime's result with no value, as the format
// faces' ReadStatus and WriteStatus are.
using Status = runtime::Result<void, Error>;

class Document {
 public:
  EventList events;
  // The failure met while loading after the last event (a syntax error, an
  // unknown anchor, the nesting cap); reported when a reader needs an event
  // past the last one, or after an otherwise successful read.
  std::optional<Error> error;
  // A second document follows the first one.
  bool more_documents = false;

  std::string_view value(const Event& e) const noexcept {
    return std::string_view(text_).substr(e.offset, e.length);
  }
  std::string_view tag(const Event& e) const noexcept { return tags_[e.tag]; }
  // True for an unquoted scalar with no characters (a key or item written with
  // no value, or a document of only "---").
  bool is_empty_plain(const Event& e) const noexcept {
    return e.kind == EventKind::Scalar && e.style == ScalarStyle::Plain && e.length == 0;
  }

 private:
  friend class Loader;
  std::string text_;                 // the values of all scalars, one after another
  std::vector<std::string> tags_{""};
};

// Collections the loader follows inside one another in flow style ("[" and
// "{"). libyaml's scanner spends time in proportion to this depth on every
// token, so deeper flow nesting stops loading with "recursion limit exceeded".
inline constexpr std::size_t kFlowNestingCap = 256;
// The nesting allowance of a record read.
inline constexpr int kRecursionLimit = 128;
// Aliases followed per event of the document.
inline constexpr uint64_t kRepetitionFactor = 100;
// Events walked through aliases: at least kExpansionFloor, and up to
// kExpansionFactor per event of the document, so that a small document cannot
// make a read walk one large node again and again.
inline constexpr uint64_t kExpansionFloor = 1'000'000;
inline constexpr uint64_t kExpansionFactor = 10;

// Loads the first document of the text (which must be UTF-8) and looks whether
// another one follows. Never fails: what went wrong is kept in `error`, after
// the events read before it; only running out of memory throws std::bad_alloc.
// Texts of kMaxText bytes or more are refused.
inline constexpr std::size_t kMaxText = std::size_t{1} << 31;
Document load(std::string_view text);

// The key path of a node: keys joined by ".", sequence positions in "[i]".
// Paths are chained on the stack and rendered only for an error.
class Path {
 public:
  static Path root() noexcept { return Path(); }
  Path key(std::string_view k) const noexcept { return Path(this, Kind::Key, k, 0); }
  Path index(std::size_t i) const noexcept { return Path(this, Kind::Index, {}, i); }
  // The value of a key that is not a scalar.
  Path unknown() const noexcept { return Path(this, Kind::Unknown, {}, 0); }
  // "." for the root.
  std::string to_string() const;

 private:
  enum class Kind : uint8_t { Root, Key, Index, Unknown };
  Path() = default;
  Path(const Path* parent, Kind kind, std::string_view key, std::size_t index) noexcept
      : parent_(parent), kind_(kind), key_(key), index_(index) {}
  void append(std::string& out) const;
  void append_parent(std::string& out) const;

  const Path* parent_ = nullptr;
  Kind kind_ = Kind::Root;
  std::string_view key_;
  std::size_t index_ = 0;
};

// Counters shared by every walker of one read.
struct WalkState {
  const Document* doc = nullptr;
  uint64_t jumps = 0;     // aliases followed
  uint64_t expanded = 0;  // events taken through aliases
  uint64_t jump_limit = 0;
  uint64_t expansion_limit = 0;
  int remaining_depth = kRecursionLimit;

  explicit WalkState(const Document& d);
};

class Walker {
 public:
  explicit Walker(WalkState& state) noexcept : state_(&state) {}

  const Document& doc() const noexcept { return *state_->doc; }
  std::string_view value(const Event& e) const noexcept { return state_->doc->value(e); }

  // The next event, without or with taking it. Past the last event: the
  // document's load error, or "EOF while parsing a value".
  Status peek(const Event*& out) const;
  Status next(const Event*& out);
  // A walker standing at the node that `alias` names (counted against the
  // repetition limit); the caller's walker has already taken the alias.
  Status jump(const Event& alias, Walker& out);
  // `read(walker)` on a walker standing at the node that `alias` names, as `jump` gives it.
  template <class Read>
  Status through(const Event& alias, Read&& read) {
    Walker sub(*this);
    if (Status st = jump(alias, sub); !st) return st;
    return read(sub);
  }
  // Counts one alias looked through without being followed.
  Status count_jump();
  // Takes one whole node, aliases not followed, iteratively at any depth.
  Status skip();
  // Spends one level of the nesting allowance for a collection that begins at
  // `mark`; `leave` gives it back.
  Status enter(const Mark& mark);
  void leave() noexcept { ++state_->remaining_depth; }

 private:
  WalkState* state_;
  std::size_t pos_ = 0;
  bool aliased_ = false;
};

}  // namespace qv::yaml
