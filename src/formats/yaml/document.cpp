// Loading with libyaml, the walk over the events, key paths and error texts.
#include "formats/yaml/document.hpp"

#include <yaml.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>

namespace qv::yaml {

namespace {

void append_mark(std::string& out, const Mark& m) {
  out += " at line ";
  out += std::to_string(m.line + 1);
  out += " column ";
  out += std::to_string(m.column + 1);
}

bool at_start(const Mark& m) noexcept { return m.line == 0 && m.column == 0; }

// An event of the kind, at the place where libyaml's event begins. Marks fit
// 32 bits: texts are shorter than kMaxText.
Event event_at(const yaml_event_t& e, EventKind kind) noexcept {
  Event ev;
  ev.kind = kind;
  ev.index = static_cast<uint32_t>(e.start_mark.index);
  ev.line = static_cast<uint32_t>(e.start_mark.line);
  ev.column = static_cast<uint32_t>(e.start_mark.column);
  return ev;
}

// libyaml's own place text: "line L column C", or "position N" at the start.
std::string libyaml_place(const yaml_mark_t& m) {
  if (m.line != 0 || m.column != 0)
    return "line " + std::to_string(m.line + 1) + " column " + std::to_string(m.column + 1);
  return "position " + std::to_string(m.index);
}

// "problem at place, context at place", as libyaml reports a scanner, parser
// or reader failure (a reader failure has an offset instead of a place).
std::string libyaml_error_text(const yaml_parser_t& p) {
  std::string s = p.problem ? p.problem : "libyaml parser failed but there is no error";
  if (p.problem_mark.line != 0 || p.problem_mark.column != 0) {
    s += " at ";
    s += libyaml_place(p.problem_mark);
  } else if (p.problem_offset != 0) {
    s += " at position ";
    s += std::to_string(p.problem_offset);
  }
  if (p.context) {
    s += ", ";
    s += p.context;
    const yaml_mark_t& c = p.context_mark;
    if ((c.line != 0 || c.column != 0) &&
        (c.line != p.problem_mark.line || c.column != p.problem_mark.column)) {
      s += " at ";
      s += libyaml_place(c);
    }
  }
  return s;
}

ScalarStyle to_style(yaml_scalar_style_t s) noexcept {
  switch (s) {
    case YAML_SINGLE_QUOTED_SCALAR_STYLE: return ScalarStyle::SingleQuoted;
    case YAML_DOUBLE_QUOTED_SCALAR_STYLE: return ScalarStyle::DoubleQuoted;
    case YAML_LITERAL_SCALAR_STYLE: return ScalarStyle::Literal;
    case YAML_FOLDED_SCALAR_STYLE: return ScalarStyle::Folded;
    default: return ScalarStyle::Plain;
  }
}

struct ParserGuard {
  yaml_parser_t parser;
  bool ok;
  ParserGuard() { ok = yaml_parser_initialize(&parser) != 0; }
  ~ParserGuard() { yaml_parser_delete(&parser); }
};

struct EventGuard {
  yaml_event_t event;
  ~EventGuard() { yaml_event_delete(&event); }
};

}  // namespace

// ---------------------------------------------------------------- errors

Error Error::message(std::string text) {
  auto d = std::make_unique<Data>();
  d->text = std::move(text);
  d->is_message = true;
  return Error(std::move(d));
}

Error Error::fixed(std::string text) {
  auto d = std::make_unique<Data>();
  d->text = std::move(text);
  return Error(std::move(d));
}

Error Error::at(std::string_view text, const Mark& mark) {
  std::string s(text);
  if (!at_start(mark)) append_mark(s, mark);
  return fixed(std::move(s));
}

void Error::fix_position(const Mark& mark, std::string path) {
  if (!d_->is_message || d_->has_position) return;
  d_->mark = mark;
  d_->path = std::move(path);
  d_->has_position = true;
}

std::string Error::text() const {
  if (!d_->is_message || !d_->has_position) return d_->text;
  std::string s;
  if (d_->path != ".") {
    s += d_->path;
    s += ": ";
  }
  s += d_->text;
  if (!at_start(d_->mark)) append_mark(s, d_->mark);
  return s;
}

// ---------------------------------------------------------------- paths

std::string Path::to_string() const {
  std::string s;
  append(s);
  return s;
}

void Path::append(std::string& out) const {
  switch (kind_) {
    case Kind::Root: out += '.'; break;
    case Kind::Key:
      parent_->append_parent(out);
      out += key_;
      break;
    case Kind::Index:
      parent_->append(out);
      out += '[';
      out += std::to_string(index_);
      out += ']';
      break;
    case Kind::Unknown:
      parent_->append_parent(out);
      out += '?';
      break;
  }
}

void Path::append_parent(std::string& out) const {
  if (kind_ == Kind::Root) return;
  append(out);
  out += '.';
}

// ---------------------------------------------------------------- loading

// Builds the document model from libyaml's events, one method for each kind
// of event. The methods return false where loading stops; the document then
// holds the events read before and, where one was met, the error.
class Loader {
 public:
  static Document run(std::string_view text);

