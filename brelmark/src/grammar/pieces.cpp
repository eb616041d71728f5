// The whole configuration in pieces, parsed at the same time: where the text is cut, how many
// objects each piece holds, and how the pieces' items are stitched into the text order of the
// single parse.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <exception>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

#include <runtime/scan.hpp>
#include <runtime/threads.hpp>

#include "brelmark/grammar.hpp"
#include "brelmark/pieces.hpp"
#include "items.hpp"
#include "keyword_lines.hpp"
#include "lexer.hpp"
#include "outer_text.hpp"
#include "scan_memory.hpp"

namespace brelmark {

using lex::Input;
using lex::opt_ws;
using lex::ParseContext;

namespace {

using namespace items;

constexpr std::size_t kEnded = std::string_view::npos;  // the item list ended

std::size_t offset_in(Input text, Input at) noexcept { return static_cast<std::size_t>(at.data() - text.data()); }

// What the parse of one piece found. Each piece's thread writes its own as it goes, so each
// has cache lines of its own.
struct alignas(64) Piece {
  std::size_t begin = 0;                // its cut
  std::size_t limit = kEnded;           // the next cut; an item starting there is the next piece's
  ItemStarts starts;                    // where its items start, to the last one asked (last_start_asked)
  HandedRuns handed;                    // its objects, in order
  std::size_t next = kEnded;            // where the item after its last one starts, or kEnded
  OuterLines outer;                     // at `next`, where it met an object
  bool met_object = false;              // of the four kinds, read or skipped
  std::exception_ptr error;
};

// The last item start of a piece cut at `begin` that the stitch may ask for: the first line after
// the cut that begins an object. No item of any parse runs past such a line, so the single parse
// and the piece's both start an item there, and a seam that begins in the piece meets the piece's
// items there at the latest. kEnded where no such line follows.
std::size_t last_start_asked(Input text, std::size_t begin, const HeaderLines& headers) noexcept {
  const char* end = text.data() + text.size();
  for (auto h = std::upper_bound(headers.begin(), headers.end(), text.data() + begin); h != headers.end(); ++h) {
    if (begins_object(Input(*h, static_cast<std::size_t>(end - *h)))) return offset_in(text, Input(*h, 0));
  }
  return kEnded;
}

// Parses the items of one piece, as part of the whole text (the text of `cx`), into `sink`. The
// outer text after its last object is left to the stitch, which reads it on (`piece.outer`), as
// is the outer text before its first object: only the stitch's walks know where it begins.
void parse_piece(ParseContext& cx, Input text, Piece& piece, ConfigSink& sink, const HeaderLines& headers) {
  NotingSink noting(sink, piece.handed);
  ItemWalks walks(headers, text.data() + piece.begin, text);
  walks.starts = &piece.starts;
  walks.handed = &piece.handed;
  const std::size_t asked_until = last_start_asked(text, piece.begin, headers);
  Input at = opt_ws(piece.begin == 0 ? skip_byte_order_mark(text) : text.substr(piece.begin));
  auto stop = [&](std::size_t next) {
    piece.next = next;
    piece.outer = walks.outer;
    piece.met_object = walks.met_object;
  };
  for (;;) {
    std::size_t off = offset_in(text, at);
    if (off >= piece.limit) return stop(off);
    if (off <= asked_until) [[unlikely]] piece.starts.push_back(off, piece.handed.size());
    if (const char* next = after_line_item(at, walks)) {
      at = text.substr(static_cast<std::size_t>(next - text.data()));
      continue;
    }
    auto rest = config_item(cx, at, noting, walks);
    if (!rest) return stop(kEnded);
    at = opt_ws(*rest);
  }
}

// Where a piece begins: the first line in [from, end) that begins an object (begins_object), or
// kEnded. No item runs past such a line and no quoted text holds it, so the single parse meets it
// as an item start.
std::size_t first_cut_line(Input text, std::size_t from, std::size_t end) noexcept {
  end = std::min(end, text.size());
  for (std::size_t pos = from - 1; pos + 1 < end;) {
    const void* lf = std::memchr(text.data() + pos, '\n', end - 1 - pos);
    if (!lf) return kEnded;
    std::size_t line = static_cast<std::size_t>(static_cast<const char*>(lf) - text.data()) + 1;
    if (may_begin_object(text.substr(line))) return line;
    pos = line;
  }
  return kEnded;
}

// Parses the pieces cut at `cuts` at the same time, piece k on a thread of its own into
// sinks[k] (piece 0 on the calling thread), each in a context of its own, all of them with the
// one brace-depth index `depth_index`. An exception from one passes on once every piece has
// stopped.
std::vector<Piece> parse_pieces(Input text, std::span<const std::size_t> cuts, std::span<ConfigSink* const> sinks,
                                const HeaderLines& headers, lex::SharedDepthIndex& depth_index) {
  const std::size_t n = cuts.size();
  std::vector<Piece> pieces(n);
  for (std::size_t k = 0; k < n; ++k) {
    pieces[k].begin = cuts[k];
    if (k + 1 < n) pieces[k].limit = cuts[k + 1];
    // Room for the item starts of an object or two, reserved here, on the calling thread, whose
    // heap takes it back as it takes back the rest of the call's memory; a piece cut where no
    // line beginning an object follows soon keeps more.
    pieces[k].starts.reserve(16);
  }
  auto run = [&](std::size_t k) {
    try {
      ParseContext cx(text, &depth_index);
      parse_piece(cx, text, pieces[k], *sinks[k], headers);
    } catch (...) {
      pieces[k].error = std::current_exception();
    }
  };
  runtime::run_at_once(n, run);
  for (const Piece& piece : pieces) {
    if (piece.error) std::rethrow_exception(piece.error);
  }
  return pieces;
}

// Adds the objects that sinks[sink] was handed between the counts `from` and `to`, from the items
// in [begin, end) of the text, to the end of the stretches: to the last stretch where it goes on
// from there in the same sink.
void extend(std::vector<ConfigStretch>& stretches, std::size_t sink, ConfigCounts from, ConfigCounts to,
            std::size_t begin, std::size_t end) {
  if (from == to) return;
  if (!stretches.empty() && stretches.back().sink == sink && stretches.back().to == from) {
    stretches.back().to = to;
    stretches.back().end = end;
  } else {
    stretches.push_back({sink, from, to, begin, end});
  }
}

// What a piece handed from the item whose items before it handed `handed_before` objects to its
// end: its counts before that item and at its end, and whether a partition named exactly "Common"
// is among those objects.
struct HandedFrom {
  ConfigCounts from, to;
  bool common = false;
};

HandedFrom handed_from(const Piece& piece, std::size_t handed_before) noexcept {
  HandedFrom taken;
  std::size_t at = 0;
  for (const HandedRuns::Run& run : piece.handed.runs()) {
    const std::size_t before = std::min(run.count, handed_before - std::min(handed_before, at));
    count(taken.from, run.kind, before);
    taken.common = taken.common || (run.common && before < run.count);
    count(taken.to, run.kind, run.count);
    at += run.count;
  }
  return taken;
}

// Whether the item at `at` begins a line that begins an object. There the pieces' items and the
// single parse's meet in step: both read the lines outside every object alike from there on
// (OuterLines), as they do from the start of the text.
bool begins_object_line(Input text, std::size_t at) noexcept {
  return (at == 0 || text[at - 1] == '\n') && begins_object(text.substr(at));
}

// The items of the parsed pieces in text order, as the single parse meets them: from each piece
// those from the item where the parse before it ended, where that item begins an object's line
// (or the text); in the seams, where that parse ended elsewhere, the items this thread parses
// itself into `sink` (sinks[caller]) until it meets such an item of the piece; last, the partition
// "Common" where no item handed one.
//
// The outer text before each object met so, and after the last object, is this thread's to read:
// its walks go on from the last object of the piece before, and what that reading tells goes into
// `sink` as a stretch of its own, from where the outer text begins (parse_config_stretch reads such
// a stretch again). A piece that met no object at the start of a line holds only outer text, whose
// quick count began at the piece's cut, not where that text began: it is a seam, read here.
std::vector<ConfigStretch> stitch(ParseContext& cx, Input text, const std::vector<Piece>& pieces, ConfigSink& sink,
                                  std::size_t caller, const HeaderLines& headers) {
  std::vector<ConfigStretch> stretches;
  NotingSink seams(sink);
  ItemWalks walks(headers, text.data(), text);
  bool has_common = false;  // in the items taken from the pieces
  const std::size_t first = offset_in(text, opt_ws(skip_byte_order_mark(text)));
  std::size_t frontier = first;
  // Reads the outer text from where the walks have it to `to`, where the quick count asks.
  auto read_outer = [&](std::size_t to, bool ends_text) {
    if (!walks.outer.asks_reading()) return;
    ConfigCounts before = seams.counts();
    read_outer_text(cx, walks, text.data() + to, ends_text, seams);
    extend(stretches, caller, before, seams.counts(), offset_in(text, Input(walks.outer.from, 0)), to);
  };
  for (std::size_t k = 0; k < pieces.size() && frontier != kEnded; ++k) {
    const Piece& piece = pieces[k];
    while (frontier < piece.limit) {
      const std::optional<ItemStarts::Item> met = piece.starts.find(frontier);
      if (met && piece.met_object && (frontier == first || begins_object_line(text, frontier))) {
        read_outer(frontier, false);
        const HandedFrom taken = handed_from(piece, met->handed_before);
        extend(stretches, k, taken.from, taken.to, frontier, piece.next == kEnded ? text.size() : piece.next);
        has_common = has_common || taken.common;
        frontier = piece.next;
        walks.outer = piece.outer;  // the outer text after the piece's last object goes on
        break;
      }
      ConfigCounts before = seams.counts();
      auto rest = config_item(cx, text.substr(frontier), seams, walks);
      const std::size_t next = rest ? offset_in(text, opt_ws(*rest)) : kEnded;
      extend(stretches, caller, before, seams.counts(), frontier, next == kEnded ? text.size() : next);
      frontier = next;
      if (frontier == kEnded) break;
    }
  }
  read_outer(text.size(), true);
  if (!has_common && !seams.saw_common()) {
    ConfigCounts before = seams.counts();
    seams.on_object(ParsedPartition{kCommon, "", 0, {}});
    extend(stretches, caller, before, seams.counts(), text.size(), text.size());
  }
  return stretches;
}

}  // namespace

std::vector<std::size_t> config_cuts(std::string_view text, std::size_t pieces) {
  std::vector<std::size_t> cuts{0};
  pieces = std::min(pieces, text.size() / kMinPiece);
  if (pieces <= 1) return cuts;
  const std::size_t share = text.size() / pieces;
  for (std::size_t k = 1; k < pieces; ++k) {
    std::size_t from = std::max(share * k, cuts.back() + 1);
    std::size_t cut = first_cut_line(text, from, share * (k + 1));
    if (cut != kEnded) cuts.push_back(cut);
  }
  return cuts;
}

void parse_config_stretch(std::string_view text, std::size_t begin, std::size_t end, ConfigSink& sink,
                          const HeaderLines& headers) {
  ParseContext cx(text);
  Piece piece;
  piece.begin = begin;
  piece.limit = end;
  parse_piece(cx, text, piece, sink, headers);
  // A stretch of outer text alone is one the stitch read: its reading again.
  if (!piece.met_object) tell_outer_text(cx, text, text.data() + begin, text.data() + end, end == text.size(), sink);
}

std::vector<ConfigStretch> parse_config_in_pieces(std::string_view text, std::span<const std::size_t> cuts,
                                                  std::span<ConfigSink* const> sinks, const HeaderLines* headers) {
  if (cuts.empty() || cuts[0] != 0 || sinks.size() != cuts.size() + 1 ||
      !std::is_sorted(cuts.begin(), cuts.end(), std::less_equal<>()) || cuts.back() > text.size()) {
    throw std::invalid_argument("parse_config_in_pieces: cuts must rise from 0 within the text, one sink each and one more");
  }
  lex::SharedDepthIndex depth_index(text);  // outlives the context, whose memory may point to it
  ParseContext cx(text, &depth_index);
  HeaderLines found;
  if (!headers) {
    (void)config_counts_estimate(text, &found);
    headers = &found;
  }
  const std::vector<Piece> pieces = parse_pieces(text, cuts, sinks, *headers, depth_index);
  return stitch(cx, text, pieces, *sinks[cuts.size()], cuts.size(), *headers);
}

}  // namespace brelmark
