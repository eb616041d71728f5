#include "outer_text.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "keyword_lines.hpp"
#include "scan_memory.hpp"

namespace brelmark::items {

using namespace lex;

namespace {

static_assert(std::apply([](const auto&... k) { return ((k.keyword.size() + 2 <= kKeywordQuoteWindow) && ...); },
                         kObjectKindRows),
              "a keyword of kObjectKindRows with two quotes put into it fits in kKeywordQuoteWindow "
              "(brelmark/src/grammar/lexer.hpp), where a quote in a keyword is looked for: widen the window");

// A line outside every object stops its scan at a brace, a quote and its end.
constexpr CharSet kOuterLineStops{"{}\"\r\n"};

// Where the line at `line` would begin an object of the four kinds but for the double quotes among
// its words (a quote put into its keyword: `l"tm pool /Common/p {`), that object's kind. As it
// stands the line begins none: its object is one of another kind, or its quote opens a quoted text.
std::optional<ObjectKind> kind_but_for_quotes(Input line) {
  line = line.substr(0, std::min<std::size_t>(line_length(line), 256));
  if (!quote_among_keyword_window(line) || begins_object(line)) [[likely]] return std::nullopt;
  std::string plain(line);
  std::erase(plain, '"');
  return kind_begun(plain);
}

}  // namespace

void tell_outer_text(ParseContext& cx, Input text, const char* from, const char* to, bool ends_text,
                     ConfigSink& sink) {
  const std::size_t end = static_cast<std::size_t>(to - text.data());
  auto tell = [&](std::size_t at, SkippedObject::What what) {
    sink.on_skipped({text.data() + at, nullptr, std::nullopt, ParseError::Type::Error, ParseErrorKind::Tag,
                     what});
  };
  std::size_t i = static_cast<std::size_t>(from - text.data());
  while (i < end) {
    while (i < end && is_space(text[i])) ++i;
    if (i >= end) break;
    const std::size_t line = i;
    if (text[i] == '#') {  // a comment line (or a comment after an object's "}" on its line)
      i += line_length(Input(text.data() + i, end - i));
      continue;
    }
    if (const auto kind = kind_but_for_quotes(drop(text, i))) [[unlikely]] {
      sink.on_skipped({text.data() + i, text.data() + i + text.substr(i).find('"'), kind, ParseError::Type::Error,
                       ParseErrorKind::Tag, SkippedObject::What::object, {}, SkippedObject::Cut::quote_in_keyword});
    }
    // The line from `line`, outside every object: up to its end, each object it begins read whole.
    bool begins_object = false, told = false;
    while (i < end) {
      i += span_outside(Input(text.data() + i, end - i), kOuterLineStops);
      if (i >= end || text[i] == '\n' || text[i] == '\r') break;
      if (text[i] == '"') {
        if (opens_quote(text, i)) {
          if (auto q = quote_close(cx, drop(text, i))) {
            i += *q + 1;
            continue;
          }
        }
        ++i;
      } else if (text[i] == '}') {
        if (!told) tell(line, SkippedObject::What::loose_line);
        told = true;
        ++i;
      } else {
        begins_object = true;
        std::int64_t depth = 1;
        ++i;
        if (!count_braces(cx, text, i, end, depth)) {
          tell(line, ends_text ? SkippedObject::What::unclosed_at_end : SkippedObject::What::unclosed_item);
          return;
        }
        ++i;  // past the "}" that closes it
      }
    }
    if (!begins_object && !told) tell(line, SkippedObject::What::loose_line);
  }
}

}  // namespace brelmark::items

void brelmark::tell_text_after(std::string_view text, std::string_view rest, ConfigSink& sink) {
  lex::ParseContext cx(text);
  items::tell_outer_text(cx, text, rest.data(), text.data() + text.size(), true, sink);
}

const char* brelmark::object_close(std::string_view text, const char* object) {
  std::size_t i = static_cast<std::size_t>(object - text.data());
  std::int64_t depth = 0;
  return lex::count_braces(lex::ParseContext::plain(), text, i, text.size(), depth) ? text.data() + i : nullptr;
}

const char* brelmark::stray_quote(std::string_view text, const char* object, std::string_view rest,
                                  const DroppedProperties& dropped) {
  lex::ParseContext cx(text);
  return lex::stray_quote(cx, lex::object_lines(object, rest.data(), text.data() + text.size()), dropped);
}

std::optional<brelmark::ObjectKind> brelmark::object_begun(std::string_view line) { return kind_begun(line); }
