#include "path_oracle.hpp"

#include <re2/re2.h>

#include <cstdlib>
#include <string>

#include <runtime/unicode.hpp>

namespace brelmark::test {

namespace {

// The pattern's text in the syntax of RE2, whose \d and \S are ASCII-only: \d becomes \p{Nd} and
// \S the complement of the 25 White_Space code points. RE2's negated classes take line feeds, "$"
// without multi-line mode is the very end of the text, and the match is leftmost-first with the
// lazy partition, so the groups are those of the pattern.
std::string re2_text() {
  std::string text(PathPattern::text());
  auto replace = [&](std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
      text.replace(at, from.size(), to);
    }
  };
  replace(R"(\d)", R"(\p{Nd})");
  replace(R"(\S)", R"([^\t-\r \x{85}\x{a0}\x{1680}\x{2000}-\x{200a}\x{2028}\x{2029}\x{202f}\x{205f}\x{3000}])");
  return text;
}

// Group numbers of the named groups (0 is the whole match).
enum Group : int { kPartition = 1, kName, kRd, kPort, kSvc, kGroups };

RE2::Options pattern_options() {
  RE2::Options o;
  o.set_encoding(RE2::Options::EncodingUTF8);
  o.set_case_sensitive(true);
  o.set_log_errors(false);
  // Paths as long as a whole listing must still be matched.
  o.set_max_mem(64 << 20);
  return o;
}

// Compiled once by the thread-safe initialisation of a local static and only read after, so
// matches may run on any thread. A pattern that does not compile, or whose groups are not where
// the code expects them, ends the process: the oracle would be wrong.
const RE2& compiled() {
  static const RE2 re(re2_text(), pattern_options());
  static const bool checked = [] {
    const auto& groups = re.NamedCapturingGroups();
    auto at = [&](const char* g) {
      auto it = groups.find(g);
      return it == groups.end() ? -1 : it->second;
    };
    if (!re.ok() || re.NumberOfCapturingGroups() != kGroups - 1 || at("partition") != kPartition ||
        at("name") != kName || at("rd") != kRd || at("port") != kPort || at("svc") != kSvc)
      std::abort();
    return true;
  }();
  (void)checked;
  return re;
}

}  // namespace

// A text that is not well-formed UTF-8 never matches: path texts are UTF-8, and this keeps RE2's
// handling of stray bytes out of the results.
bool oracle_path_match(std::string_view text, PathCaptures& out) {
  out = PathCaptures{};
  if (!runtime::is_valid_utf8(text)) return false;
  re2::StringPiece groups[kGroups];
  const re2::StringPiece input(text.data(), text.size());
  if (!compiled().Match(input, 0, input.size(), RE2::ANCHOR_BOTH, groups, kGroups)) return false;
  auto take = [&](int g) -> std::optional<std::string_view> {
    // A group that took no part has no data pointer.
    if (groups[g].data() == nullptr) return std::nullopt;
    return std::string_view(groups[g].data(), groups[g].size());
  };
  out.partition = take(kPartition);
  out.name = take(kName);
  out.rd = take(kRd);
  out.port = take(kPort);
  out.svc = take(kSvc);
  return true;
}

}  // namespace brelmark::test
