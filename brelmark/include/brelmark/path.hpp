#pragma once
// Object paths ("/partition/name%rd:port") and the pattern that reads them.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace brelmark {

// The named groups of one match; a group that took no part is absent.
struct PathCaptures {
  std::optional<std::string_view> partition;
  std::optional<std::string_view> name;
  std::optional<std::string_view> rd;
  std::optional<std::string_view> port;
  std::optional<std::string_view> svc;

  // Every group absent (resets each in place, without building a new value).
  void clear() noexcept {
    partition.reset();
    name.reset();
    rd.reset();
    port.reset();
    svc.reset();
  }
};

// The rest of a path that names an object in a folder ("/Tenant/App/web_pool"): the pattern
// reads the folder as the name and the rest as a service; here the rest is the `svc` group when
// it follows the name directly and begins with "/". Nothing for every other path.
inline std::optional<std::string_view> folder_rest(const PathCaptures& c) noexcept {
  if (!c.name || !c.svc || !c.svc->starts_with('/') || c.svc->data() != c.name->data() + c.name->size()) {
    return std::nullopt;
  }
  return c.svc;
}

// The object-path pattern, read by a matcher made for it: one pass over the text, no allocation,
// time linear in the text's length. Anchored at both ends; priority as in Perl-style engines
// (optional parts tried present first, the partition as short as possible, the name and the digit
// runs as long as possible, `port` before `svc`).
class PathPattern {
 public:
  // The pattern as written for the configuration's object paths.
  static std::string_view text() noexcept;

  // Matches the whole text; the captures are slices of it. Digits are any Unicode
  // decimal digits and white space the White_Space characters; "$" is the very
  // end of the text. A text that is not well-formed UTF-8 does not match. On
  // failure `out` is left empty.
  static bool match(std::string_view text, PathCaptures& out) noexcept;
  static std::optional<PathCaptures> match(std::string_view text) noexcept;
};

// The scans the matcher is made of, for readers of shapes beside the pattern's (the model's IPv6
// paths). Positions are byte offsets; the text is well-formed UTF-8.
namespace path_scan {

// The class of partition and name characters. Bytes of multi-byte characters never equal the
// four excluded ones, so the class can be tested byte by byte.
constexpr bool in_name_class(char c) noexcept { return c != '/' && c != ':' && c != '%' && c != ' '; }

// The end of the run of name characters, or of decimal digits, that starts at `from`.
std::size_t name_run_end(std::string_view s, std::size_t from) noexcept;
std::size_t digit_run_end(std::string_view s, std::size_t from) noexcept;
// Whether the text from `from` on is one or more decimal digits, or one or more characters
// without white space.
bool rest_is_digits(std::string_view s, std::size_t from) noexcept;
bool rest_has_no_white_space(std::string_view s, std::size_t from) noexcept;

}  // namespace path_scan

// A path inside configuration text: a view, trimmed of White_Space at both ends.
class ObjectPath {
 public:
  ObjectPath() = default;
  explicit ObjectPath(std::string_view text) noexcept;

  std::string_view text() const noexcept { return text_; }
  std::string to_string() const { return std::string(text_); }
  bool empty() const noexcept { return text_.empty(); }

  // The `name` group, or nothing when the pattern does not match (the empty
  // path, for one).
  std::optional<std::string_view> name() const;
  // The `partition` group when it took part in a match, else the default.
  std::optional<std::string_view> partition(std::optional<std::string_view> dflt) const;

  friend bool operator==(const ObjectPath& a, const ObjectPath& b) noexcept {
    return a.text_ == b.text_;
  }

 private:
  std::string_view text_;
};

}  // namespace brelmark
