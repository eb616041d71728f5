#pragma once
// The text outside the objects of the four kinds, read exactly: where the objects of other kinds
// begin and end, and what belongs to no object.
#include "brelmark/grammar.hpp"
#include "lexer.hpp"

namespace brelmark::items {

// Reads the outer text [from, to) of `text` (all of it between two objects of the four kinds, or
// between one and the end of the text where `ends_text`) by its braces, and tells `sink` what
// belongs to no object (SkippedObject::What):
//
// - An object of another kind begins on a line outside every object where a "{" stands and ends
//   at the "}" that brings its depth back to nothing: braces are counted one by one (count_braces,
//   the count the bodies' unknown blocks take), outside quoted texts (opens_quote, quote_close)
//   and comment lines. So it ends whatever its lines look like: anonymous blocks, blocks on one
//   line holding blocks, a rule's lines with a comment after their "{", a "}" followed by words.
// - `loose_line`: a line outside every object that holds no "{" that opens one: loose words,
//   a quoted text, the end of a cut listing ("ltm vir"); and a "}" outside every object, told
//   by its line. Blank lines and comment lines (first character other than a blank "#") are
//   outer text too; text after an object's "}" on its line is its own.
// - `unclosed_item`: an object of another kind still open at `to`, told by the line where it
//   began; `unclosed_at_end` where `to` is the end of the text.
//
// The scan is linear in [from, to) (its quoted texts are scanned under `cx`, the parse's context).
void tell_outer_text(lex::ParseContext& cx, lex::Input text, const char* from, const char* to, bool ends_text,
                     ConfigSink& sink);

}  // namespace brelmark::items
