#include "ltm/ltm.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include <brelmark/grammar.hpp>
#include <brelmark/pieces.hpp>
#include <runtime/huge_pages.hpp>
#include <runtime/threads.hpp>

#include "ltm/repr_pointer.hpp"
#include "ltm/converting_sink.hpp"
#include "ltm/pieces.hpp"
#include "ltm/root_listing.hpp"

namespace qv::ltm {

// ---- Construction from a whole configuration --------------------------------------------------

namespace {

// Room in each list of `ltm` for that many objects of its kind, in huge pages where it spans them.
void reserve(LTM& ltm, const brelmark::ConfigCounts& counts) {
  each_ltm_kind([&](auto kind) {
    using K = decltype(kind);
    runtime::reserve_preferring_huge_pages(ltm.*K::list, counts[K::kind]);
  });
}

// The whole-text parser on the calling thread. Its lists are reserved first from a count of the
// objects' first lines, so that each object is built where it stays and the lists' memory is
// written once; the count is a guess, and where room for it cannot be had the lists grow as they
// fill. The parser skips what it cannot read and ends its item list without error; an error here
// is a fault of the parser.
LTM parse_in_one_pass(std::string_view text, SkippedObjects* skipped) {
  LTM ltm;
  brelmark::HeaderLines headers;
  const brelmark::ConfigCounts counts = brelmark::config_counts_estimate(text, &headers);
  try {
    reserve(ltm, counts);
  } catch (const std::bad_alloc&) {
  }
  ConvertingSink<LTM> sink(ltm, text.size(), skipped != nullptr, false);
  auto result = brelmark::parse_config_into(text, sink, &headers);
  if (!result) throw std::logic_error(result.error().to_string());
  if (skipped) *skipped = std::move(sink.skipped());
  return ltm;
}

// `word` as the message shows it: at most 64 bytes, then "...", with bytes other than printable
// ASCII written \xNN (and blanks, unless `blanks`, where a whole line is shown).
void append_shown(std::string& out, std::string_view word, bool longer, bool blanks = false) {
  for (char c : word) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte > ' ' || (blanks && c == ' ')) && byte < 0x7F && c != '\\') {
      out += c;
    } else {
      constexpr char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  if (longer) out += "...";
}

constexpr std::size_t kMostBytes = 64;

// Where the keyword of `kind` as written (its words apart by any run of blanks) ends in `text`
// from `at`; none where the text there is no such keyword. Quotes among its characters are passed,
// as in a keyword a quote was put into (SkippedObject::Cut::quote_in_keyword).
std::optional<std::size_t> past_keyword(std::string_view text, std::size_t at, brelmark::ObjectKind kind) {
  auto pass = [&](auto&& is) {
    std::size_t passed = 0;
    for (; at < text.size() && (is(text[at]) || text[at] == '"'); ++at) passed += text[at] != '"';
    return passed;
  };
  for (char c : brelmark::object_keyword(kind)) {
    if (c != ' ') {
      pass([](char) { return false; });
      if (at >= text.size() || text[at] != c) return std::nullopt;
      ++at;
    } else if (pass([](char b) { return b == ' ' || b == '\t'; }) == 0) {
      return std::nullopt;
    }
  }
  pass([](char) { return false; });
  return at;
}

// The name word after the keyword of `kind` at `object` (up to white space or "{"), shown.
void append_name(std::string& out, std::string_view text, const char* object, brelmark::ObjectKind kind) {
  auto ends_name = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '{'; };
  std::size_t at = past_keyword(text, static_cast<std::size_t>(object - text.data()), kind).value_or(text.size());
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  std::size_t end = at;
  while (end < text.size() && !ends_name(text[end]) && end - at < kMostBytes) ++end;
  if (end == at) return;
  out += ' ';
  append_shown(out, text.substr(at, end - at), end < text.size() && !ends_name(text[end]));
}