 private:
  void read(std::string_view text);
  bool take(const yaml_event_t& e);
  void parse_failed(const yaml_parser_t& parser);

  bool stream_end(const yaml_event_t& e);
  bool document_start();
  bool document_end();
  bool scalar(const yaml_event_t& e);
  bool alias(const yaml_event_t& e);
  bool sequence_start(const yaml_event_t& e);
  bool mapping_start(const yaml_event_t& e);
  bool collection_start(const yaml_event_t& e, EventKind kind, bool flow,
                        const yaml_char_t* anchor, const yaml_char_t* tag);
  bool collection_end(const yaml_event_t& e, EventKind kind);

  void name_anchor(const yaml_char_t* name);
  uint32_t tag_id(const yaml_char_t* tag);

  Document doc_;
  // The event each anchor names, and the index of each tag in the document's tags.
  std::unordered_map<std::string, uint64_t> anchors_;
  std::unordered_map<std::string, uint32_t> tag_ids_;
  // Flow collections open around the next event.
  std::size_t flow_depth_ = 0;
  // Between the start and the end of the first document.
  bool in_document_ = false;
};

Document Loader::run(std::string_view text) {
  Loader loader;
  loader.read(text);
  return std::move(loader.doc_);
}

void Loader::read(std::string_view text) {
  if (text.size() >= kMaxText) {
    doc_.error = Error::fixed("the YAML text is too long");
    return;
  }
  // Scalars hold at most about the text's bytes: reserving them up front
  // spares the copies of regrowth.
  doc_.text_.reserve(text.size());
  ParserGuard g;
  if (!g.ok) throw std::bad_alloc();  // libyaml's only reason
  yaml_parser_set_input_string(&g.parser, reinterpret_cast<const unsigned char*>(text.data()),
                               text.size());
  yaml_parser_set_encoding(&g.parser, YAML_UTF8_ENCODING);
  for (;;) {
    EventGuard eg;
    if (!yaml_parser_parse(&g.parser, &eg.event)) {
      if (g.parser.error == YAML_MEMORY_ERROR) throw std::bad_alloc();
      parse_failed(g.parser);
      return;
    }
    if (!take(eg.event)) return;
  }
}

// Hands one of libyaml's events to the method of its kind.
bool Loader::take(const yaml_event_t& e) {
  switch (e.type) {
    case YAML_STREAM_START_EVENT:
    case YAML_NO_EVENT: return true;
    case YAML_STREAM_END_EVENT: return stream_end(e);
    case YAML_DOCUMENT_START_EVENT: return document_start();
    case YAML_DOCUMENT_END_EVENT: return document_end();
    case YAML_ALIAS_EVENT: return alias(e);
    case YAML_SCALAR_EVENT: return scalar(e);
    case YAML_SEQUENCE_START_EVENT: return sequence_start(e);
    case YAML_MAPPING_START_EVENT: return mapping_start(e);
    case YAML_SEQUENCE_END_EVENT: return collection_end(e, EventKind::SequenceEnd);
    case YAML_MAPPING_END_EVENT: return collection_end(e, EventKind::MappingEnd);
  }
  return true;
}

// Inside the first document this is its error; after it, a failing second
// document still counts as a second document.
void Loader::parse_failed(const yaml_parser_t& parser) {
  if (in_document_ || doc_.events.empty())
    doc_.error = Error::fixed(libyaml_error_text(parser));
  else
    doc_.more_documents = true;
}

bool Loader::stream_end(const yaml_event_t& e) {
  if (doc_.events.empty()) doc_.events.push_back(event_at(e, EventKind::Void));  // no node at all
  return false;
}

bool Loader::document_start() {
  if (in_document_ || !doc_.events.empty()) {
    doc_.more_documents = true;
    return false;
  }
  in_document_ = true;
  return true;
}

bool Loader::document_end() {
  in_document_ = false;
  return true;
}

bool Loader::scalar(const yaml_event_t& e) {
  const auto& s = e.data.scalar;
  Event ev = event_at(e, EventKind::Scalar);
  ev.style = to_style(s.style);
  name_anchor(s.anchor);
  ev.tag = tag_id(s.tag);
  ev.offset = static_cast<uint32_t>(doc_.text_.size());
  ev.length = static_cast<uint32_t>(s.length);
  doc_.text_.append(reinterpret_cast<const char*>(s.value), s.length);
  doc_.events.push_back(ev);
  return true;
}

bool Loader::alias(const yaml_event_t& e) {
  Event ev = event_at(e, EventKind::Alias);
  auto it = anchors_.find(reinterpret_cast<const char*>(e.data.alias.anchor));
  if (it == anchors_.end()) {
    doc_.error = Error::at("unknown anchor", ev.mark());
    return false;
  }
  ev.offset = static_cast<uint32_t>(it->second);
  doc_.events.push_back(ev);
  return true;
}

bool Loader::sequence_start(const yaml_event_t& e) {
  const auto& s = e.data.sequence_start;
  return collection_start(e, EventKind::SequenceStart, s.style == YAML_FLOW_SEQUENCE_STYLE,
                          s.anchor, s.tag);
}

bool Loader::mapping_start(const yaml_event_t& e) {
  const auto& m = e.data.mapping_start;
  return collection_start(e, EventKind::MappingStart, m.style == YAML_FLOW_MAPPING_STYLE,
                          m.anchor, m.tag);
}

// Stops loading where flow nesting passes the cap.
bool Loader::collection_start(const yaml_event_t& e, EventKind kind, bool flow,
                              const yaml_char_t* anchor, const yaml_char_t* tag) {
  Event ev = event_at(e, kind);
  ev.flow = flow;
  if (flow && ++flow_depth_ > kFlowNestingCap) {
    doc_.error = Error::at("recursion limit exceeded", ev.mark());
    return false;
  }
  name_anchor(anchor);
  ev.tag = tag_id(tag);
  doc_.events.push_back(ev);
  return true;
}

bool Loader::collection_end(const yaml_event_t& e, EventKind kind) {
  if (flow_depth_ > 0) --flow_depth_;  // block collections never stand inside flow ones
  doc_.events.push_back(event_at(e, kind));
  return true;
}

// A later anchor of the same name hides the earlier one from then on.
void Loader::name_anchor(const yaml_char_t* name) {
  if (name) anchors_[reinterpret_cast<const char*>(name)] = doc_.events.size();
}

uint32_t Loader::tag_id(const yaml_char_t* tag) {
  if (!tag) return 0;
  std::string t(reinterpret_cast<const char*>(tag));
  auto it = tag_ids_.find(t);
  if (it != tag_ids_.end()) return it->second;
  auto id = static_cast<uint32_t>(doc_.tags_.size());
  doc_.tags_.push_back(t);
  tag_ids_.emplace(std::move(t), id);
  return id;
}

Document load(std::string_view text) { return Loader::run(text); }

// ---------------------------------------------------------------- walking

WalkState::WalkState(const Document& d) : doc(&d) {
  uint64_t n = d.events.size();
  jump_limit = n * kRepetitionFactor;
  expansion_limit = std::max(kExpansionFloor, n * kExpansionFactor);
}

namespace {
Error repetition_limit() { return Error::fixed("repetition limit exceeded"); }
}  // namespace

Status Walker::peek(const Event*& out) const {
  const auto& ev = state_->doc->events;
  if (pos_ < ev.size()) {
    out = &ev[pos_];
    return {};
  }
  if (state_->doc->error) return *state_->doc->error;
  return Error::fixed("EOF while parsing a value");
}

Status Walker::next(const Event*& out) {
  if (Status st = peek(out); !st) return st;
  ++pos_;
  // Events reached through aliases are counted too (see kExpansionFloor).
  if (aliased_ && ++state_->expanded > state_->expansion_limit) return repetition_limit();
  return {};
}

Status Walker::count_jump() {
  if (++state_->jumps > state_->jump_limit) return repetition_limit();
  return {};
}

Status Walker::jump(const Event& alias, Walker& out) {
  if (Status st = count_jump(); !st) return st;
  out = Walker(*state_);
  out.pos_ = alias.offset;
  out.aliased_ = true;
  return {};
}

Status Walker::skip() {
  std::size_t depth = 0;
  do {
    const Event* e = nullptr;
    if (Status st = next(e); !st) return st;
    switch (e->kind) {
      case EventKind::SequenceStart:
      case EventKind::MappingStart: ++depth; break;
      case EventKind::SequenceEnd:
      case EventKind::MappingEnd:
        if (depth == 0) return Error::fixed("unexpected end of a collection");
        --depth;
        break;
      default: break;
    }
  } while (depth > 0);
  return {};
}

Status Walker::enter(const Mark& mark) {
  if (state_->remaining_depth <= 0) return Error::at("recursion limit exceeded", mark);
  --state_->remaining_depth;
  return {};
}

}  // namespace qv::yaml