// The line of `at`, shown without the blanks around it.
void append_line(std::string& out, std::string_view text, const char* at) {
  const std::size_t place = static_cast<std::size_t>(at - text.data());
  const std::size_t newline = place == 0 ? std::string_view::npos : text.rfind('\n', place - 1);
  std::size_t begin = newline == std::string_view::npos ? 0 : newline + 1;
  std::size_t end = std::min(text.find('\n', place), text.size());
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (begin < end && blank(text[begin])) ++begin;
  while (end > begin && blank(text[end - 1])) --end;
  const std::size_t shown = std::min(end - begin, kMostBytes);
  out += '"';
  append_shown(out, text.substr(begin, shown), end - begin > shown, true);
  out += '"';
}

// Where a text that a reading lost something of holds a NUL character, a sentence that names its
// first line; and where NUL characters make up a third of its first kilobyte or more (every other
// byte: the text of a file in UTF-16 read as 8-bit text), says so. A listing holds none.
void append_nul_note(std::string& out, std::string_view text, std::string_view caller) {
  const std::size_t nul = text.find('\0');
  if (nul == std::string_view::npos) return;
  const std::string_view head = text.substr(0, 1024);
  const std::size_t line = 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + nul, '\n'));
  out += ". ";
  out += caller;
  out += " read a text that holds NUL characters, the first at line " + std::to_string(line);
  if (3 * static_cast<std::size_t>(std::count(head.begin(), head.end(), '\0')) >= head.size()) {
    out += ": it looks like UTF-16 text read as 8-bit text";
  }
}

// The line, from 1, of `at` in `text`.
std::size_t line_at(std::string_view text, const char* at) {
  return 1 + static_cast<std::size_t>(std::count(text.data(), at, '\n'));
}

// The object of the four kinds that the first line belonging to no object may be an own line of,
// after a "}" too many closed it early: its keyword and kind, and its closing "}".
struct ClosedEarly {
  const char* object;
  brelmark::ObjectKind kind;
  const char* close;
};

// Where the line of `loose`, one that belongs to no object, is indented as an object's lines are
// or begins with "}", the last object of the four kinds that begins a line above it, where that
// object closes before it, only indented, blank and comment lines and lines that begin with "}"
// stand between its close and `loose` (no object of another kind, no loose words: an object's
// lines are indented and its "}" is not, as devices write them), and a line that begins with "}"
// follows among such lines, from `loose` on, or is told among the lines that belong to no object
// (`brace_told`).
std::optional<ClosedEarly> closed_early(std::string_view text, const char* loose, bool brace_told) {
  auto line_start = [&](std::size_t at) { return at == 0 ? 0 : text.rfind('\n', at - 1) + 1; };  // npos + 1 is 0
  auto line_from = [&](std::size_t at) { return text.substr(at, std::min(text.find('\n', at), text.size()) - at); };
  auto body_line = [](std::string_view line) {  // a line an object's body may hold outside it
    return line.empty() || line[0] == ' ' || line[0] == '\t' || line[0] == '\r' || line[0] == '#' || line[0] == '}';
  };
  const std::size_t loose_line = line_start(static_cast<std::size_t>(loose - text.data()));
  if (loose_line >= text.size() || (text[loose_line] != ' ' && text[loose_line] != '\t' && text[loose_line] != '}')) {
    return std::nullopt;
  }
  std::optional<brelmark::ObjectKind> kind;
  std::size_t begin = loose_line;
  while (begin != 0 && !kind) {
    const std::size_t end = begin - 1;  // the line feed that ends the line above
    begin = line_start(end);
    kind = brelmark::object_begun(text.substr(begin, end - begin));
  }
  if (!kind) return std::nullopt;
  const char* close = brelmark::object_close(text, text.data() + begin);
  if (close == nullptr || close >= text.data() + loose_line) return std::nullopt;
  for (std::size_t at = static_cast<std::size_t>(close - text.data()); (at = text.find('\n', at)) < loose_line;) {
    if (!body_line(line_from(++at))) return std::nullopt;
  }
  // The object's own "}", which no "{" is left to close after one too many: a line from `loose` on
  // that begins with it, before anything but an object's lines.
  if (brace_told) return ClosedEarly{text.data() + begin, *kind, close};
  for (std::size_t at = loose_line; at < text.size(); at = std::min(text.find('\n', at), text.size()) + 1) {
    const std::string_view line = line_from(at);
    if (line.starts_with('}')) return ClosedEarly{text.data() + begin, *kind, close};
    if (!body_line(line)) break;
  }
  return std::nullopt;
}

// Why the grammar skipped the object `s`, in the words of a listing's reader: what the text lacks
// and the line to look at (`line_of(1)` the line of the error, `line_of(2)` of the quote).
template <class LineOf>
std::string why_skipped(std::string_view text, const brelmark::SkippedObject& s, LineOf&& line_of) {
  using Cut = brelmark::SkippedObject::Cut;
  if (s.cut == Cut::unclosed_quote) return "a quoted text opened at line " + line_of(2) + " is not closed";
  if (s.cut == Cut::quote_in_keyword) return "its keyword holds a quote at line " + line_of(1);
  if (s.cut == Cut::next_object) return "the object is not closed before the next one at line " + line_of(1);
  const char* end = text.data() + text.size();
  const bool at_end = s.type == brelmark::ParseError::Type::Incomplete || s.error_at == nullptr || s.error_at == end;
  const std::string where = at_end ? std::string(" at the end of the text") : " at line " + line_of(1);
  const std::string_view from_object(s.at, static_cast<std::size_t>(end - s.at));
  const std::size_t open = from_object.find('{');
  if (open == std::string_view::npos || (!at_end && s.error_at <= s.at + open)) return "a name and \"{\" expected" + where;
  if (at_end) return "the object is not closed at the end of the text";
  const std::string_view at(s.error_at, static_cast<std::size_t>(end - s.error_at));
  if (at.starts_with('}') && from_object.find_first_not_of(" \t\r\n", open + 1) == static_cast<std::size_t>(s.error_at - s.at)) {
    return "the body is empty" + where + ": it needs a property";
  }
  if (s.kind == brelmark::ObjectKind::partition && at.starts_with("default-route-domain")) {
    return "a number from 0 to 65535 expected" + where;
  }
  // At a block's "{", or at a word that one follows.
  const std::size_t first = at.find_first_not_of(" \t");
  const std::size_t word = first == std::string_view::npos ? first : at.find_first_of(" \t\r\n{}", first);
  if (word != std::string_view::npos) {
    const std::size_t next = at.find_first_not_of(" \t\r\n", word);
    if (next != std::string_view::npos && at[next] == '{') return "the block" + where + " is not closed";
  }
  return "a property, a block or \"}\" expected" + where + " (" + std::string(brelmark::kind_name(s.error)) + ")";
}

}  // namespace

bool ltm_cuts(std::size_t text_bytes) noexcept { return text_bytes >= 2 * brelmark::kMinPiece; }

std::size_t ltm_workers(std::size_t text_bytes, std::size_t threads) noexcept {
  if (!ltm_cuts(text_bytes)) return 1;
  // Under an address-space limit, the workers started leave room for the one pass the pieces fall
  // back to: one pass of a whole listing takes 3 to 12 times the text's bytes when it is the
  // process's first (9 for 25,000 virtual servers in 2.6 MB, 12 for 200,000 empty pools).
  constexpr std::size_t kOnePassPerByte = 16;
  return runtime::threads_with_room(threads, kOnePassPerByte * text_bytes);
}

namespace {

// The whole text, in pieces where it is cut, else (and where the pieces run out of memory) in one pass.
LTM parse_text(std::string_view text, std::size_t workers, SkippedObjects* skipped) {
  std::vector<std::size_t> cuts = brelmark::config_cuts(text, workers);
  if (cuts.size() > 1) {
    try {
      return parse_in_pieces(text, cuts, skipped);
    } catch (const std::bad_alloc&) {
      // The pieces' lists, sinks and records are freed by now; one pass builds each object once,
      // where it stays, and needs less memory.
    }
    if (skipped) *skipped = {};
  }
  return parse_in_one_pass(text, skipped);
}

}  // namespace

LTM ltm_from_text(std::string_view text, std::size_t workers, SkippedObjects* skipped) {
  LTM ltm = parse_text(text, workers, skipped);
  read_root_listing_names(ltm, text, workers);
  return ltm;
}

LTM ltm_from_text(std::string_view text) {
  // Only a text large enough to cut asks for the count (the affinity mask and, once, the cgroup
  // files), so that small texts pay nothing for it.
  const std::size_t threads = ltm_cuts(text.size()) ? runtime::default_thread_count() : 1;
  return ltm_from_text(text, ltm_workers(text.size(), threads));
}

std::string skipped_message(std::string_view text, const SkippedObjects& skipped, std::string_view caller) {
  // The lines of the places told (each entry's object, error and quote), counted in one walk over
  // the text in order.
  constexpr std::size_t kPlaces = 3;
  std::vector<std::pair<const char*, std::size_t*>> places;
  std::vector<std::size_t> lines(kPlaces * skipped.first.size());
  for (std::size_t k = 0; k < skipped.first.size(); ++k) {
    const brelmark::SkippedObject& s = skipped.first[k];
    places.emplace_back(s.at, &lines[kPlaces * k]);
    if (s.error_at) places.emplace_back(s.error_at, &lines[kPlaces * k + 1]);
    if (s.quote_at) places.emplace_back(s.quote_at, &lines[kPlaces * k + 2]);
  }
  std::sort(places.begin(), places.end());
  const char* counted = text.data();
  std::size_t line = 1;
  for (auto& [place, out] : places) {
    for (const char* p = counted; (p = static_cast<const char*>(std::memchr(p, '\n', place - p)));) {
      ++line;
      ++p;
    }
    counted = place;
    *out = line;
  }
  auto line_of = [&](std::size_t k, std::size_t place) { return std::to_string(lines[kPlaces * k + place]); };
  // An object skipped or read without a property: each has a kind.
  auto object = [&](std::string& out, std::size_t k) {
    const brelmark::SkippedObject& s = skipped.first[k];
    const brelmark::ObjectKind kind = s.kind.value();
    out += brelmark::object_keyword(kind);
    append_name(out, text, s.at, kind);
    out += " (line " + line_of(k, 0) + "): ";
  };

  using What = SkippedObjects::What;
  std::string out;
  // "<caller> <verb> <count><one or many><entries, `between` them>".
  auto sentence = [&](What what, std::string_view verb, std::string_view one, std::string_view many,
                      std::string_view between, auto&& entry) {
    const std::size_t count = skipped.counts[static_cast<std::size_t>(what)];
    if (count == 0) return;
    if (!out.empty()) out += ". ";
    out += caller;
    out += ' ';
    out += verb;
    out += ' ';
    out += std::to_string(count);
    out += count == 1 ? one : many;
    std::size_t told = 0;
    for (std::size_t k = 0; k < skipped.first.size(); ++k) {
      if (skipped.first[k].what != what) continue;
      if (told++ != 0) out += between;
      entry(k);
    }
    if (count > told) out += "; and " + std::to_string(count - told) + " more";
  };
  sentence(What::object, "skipped", " object that does not parse: ", " objects that do not parse: ", "; ", [&](std::size_t k) {
    object(out, k);
    out += why_skipped(text, skipped.first[k], [&](std::size_t place) { return line_of(k, place); });
  });
  sentence(What::unclosed_item, "ended", " unclosed item at the next object: ", " unclosed items at the next object: ", ", ",
           [&](std::size_t k) { out += "line " + line_of(k, 0); });
  sentence(What::dropped_property, "read", " property as its default: ", " properties as their defaults: ", "; ",
           [&](std::size_t k) {
             const brelmark::SkippedObject& s = skipped.first[k];
             object(out, k);
             out += s.property.keyword;
             out += " at line " + line_of(k, 1) + ": ";
             if (!s.property.value.empty()) {
               out += '"';
               append_shown(out, s.property.value.substr(0, kMostBytes), s.property.value.size() > kMostBytes);
               out += "\" is no number from 0 to 65535";
             } else {
               out += s.property.block ? "the block does not read" : "the value does not read";
             }
           });
  sentence(What::open_quote, "read", " quoted text that may lack its closing quote: ",
           " quoted texts that may lack their closing quotes: ", "; ", [&](std::size_t k) {
             const brelmark::SkippedObject& s = skipped.first[k];
             object(out, k);
             const std::string_view quoted = s.property.value;
             const std::size_t first_end = quoted.find('\n');
             out += "a quoted text opened at line " + line_of(k, 1);
             if (first_end == std::string_view::npos) {
               out += " is not closed";
               return;
             }
             out += " runs over " + std::to_string(std::count(quoted.begin(), quoted.end(), '\n')) + " lines holding ";
             append_line(out, std::string_view(quoted.data() + first_end + 1, quoted.size() - first_end - 1),
                         quoted.data() + first_end + 1);
             out += "; a closing quote may be missing";
           });
  sentence(What::stray_quote, "read", " object with a stray quote: ", " objects with a stray quote: ", "; ",
           [&](std::size_t k) {
             object(out, k);
             out += "line " + line_of(k, 1) + ' ';
             append_line(out, text, skipped.first[k].error_at);
           });
  sentence(What::unclosed_at_end, "ended", " unclosed item at the end of the text: ",
           " unclosed items at the end of the text: ", ", ", [&](std::size_t k) { out += "line " + line_of(k, 0); });
  sentence(What::loose_line, "skipped", " line that belongs to no object: ", " lines that belong to no object: ", ", ",
           [&](std::size_t k) {
             out += "line " + line_of(k, 0) + ' ';
             append_line(out, text, skipped.first[k].at);
           });
  // The first of those lines may be an object's own, after a "}" too many closed it early; not
  // where a quoted text of that object may lack its closing quote, which is told already.
  const auto& first = skipped.first;
  auto find = [&](auto&& is) { return std::find_if(first.begin(), first.end(), is); };
  const auto loose = find([](const brelmark::SkippedObject& s) { return s.what == What::loose_line; });
  if (loose != first.end()) {
    const bool brace_told = find([&](const brelmark::SkippedObject& s) {
      return s.what == What::loose_line && s.at != text.data() && s.at[-1] == '\n' && s.at[0] == '}';
    }) != first.end();
    const auto early = closed_early(text, loose->at, brace_told);
    if (early && find([&](const brelmark::SkippedObject& s) {
          return s.what == What::open_quote && s.at == early->object;
        }) == first.end()) {
      out += "; line " + line_of(static_cast<std::size_t>(loose - first.begin()), 0) + " follows ";
      out += brelmark::object_keyword(early->kind);
      append_name(out, text, early->object, early->kind);
      out += " (line " + std::to_string(line_at(text, early->object)) + "), closed at line " +
             std::to_string(line_at(text, early->close)) + ": a \"}\" too many may close it early";
    }
  }
  append_nul_note(out, text, caller);
  return out;
}

SkippedObjects object_losses(std::string_view text, const char* at, brelmark::ObjectKind kind,
                             const brelmark::DroppedProperties& dropped, std::string_view rest) {
  SkippedObjects told;
  for (const brelmark::DroppedProperty& d : dropped) {
    told.add({at, d.at, kind, brelmark::ParseError::Type::Error, brelmark::ParseErrorKind::Tag,
              d.quote ? SkippedObjects::What::open_quote : SkippedObjects::What::dropped_property, d});
  }
  if (const char* quote = brelmark::stray_quote(text, at, rest, dropped)) {
    told.add({at, quote, kind, brelmark::ParseError::Type::Error, brelmark::ParseErrorKind::Tag,
              SkippedObjects::What::stray_quote});
  }
  NoteSink notes(told);
  brelmark::tell_text_after(text, rest, notes);
  return told;
}

std::string ltm_str(const LTM& value) {
  std::string out;
  for (const record::FieldDef& field : record::record_def<LTM>.fields) {
    if (!out.empty()) out += ", ";
    out += field.key;
    out += ": ";
    out += std::to_string(field.list->size(field.in(&value)));
  }
  return out;
}

std::string ltm_repr(const LTM& value) {
  std::string out = "LTM at ";
  append_repr_pointer(out, &value);
  out += ", ";
  out += ltm_str(value);
  return out;
}

}  // namespace qv::ltm
