// The whole-configuration parser handing each object to a sink as it is parsed, against
// parse_config: the same objects, in text order, with the same "Common" rule and rest.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "brelmark/grammar.hpp"
#include "brelmark/pieces.hpp"
#include "grammar/items.hpp"
#include "grammar_test_util.hpp"

namespace brelmark {
namespace {

using test::is_tail_of;
using test::read_listing;

// One received object: its kind (or what a skipped one is told as), where its name starts in the
// text (a skipped one's line) and a summary of its fields (views are compared by content and by
// place).
struct Event {
  std::optional<ObjectKind> kind;  // none for a skipped object
  // What a skipped object is told as: 'x' an object of the kinds (that does not parse, or with a
  // property dropped or a quote out of place), 'u' an item of another kind left open at the next
  // object, 'e' one left open at the end, 'l' a loose line. 0 for an object handed on.
  char skipped = 0;
  const char* at;
  std::string summary;
  bool operator==(const Event&) const = default;
};

// What an event is, in a word: the keyword of the object's kind, or the skipped object's letter.
std::string what_of(const Event& e) {
  return e.kind ? std::string(object_keyword(*e.kind)) : std::string(1, e.skipped);
}

// The place of an object's name in the text (a partition's name as written, the others' paths).
std::string_view name_of(const ParsedPartition& p) { return p.name; }
template <class Parsed>
std::string_view name_of(const Parsed& p) {
  return p.name.text();
}

std::string join(const std::vector<std::string_view>& texts) {
  std::string out;
  for (std::string_view t : texts) (out += t) += ',';
  return out;
}

// A summary of the fields of an object of each kind.
std::string summary_of(const ParsedPartition& p) {
  return std::string(p.name) + "|" + std::string(p.description) + "|" + std::to_string(p.default_route_domain);
}

std::string summary_of(const ParsedVirtualServer& v) {
  std::string s = std::string(v.name.text()) + "|" + std::string(v.destination.text()) + "|" +
                  std::string(v.pool.text()) + "|" + std::string(v.mask) + "|" + std::string(v.ip_protocol) + "|" +
                  std::string(v.source_address_translation.type) + "|" + join(v.vlans) + "|" + join(v.rules) +
                  "|" + join(v.security_log_profiles) + "|" + (v.disabled ? "d" : "") + (v.vlans_enabled ? "e" : "");
  for (const ParsedProfile& p : v.profiles) (s += "|") += p.name;
  for (const ParsedPolicy& p : v.policies) ((s += "|") += p.name) += join(p.entries);
  return s;
}

std::string summary_of(const ParsedPool& p) {
  std::string s = std::string(p.name.text()) + "|" + std::string(p.monitor) + "|" + std::string(p.description) +
                  "|" + std::string(p.load_balancing_mode) + "|" + std::to_string(p.min_active_members);
  for (const ParsedPoolMember& m : p.members) {
    s += '|';
    s += std::string(m.name.text()) + "=" + std::string(m.destination()) + "/" + std::string(m.state) + "/" +
         std::to_string(m.ratio) + "/" + std::to_string(m.priority_group);
  }
  return s;
}

std::string summary_of(const ParsedSnatPool& p) {
  return std::string(p.name.text()) + "|" + join(p.members) + "|" + std::string(p.partition);
}

template <class Parsed>
Event event_of(const Parsed& object) {
  return {object_kind<Parsed>, 0, name_of(object).data(), summary_of(object)};
}

// A skipped object: its keyword, and its grammar's error with the text where it failed (up to
// 24 characters; "(end)" for Incomplete). A line that belongs to no object, an item of another
// kind left open at the next object or at the end: its line; these have no kind, the others one.
Event event_of(const SkippedObject& s) {
  using What = SkippedObject::What;
  const bool no_object = s.what == What::loose_line || s.what == What::unclosed_item || s.what == What::unclosed_at_end;
  EXPECT_EQ(s.kind.has_value(), !no_object) << "What " << static_cast<int>(s.what);
  if (no_object) {
    const char what = s.what == What::loose_line ? 'l' : s.what == What::unclosed_item ? 'u' : 'e';
    return {std::nullopt, what, s.at, std::string(s.at, strcspn(s.at, "\n"))};
  }
  std::string error = s.type == ParseError::Type::Incomplete
                          ? std::string("(end)")
                          : std::string(kind_name(s.error)) + "@" + std::string(s.error_at, strnlen(s.error_at, 24));
  return {std::nullopt, 'x', s.at, std::string(object_keyword(s.kind.value())) + "|" + error};
}

// Records every object it is handed, skipped ones too, in the order it is handed them.
class RecordingSink final : public ObjectSink<RecordingSink> {
 public:
  std::vector<Event> events;
  template <class Parsed>
  void take(Parsed&& object) {
    events.push_back(event_of(object));
  }
  void on_skipped(const SkippedObject& s) override { events.push_back(event_of(s)); }
};

// Throws at the first pool it is handed; takes the other kinds' objects and drops them.
class ThrowingAtAPool final : public ObjectSink<ThrowingAtAPool> {
 public:
  template <class Parsed>
  void take(Parsed&&) {
    if constexpr (std::is_same_v<Parsed, ParsedPool>) throw std::runtime_error("stop");
  }
};

// The events of the objects of `kind` handed on.
std::vector<Event> of_kind(const std::vector<Event>& events, ObjectKind kind) {
  std::vector<Event> out;
  std::copy_if(events.begin(), events.end(), std::back_inserter(out),
               [kind](const Event& e) { return e.kind == kind; });
  return out;
}

// The events of the skipped objects told as `what` (Event::skipped).
std::vector<Event> skipped_as(const std::vector<Event>& events, char what) {
  std::vector<Event> out;
  std::copy_if(events.begin(), events.end(), std::back_inserter(out),
               [what](const Event& e) { return e.skipped == what; });
  return out;
}

// The events of the objects of one kind against parse_config's list of them.
template <class Parsed>
void expect_list(const std::vector<Event>& events, const std::vector<Parsed>& list) {
  std::vector<Event> listed;
  for (const Parsed& object : list) listed.push_back(event_of(object));
  EXPECT_EQ(of_kind(events, object_kind<Parsed>), listed) << object_keyword(object_kind<Parsed>);
}

// An event counted by the kind of its object, or as skipped.
void count(ConfigCounts& counts, const Event& e) { ++(e.kind ? counts[*e.kind] : counts.skipped); }

// Streams the text and checks the events against parse_config's lists, their order
// against the text and the rest; returns the events.
std::vector<Event> expect_agreement(std::string_view text) {
  RecordingSink sink;
  auto streamed = parse_config_into(text, sink);
  auto collected = parse_config(text);
  EXPECT_TRUE(streamed.ok()) << streamed.error().to_string();
  EXPECT_TRUE(collected.ok()) << collected.error().to_string();
  if (!streamed || !collected) return {};
  EXPECT_EQ(streamed.rest(), collected.rest());
  EXPECT_TRUE(is_tail_of(streamed.rest(), text));

  const ParsedConfig& config = collected.value();
  std::apply([&](const auto&... lists) { (expect_list(sink.events, lists), ...); }, config.lists);

  // Every object views the text and comes after the one before it; only the appended
  // "Common" partition, which is the last event, views a text of its own.
  EXPECT_FALSE(sink.events.empty());
  const char* previous = text.data();
  for (std::size_t i = 0; i < sink.events.size(); ++i) {
    const Event& e = sink.events[i];
    bool in_text = e.at >= text.data() && e.at < text.data() + text.size();
    if (!in_text) {
      EXPECT_EQ(i + 1, sink.events.size()) << "only the appended partition is outside the text";
      EXPECT_EQ(e.summary, "Common||0");
      continue;
    }
    EXPECT_GE(e.at, previous) << "event " << i << " out of text order";
    previous = e.at;
  }
  return sink.events;
}

TEST(ConfigStream, AgreesOnTheTestListings) {
  for (const char* name : {"dns-dos.conf", "mcp-proxy.conf", "proxy-map-rules.conf", "lab-full.conf"}) {
    SCOPED_TRACE(name);
    std::string text = read_listing(name);
    std::vector<Event> events = expect_agreement(text);
    ASSERT_FALSE(events.empty());
    EXPECT_GT(events.size(), 1u) << "each listing has objects besides the appended partition";
  }
}

// A listing of every object kind, unknown objects, objects that fail and a partition
// "Common" part way through (or none), repeated; with an unfinished SNAT pool at the end.
std::string generated_listing(int apps, bool with_common) {
  std::string out = "sys global-settings {\n    hostname lb.example.com\n}\n";
  for (int i = 0; i < apps; ++i) {
    std::string n = std::to_string(i);
    out += "auth partition T" + n + " {\n    default-route-domain " + n + "\n    description \"Tenant " + n + "\"\n}\n";
    if (with_common && i == apps / 2) out += "auth partition Common {\n    description \"shared\"\n}\n";
    if (i % 7 == 3) out += "auth partition Bad" + n + " {\n    default-route-domain x\n}\n";
    out += "ltm node /Common/10.0.0." + n + " {\n    address 10.0.0." + n + "\n}\n";
    out += "ltm pool /T" + n + "/pool_" + n + " {\n    load-balancing-mode least-connections-member\n    members {\n" +
           "        /Common/10.0.0." + n + ":80 {\n            address 10.0.0." + n + "\n            ratio " +
           std::to_string(i % 4 + 1) + "\n            state up\n        }\n" +
           "        /Common/web" + n + ":443 {\n            fqdn {\n                name web" + n +
           ".example.com\n            }\n        }\n    }\n    monitor /Common/http\n}\n";
    out += "ltm virtual /T" + n + "/vs_" + n + " {\n    destination /T" + n + "/10.1.0." + n +
           ":443\n    ip-protocol tcp\n    mask 255.255.255.255\n    pool /T" + n + "/pool_" + n +
           "\n    profiles {\n        /Common/tcp { }\n        /Common/http {\n            context clientside\n"
           "        }\n    }\n    rules {\n        /Common/irule_" + n + "\n    }\n" +
           "    source-address-translation {\n        type automap\n    }\n    vlans {\n        /Common/external\n"
           "    }\n    vlans-enabled\n}\n";
    if (i % 5 == 1) out += "ltm virtual broken" + n + " {\n}\n";  // an empty body
    out += "ltm snatpool /T" + n + "/snat_" + n + " {\n    members {\n        /Common/10.2.0." + n +
           "\n        /Common/10.2.1." + n + "\n    }\n    partition T" + n + "\n}\n";
    out += "ltm profile tcp /T" + n + "/tcp_" + n + " {\n    options { a b }\n}\n";
  }
  out += "ltm snatpool tail {\n    members {\n        a\n";
  return out;
}

TEST(ConfigStream, AgreesOnGeneratedListings) {
  for (bool with_common : {false, true}) {
    SCOPED_TRACE(with_common ? "with a partition Common" : "without a partition Common");
    std::string text = generated_listing(60, with_common);
    std::vector<Event> events = expect_agreement(text);
    // 60 partitions (the bad ones skipped), 60 of each other kind (the broken virtual
    // servers skipped), and "Common" once: read, or appended.
    EXPECT_EQ(of_kind(events, ObjectKind::partition).size(), 61u);
    EXPECT_EQ(of_kind(events, ObjectKind::virtual_server).size(), 60u);
    EXPECT_EQ(of_kind(events, ObjectKind::pool).size(), 60u);
    EXPECT_EQ(of_kind(events, ObjectKind::snat_pool).size(), 60u);
    // The skipped: the 9 bad partitions, the 12 broken virtual servers and the SNAT pool at the end.
    EXPECT_EQ(skipped_as(events, 'x').size(), 9u + 12u + 1u);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(what_of(events.back()), with_common ? "x" : "auth partition");
  }
}

TEST(ConfigStream, AgreesOnSmallCases) {
  const char* cases[] = {
      "",
      "auth partition Common {\n}\n",
      "auth partition common {\n}\nltm pool p {\n}\n",
      "ltm virtual v {\n mask m\n}\nltm snatpool s {\n members {\n a\n }\n",
      "ltm pool p {\n}\nltm snat",
      "ltm snatpool s {\n members {\n a\n }\nltm pool p {\n}\n",
      "\xEF\xBB\xBFltm pool p {\n}\n",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    expect_agreement(text);
  }
}

// Objects of a kind one after another, with lists shorter than the one before's, or none: each is
// handed on with its own lists only (the parse reuses the room of the lists of the objects it has
// handed on), the last of a field's lists in an object replacing the ones before it.
TEST(ConfigStream, EachObjectHasItsOwnListsOnly) {
  const std::string text =
      "ltm virtual v1 {\n"
      "    policies {\n        /Common/pol1\n    }\n"
      "    profiles {\n        /Common/http { }\n        /Common/tcp {\n            context serverside\n        }\n    }\n"
      "    rules {\n        /Common/r1\n        /Common/r2\n    }\n"
      "    security-log-profiles {\n        /Common/log\n    }\n"
      "    vlans {\n        /Common/a\n        /Common/b\n        /Common/c\n    }\n"
      "    vlans-enabled\n"
      "}\n"
      "ltm snatpool s1 {\n    members {\n        /Common/m1\n        /Common/m2\n        /Common/m3\n    }\n}\n"
      "ltm virtual v2 {\n    vlans {\n        /Common/d\n        /Common/e\n    }\n    vlans {\n        /Common/f\n    }\n}\n"
      "ltm virtual v3 {\n    mask m\n}\n"
      "ltm snatpool s2 {\n    members {\n        /Common/m4\n    }\n}\n"
      "ltm pool p1 {\n    members {\n        a:80 {\n            address 10.0.0.1\n        }\n"
      "        b:80 {\n            address 10.0.0.2\n        }\n    }\n}\n"
      "ltm pool p2 {\n    members none\n}\n"
      "ltm pool p3 {\n    members {\n        c:80 {\n            address 10.0.0.3\n        }\n    }\n}\n";
  const std::vector<Event> events = expect_agreement(text);
  auto summaries = [&](ObjectKind kind) {
    std::vector<std::string> out;
    for (const Event& e : of_kind(events, kind)) out.push_back(e.summary);
    return out;
  };
  EXPECT_EQ(summaries(ObjectKind::virtual_server),
            (std::vector<std::string>{
                "v1||||||/Common/a,/Common/b,/Common/c,|/Common/r1,/Common/r2,|/Common/log,|e|/Common/http"
                "|/Common/tcp|/Common/pol1",
                "v2||||||/Common/f,|||",
                "v3|||m||||||",
            }));
  EXPECT_EQ(summaries(ObjectKind::snat_pool),
            (std::vector<std::string>{"s1|/Common/m1,/Common/m2,/Common/m3,|", "s2|/Common/m4,|"}));
  EXPECT_EQ(summaries(ObjectKind::pool),
            (std::vector<std::string>{"p1|||round-robin|0|a:80=10.0.0.1//1/0|b:80=10.0.0.2//1/0",
                                      "p2|||round-robin|0", "p3|||round-robin|0|c:80=10.0.0.3//1/0"}));
}

// Each item that begins with an object's keyword as a word and does not parse is handed on as
// skipped, in its place among the objects; a longer word, a keyword inside a skipped block and
// the beginning of a keyword at the end are not.
TEST(ConfigStream, HandsOnTheObjectsSkipped) {
  struct Case {
    std::string text;
    std::vector<std::string> handed;  // what each event is, and the skipped objects' summaries
  };
  const Case cases[] = {
      {"auth partition Bad {\n    default-route-domain x\n}\nauth partition Q {\n}\n",
       {"auth partition|Tag@default-route-domain x\n}", "auth partition", "auth partition"}},
      {"ltm pool p {\n}\nltm virtual v {\n}\nltm pool q {\n}\n",
       {"ltm pool", "ltm virtual|IsNot@}\nltm pool q {\n}\n", "ltm pool", "auth partition"}},
      {"ltm pool\n", {"ltm pool|IsNot@", "auth partition"}},
      {"ltm virtual{\n}\n", {"ltm virtual|MultiSpace@{\n}\n", "auth partition"}},
      {"ltm snatpool s {\n    members {\n        a\n", {"ltm snatpool|Tag@{\n        a\n", "auth partition"}},
      {"ltm snatpool s {\n    partition T\n", {"ltm snatpool|(end)", "auth partition"}},
      {"ltm snatpool s {\n    members {\n}\nltm snatpool t {\n}\n",
       {"ltm snatpool|Tag@ltm snatpool t {\n}\n", "ltm snatpool", "auth partition"}},
      {"ltm virtual-thing /Common/10.0.0.1 {\n    address 10.0.0.1\n}\n", {"auth partition"}},
      {"sys-x {\nltm pool\n}\nltm snat", {"auth partition"}},
      // A header of two words is no block: its lines are items.
      {"sys x {\nltm pool\n}\n", {"u", "ltm pool|Tag@", "auth partition"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> handed;
    for (const Event& e : expect_agreement(c.text)) {
      handed.push_back(e.skipped == 'x' ? e.summary : what_of(e));
    }
    EXPECT_EQ(handed, c.handed);
  }
}

// Each event as the line of the text it points to ("-" for none, "outside" for a text of its own)
// and what it is.
class LineSink final : public ObjectSink<LineSink> {
 public:
  explicit LineSink(std::string_view text) : text_(text) {}
  std::vector<std::string> events;
  template <class Parsed>
  void take(Parsed&& object) {
    const std::string_view name = name_of(object);
    events.push_back("on_object " + std::string(object_keyword(object_kind<Parsed>)) + " " + std::string(name) +
                     " line " + line(name.data()));
  }
  void on_skipped(const SkippedObject& s) override {
    constexpr const char* kWhat[] = {"object",      "unclosed_item",   "dropped_property", "open_quote",
                                     "stray_quote", "unclosed_at_end", "loose_line"};
    static_assert(std::size(kWhat) == static_cast<std::size_t>(SkippedObject::What::loose_line) + 1);
    events.push_back(std::string("on_skipped ") + kWhat[static_cast<int>(s.what)] + " " +
                     (s.kind ? std::string(object_keyword(*s.kind)) : "(no kind)") + " line " + line(s.at) +
                     " error_at " + line(s.error_at) + (s.property.keyword.empty() ? "" : " ") +
                     std::string(s.property.keyword));
  }

 private:
  std::string line(const char* at) const {
    if (at == nullptr) return "-";
    if (at < text_.data() || at >= text_.data() + text_.size()) return "outside";
    return std::to_string(1 + std::count(text_.data(), at, '\n'));
  }
  std::string_view text_;
};

// The text after an object read alone tells what the text outside the objects of a listing
// tells: loose lines, a "}" that closes none, an item left open at the end; an object of any kind
// that closes tells nothing. object_close finds the "}" of an object by its braces outside quoted
// texts and comment lines.
TEST(ConfigStream, TellsTheTextAfterAnObjectAsTheTextBetweenObjects) {
  const std::string text =
      "ltm pool p {\n    description \"a } b\"\n# }\n}\n    monitor m\n}\nltm pool q {\n}\nnet x {\n    y { }\n";
  const auto pool = parse_pool(text);
  ASSERT_TRUE(pool);
  LineSink sink(text);
  tell_text_after(text, pool.rest(), sink);
  EXPECT_EQ(sink.events, (std::vector<std::string>{"on_skipped loose_line (no kind) line 5 error_at -",
                                                   "on_skipped loose_line (no kind) line 6 error_at -",
                                                   "on_skipped unclosed_at_end (no kind) line 9 error_at -"}));
  EXPECT_EQ(object_close(text, text.data()), text.data() + text.find("}\n    monitor"));
  EXPECT_EQ(object_close(text, text.data() + text.find("net x")), nullptr);
  const std::string closed = "ltm pool p {\n}\nltm pool q {\n}\nnet x { y { } }\n# }\n";
  LineSink quiet(closed);
  tell_text_after(closed, parse_pool(closed).rest(), quiet);
  EXPECT_EQ(quiet.events, std::vector<std::string>{});
}

// A quote that is no quoted text's own within an object of the four kinds is told with the object
// (its first such quote), and a line that would begin an object but for a quote in its keyword is
// told as an object that does not parse; quotes as listings write them tell nothing.
TEST(ConfigStream, TellsStrayQuotes) {
  const std::string text =
      "ltm pool p {\n    monitor ht\"tp\n}\nl\"tm pool q {\n}\n"
      "ltm pool r {\n    description \"a \\\" b\" # c\n    # it's \" here\n    description \"over\nlines\"\n}\n";
  LineSink sink(text);
  ASSERT_TRUE(parse_config_into(text, sink));
  EXPECT_EQ(sink.events, (std::vector<std::string>{"on_skipped stray_quote ltm pool line 1 error_at 2",
                                                   "on_object ltm pool p line 1",
                                                   "on_skipped object ltm pool line 4 error_at 4",
                                                   "on_object ltm pool r line 6",
                                                   "on_object auth partition Common line outside"}));
}

// stray_quote over an object read alone: the quote it finds, or none.
TEST(ConfigStream, FindsTheStrayQuoteOfAnObject) {
  struct Case {
    std::string body;
    std::string stray;  // the text from the quote found on, up to its line end; empty for none
  };
  const Case cases[] = {
      {"    description \"a \\\" b {\"\n", ""},
      {"    description \"\"\n    description \"over\n}\nlines\"\n", ""},
      {"    # it's \"odd\n", ""},
      {"    description x\\\"y\n", ""},
      {"    rules { {\"} }\n", ""},
      {"    monitor ht\"tp\n", "\"tp"},
      {"    monitor http\"\n", "\""},
      {"    description \"a\"b\n", "\"b"},
      {"\"    monitor http\n    description \"x\"\n", "\"x\""},
  };
  for (const Case& c : cases) {
    const std::string text = "ltm pool p {\n" + c.body + "}\n";
    SCOPED_TRACE(text);
    const auto pool = parse_pool(text);
    ASSERT_TRUE(pool);
    const char* stray = stray_quote(text, text.data(), pool.rest(), pool.value().dropped);
    EXPECT_EQ(stray ? std::string(stray, std::strcspn(stray, "\n")) : "", c.stray);
  }
  // The line of the object's "}" is its own.
  const std::string after = "ltm pool p {\n}\"\n";
  const auto closed = parse_pool(after);
  EXPECT_EQ(stray_quote(after, after.data(), closed.rest(), closed.value().dropped), after.data() + after.find('"'));
}

// The listing and the events of the worked example on ConfigSink (brelmark/grammar.hpp).
TEST(ConfigStream, HandsOnTheWorkedExampleOfTheSink) {
  const std::string_view text =
      "auth partition Tenant {\n"             //  1
      "    description \"tenant\"\n"          //  2
      "}\n"                                   //  3
      "ltm virtual /Tenant/broken {\n"        //  4
      "}\n"                                   //  5
      "ltm pool /Tenant/web {\n"              //  6
      "    members {\n"                       //  7
      "        /Tenant/10.0.0.1:80 {\n"       //  8
      "            address 10.0.0.1\n"        //  9
      "            priority-group 70000\n"    // 10
      "        }\n"                           // 11
      "    }\n"                               // 12
      "}\n"                                   // 13
      "ltm profile tcp /Tenant/tcp {\n"       // 14
      "    defaults-from /Common/tcp\n"       // 15
      "ltm snatpool /Tenant/snat {\n"         // 16
      "    members {\n"                       // 17
      "        /Tenant/10.0.1.1\n"            // 18
      "    }\n"                               // 19
      "}\n"                                   // 20
      "loose words\n";                        // 21
  LineSink sink(text);
  ASSERT_TRUE(parse_config_into(text, sink).ok());
  const std::vector<std::string> expected = {
      "on_object auth partition Tenant line 1",
      "on_skipped object ltm virtual line 4 error_at 5",
      "on_skipped dropped_property ltm pool line 6 error_at 10 priority-group",
      "on_object ltm pool /Tenant/web line 6",
      "on_skipped unclosed_item (no kind) line 14 error_at -",
      "on_object ltm snatpool /Tenant/snat line 16",
      "on_skipped loose_line (no kind) line 21 error_at -",
      "on_object auth partition Common line outside",
  };
  EXPECT_EQ(sink.events, expected);

  // Loose words after the object skipped belong to its item: the same events, a line further on.
  std::string after_skipped(text);
  after_skipped.insert(after_skipped.find("ltm pool"), "loose words\n");
  LineSink again(after_skipped);
  ASSERT_TRUE(parse_config_into(after_skipped, again).ok());
  ASSERT_EQ(again.events.size(), expected.size());
  EXPECT_EQ(again.events[6], "on_skipped loose_line (no kind) line 22 error_at -");
}

// A sink that throws ends the parse; the exception passes on and a later parse on this
// thread works as before.
TEST(ConfigStream, ExceptionFromTheSinkPassesOn) {
  ThrowingAtAPool throwing;
  std::string text = generated_listing(3, false);
  EXPECT_THROW((void)parse_config_into(text, throwing), std::runtime_error);
  std::vector<Event> events = expect_agreement(text);
  EXPECT_EQ(of_kind(events, ObjectKind::pool).size(), 3u);
}


// ---- Pieces parsed at the same time ---------------------------------------------------

// The first event index where the events before it count `counts`.
std::size_t index_at(const std::vector<Event>& events, const ConfigCounts& counts) {
  ConfigCounts seen;
  for (std::size_t i = 0;; ++i) {
    if (seen == counts) return i;
    if (i == events.size()) {
      ADD_FAILURE() << "a stretch counts more objects than its sink was handed";
      return i;
    }
    count(seen, events[i]);
  }
}

// The events of a parse in pieces cut at `cuts`, stretch by stretch.
std::vector<Event> events_in_pieces(std::string_view text, const std::vector<std::size_t>& cuts) {
  std::vector<RecordingSink> sinks(cuts.size() + 1);
  std::vector<ConfigSink*> pointers;
  for (RecordingSink& s : sinks) pointers.push_back(&s);
  std::vector<Event> out;
  for (const ConfigStretch& stretch : parse_config_in_pieces(text, cuts, pointers)) {
    const std::vector<Event>& events = sinks[stretch.sink].events;
    std::size_t from = index_at(events, stretch.from), to = index_at(events, stretch.to);
    out.insert(out.end(), events.begin() + from, events.begin() + to);
  }
  return out;
}

// Cut sets for a text: at every object line (as config_cuts would cut, but closer); at
// every line start, a few apart; and at arbitrary bytes, inside words and objects.
std::vector<std::vector<std::size_t>> cut_sets(std::string_view text) {
  std::vector<std::vector<std::size_t>> sets;
  std::vector<std::size_t> objects{0}, lines{0}, bytes{0};
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (text[i - 1] != '\n') continue;
    std::string_view rest = text.substr(i);
    if (rest.starts_with("ltm ") || rest.starts_with("auth ")) objects.push_back(i);
    if (i % 3 == 0) lines.push_back(i);
  }
  for (std::size_t i = 37; i < text.size(); i += 37 + i % 11) bytes.push_back(i);
  sets.push_back(objects);
  sets.push_back(lines);
  sets.push_back(bytes);
  if (!text.empty()) sets.push_back({0, text.size()});  // a last piece that is empty
  return sets;
}

void expect_pieces_agree(std::string_view text) {
  RecordingSink whole;
  ASSERT_TRUE(parse_config_into(text, whole).ok());
  for (const std::vector<std::size_t>& cuts : cut_sets(text)) {
    SCOPED_TRACE(testing::Message() << cuts.size() << " cuts");
    EXPECT_EQ(events_in_pieces(text, cuts), whole.events);
  }
}

TEST(ConfigPieces, AgreeWithTheWholeParse) {
  for (const char* name : {"dns-dos.conf", "mcp-proxy.conf", "proxy-map-rules.conf", "lab-full.conf"}) {
    SCOPED_TRACE(name);
    expect_pieces_agree(read_listing(name));
  }
  for (bool with_common : {false, true}) {
    SCOPED_TRACE(with_common ? "generated with Common" : "generated without Common");
    expect_pieces_agree(generated_listing(40, with_common));
  }
  // Texts whose objects run into one another: unclosed braces, an object split by a cut
  // far from where its item began, a SNAT pool that runs to the end.
  const char* cases[] = {
      "",
      "  \n",
      "ltm pool p {\n members {\n a:80 {\n }\n",
      "ltm virtual v {\n mask m\nltm pool p {\n}\nltm pool q {\n}\nauth partition Common {\n}\n",
      "ltm snatpool s {\n members {\n a\n }\nltm pool p {\n}\nltm snatpool t {\n members {\n b\n",
      "{ { {\nltm pool p {\n}\n} }\nltm pool q {\n}\n",
      // A line of a skipped block that begins an object which does not parse: a piece cut there
      // skips it, the whole parse does not.
      "security {\nltm virtual hidden x {\n}\nltm pool p {\n}\nsecurity {\nltm pool hidden x {\n}\n",
      "\xEF\xBB\xBFltm pool p {\n members {\n a:80 {\n }\n }\n}\nltm pool q {\n}\n",
      // Lines that belong to no object, inside and after blocks of other kinds and after an
      // object skipped: told where the whole parse tells them, whatever the cuts.
      "ltm snatpool s {\n}}}\n members {\n a\n }\n}\nrandom words\nltm pool p {\n}\n}\nx\n",
      "net vlan v {\n tag 4\n}\n}\nrule r {\n when X {\n  } else {\n }\n}\nwords\nltm virtual bad {\n}\n}\nw\n",
      "ltm pool p {\n}\nw\n",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    expect_pieces_agree(text);
  }
}

// A listing the fuzz target found (NUL characters within a member's line, a block of another kind
// that does not close before the pool): its pieces, cut at every third line, tell what the whole
// parse tells.
TEST(ConfigPieces, AgreeOnAnOpenBlockBeforeAnObjectCutAtLines) {
  static constexpr char kText[] = "ltm virt\xD2" "al dns {\n    destination 10.1.10.53:domain\n    ip-protocol udp\n    mask 255.255.255.255\n    pool dns-backends\n    profiles {\n        udp { }\n    }\n    serverssl-use-sni disabled\n    source 0.0.0.0/0\n    source-address-translation {\n        pool server-side-snat\n        type snat\n    }\n    translate-address enabled\n    translate-port enabled\n    vlans \x7F" "\n  c      lient-side\n   PPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPP }\n    vlans-enabled\n}\nltm pool dns-backends {\n    description \"dns service backends\"\n    members {\n        dns-backend:53 {\n            address 10.1.20.53\n            session monitor-enabled\n            state \x00" "\x00" "\x00" "\x00" "\x00" "\x00" "\x00" "\x0B" "   }\n    }\n    monitor gateway_icmp\n}\nltm node dns-backend {\n    aessddr 10.1.20.51\n}\n";
  expect_pieces_agree(std::string_view(kText, sizeof kText - 1));
}

// A piece's item starts give back each start, its index and the objects handed before it,
// whatever the distances (a byte's, two bytes', or one far enough for a list of its own) and
// however many objects an item handed; an offset where no item starts is found nowhere.
TEST(ConfigPieces, ItemStartsFindEachStartAndTheObjectsHandedBeforeIt) {
  constexpr std::size_t kDistances[] = {1, 40, 63, 64, 200, 8127, 8128, 70000};
  constexpr std::size_t kHanded[] = {0, 1, 0, 2, 3, 0, 7, 1, 1000};
  items::ItemStarts starts;
  std::vector<std::pair<std::size_t, std::size_t>> pushed;  // each start, and the objects before it
  std::size_t start = 7, handed = 0;
  for (std::size_t k = 0; k < 1000; ++k) {
    starts.push_back(start, handed);
    pushed.emplace_back(start, handed);
    start += kDistances[k * 7 % 8];
    handed += kHanded[k % 9];
  }
  ASSERT_EQ(starts.size(), pushed.size());
  std::set<std::size_t> all;
  for (const auto& p : pushed) all.insert(p.first);
  for (std::size_t k = 0; k < pushed.size(); ++k) {
    const std::optional<items::ItemStarts::Item> item = starts.find(pushed[k].first);
    ASSERT_TRUE(item) << k;
    EXPECT_EQ(item->index, k);
    EXPECT_EQ(item->start, pushed[k].first);
    EXPECT_EQ(item->handed_before, pushed[k].second) << k;
    for (std::size_t near : {pushed[k].first - 1, pushed[k].first + 1}) {
      EXPECT_EQ(starts.find(near).has_value(), all.contains(near)) << near;
    }
  }
  EXPECT_FALSE(starts.find(0));
  EXPECT_FALSE(starts.find(start));
}

// Every piece meets blocks longer than the plain scan reads, with quoted texts that hold braces:
// the pieces' threads count the one brace-depth index together, and every block pairs its braces
// as in the whole parse, whichever thread counted which node.
TEST(ConfigPieces, AgreeWhereTheirThreadsCountTheIndexTogether) {
  std::string text;
  std::size_t virtual_servers = 0;
  for (; text.size() < 600 * 1024; ++virtual_servers) {
    const std::string n = std::to_string(virtual_servers);
    text += "ltm virtual /Common/v" + n + " { destination /Common/10.0.0.1:80 unknown-block { ";
    for (int k = 0; k < 40; ++k) {
      text += 'k';
      text += std::to_string(k) + " \"a } " + std::string(virtual_servers % 50, 'x') + " {\" ";
    }
    text += "} pool /Common/p" + n + " }\nltm pool /Common/p" + n + " {\n    members {\n        /Common/10.0.0.1:80 { }\n    }\n}\n";
  }
  std::vector<std::size_t> cuts{0};
  for (std::size_t k = 1; k < 8; ++k) cuts.push_back(text.find("\nltm virtual", text.size() * k / 8) + 1);
  RecordingSink whole;
  ASSERT_TRUE(parse_config_into(text, whole).ok());
  const std::vector<Event> found = of_kind(whole.events, ObjectKind::virtual_server);
  ASSERT_EQ(found.size(), virtual_servers);
  for (std::size_t n = 0; n < virtual_servers; ++n) {
    EXPECT_NE(found[n].summary.find("|/Common/p" + std::to_string(n) + "|"), std::string::npos) << found[n].summary;
  }
  for (int round = 0; round < 10; ++round) EXPECT_EQ(events_in_pieces(text, cuts), whole.events);
}

// A piece cut at a line of a skipped block that begins an object which does not parse is handed
// that object as skipped; the stitched sequence, as the whole parse, holds no such item (only the
// block, which does not close before the pool, told as unclosed).
TEST(ConfigPieces, HoldOnlyTheSkippedObjectsOfTheWholeParse) {
  const std::string text = "security {\nltm virtual hidden x {\n}\nltm pool p {\n}\n";
  const std::vector<std::size_t> cuts{0, text.find("ltm virtual")};
  std::vector<RecordingSink> sinks(cuts.size() + 1);
  std::vector<ConfigSink*> pointers;
  for (RecordingSink& s : sinks) pointers.push_back(&s);
  (void)parse_config_in_pieces(text, cuts, pointers);
  EXPECT_EQ(skipped_as(sinks[1].events, 'x').size(), 1u);
  const std::vector<Event> stitched = events_in_pieces(text, cuts);
  EXPECT_EQ(skipped_as(stitched, 'x').size(), 0u);
  EXPECT_EQ(skipped_as(stitched, 'u').size(), 1u);
  EXPECT_EQ(stitched, expect_agreement(text));
}

TEST(ConfigPieces, CutsAtObjectLinesOfLargeTexts) {
  std::string text = generated_listing(4000, false);
  ASSERT_GT(text.size(), 4 * kMinPiece);
  std::vector<std::size_t> cuts = config_cuts(text, 4);
  ASSERT_EQ(cuts.size(), 4u);
  EXPECT_EQ(cuts[0], 0u);
  for (std::size_t k = 1; k < cuts.size(); ++k) {
    EXPECT_GT(cuts[k], cuts[k - 1]);
    EXPECT_EQ(text[cuts[k] - 1], '\n');
    std::string_view line = std::string_view(text).substr(cuts[k]);
    EXPECT_TRUE(line.starts_with("ltm ") || line.starts_with("auth ")) << line.substr(0, 20);
  }
  EXPECT_EQ(events_in_pieces(text, cuts), [&] {
    RecordingSink whole;
    EXPECT_TRUE(parse_config_into(text, whole).ok());
    return whole.events;
  }());
  // Small texts, or one piece asked for: one cut.
  EXPECT_EQ(config_cuts(text, 1), std::vector<std::size_t>{0});
  EXPECT_EQ(config_cuts(std::string_view(text).substr(0, kMinPiece), 8), std::vector<std::size_t>{0});
}

// Where each object's quote would pair with the next object's (one quote a line), the next object's
// line ends each quoted text unclosed: every object line is an item start of the whole parse, so
// the pieces cut at any of them meet it there (no stretch is read again on the calling thread).
TEST(ConfigPieces, MeetTheWholeParseWhereQuotesWouldPairFromLineToLine) {
  std::string text = generated_listing(1200, true);
  const std::size_t plain = text.size();
  for (std::size_t n = 0; text.size() < 5 * plain + 12345; ++n) {
    text += "ltm pool /Common/q" + std::to_string(n) + " { description \"x }\n";
  }
  text += generated_listing(1200, false);
  const std::vector<Event> whole = expect_agreement(text);
  for (std::size_t pieces = 3; pieces <= 8; ++pieces) {
    SCOPED_TRACE(testing::Message() << pieces << " pieces");
    const std::vector<std::size_t> cuts = config_cuts(text, pieces);
    std::vector<RecordingSink> sinks(cuts.size() + 1);
    std::vector<ConfigSink*> pointers;
    for (RecordingSink& s : sinks) pointers.push_back(&s);
    for (const ConfigStretch& stretch : parse_config_in_pieces(text, cuts, pointers)) {
      EXPECT_NE(stretch.sink, cuts.size()) << "read again from " << stretch.begin;
    }
    EXPECT_EQ(events_in_pieces(text, cuts), whole);
  }
}

// The kinds and fields of events, without their places: those of two texts compared.
std::vector<std::pair<std::string, std::string>> contents(const std::vector<Event>& events) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const Event& e : events) out.emplace_back(what_of(e), e.summary);
  return out;
}

// A large text read in pieces skips one leading byte-order mark as the whole parse does: the
// object right after the mark is read, and the objects are those of the text without it.
TEST(ConfigPieces, SkipOneLeadingByteOrderMark) {
  std::string text = generated_listing(2500, false);
  text.erase(0, text.find("auth partition T0 "));  // an object right at the start
  ASSERT_GT(text.size(), 2 * kMinPiece);
  const std::string marked = "\xEF\xBB\xBF" + text;
  std::vector<std::size_t> cuts = config_cuts(marked, 4);
  ASSERT_GT(cuts.size(), 1u);
  RecordingSink plain, whole;
  ASSERT_TRUE(parse_config_into(text, plain).ok());
  ASSERT_TRUE(parse_config_into(marked, whole).ok());
  ASSERT_FALSE(plain.events.empty());
  EXPECT_EQ(plain.events.front().summary, "T0|\"Tenant 0\"|0");
  EXPECT_EQ(contents(whole.events), contents(plain.events));
  EXPECT_EQ(events_in_pieces(marked, cuts), whole.events);
}

TEST(ConfigPieces, RefusesCutsThatDoNotRise) {
  RecordingSink a, b, c;
  std::vector<ConfigSink*> sinks{&a, &b, &c};
  std::string text = "ltm pool p {\n}\n";
  for (std::vector<std::size_t> cuts : {std::vector<std::size_t>{0, 0}, {1, 2}, {0, 99}}) {
    EXPECT_THROW(parse_config_in_pieces(text, cuts, sinks), std::invalid_argument);
  }
  EXPECT_THROW(parse_config_in_pieces(text, std::vector<std::size_t>{0}, sinks), std::invalid_argument);
}

// A sink's exception passes on once every piece has stopped.
TEST(ConfigPieces, SinkExceptionsPassOn) {
  std::string text = generated_listing(20, false);
  std::vector<ThrowingAtAPool> sinks(4);
  std::vector<ConfigSink*> pointers;
  for (ThrowingAtAPool& s : sinks) pointers.push_back(&s);
  std::vector<std::size_t> cuts{0, text.size() / 3, text.size() / 2};
  EXPECT_THROW(parse_config_in_pieces(text, cuts, pointers), std::runtime_error);
}

// The kinds of objects parse_config_into handed, counted.
ConfigCounts counts_of(const std::vector<Event>& events) {
  ConfigCounts counts;
  for (const Event& e : events) count(counts, e);
  return counts;
}

// The estimate counts the lines that begin an object's keyword and a space, anywhere in the text
// (the first line and the last sixteen characters included), and one partition for "Common".
TEST(ConfigCountsEstimate, CountsObjectLines) {
  const std::string tail_padding(40, '#');
  struct Case {
    std::string text;
    ConfigCounts expected;
  };
  const Case cases[] = {
      {"", {{1, 0, 0, 0}}},
      {"ltm pool p { }", {{1, 0, 1, 0}}},
      {"\xEF\xBB\xBFltm pool p { }\n", {{1, 0, 1, 0}}},
      {"auth partition a { }\nltm virtual v {\n}\nltm snatpool s { members { 10.0.0.1 } }\n", {{2, 1, 0, 1}}},
      // Neither keyword and a blank, nor at the start of a line: not counted.
      {"ltm virtual-thing x { }\nltm poolp { }\n  ltm pool q { }\nx ltm pool r { }\n", {{1, 0, 0, 0}}},
      // The keyword's words and the name apart by any run of blanks.
      {"ltm pool\tp { }\nltm\tvirtual v { }\nltm  snatpool s { }\nauth \t partition a { }\n", {{2, 1, 1, 1}}},
      // A line inside a skipped block that begins a keyword is counted though no object starts there.
      {"sys x {\nltm pool p\n}\n", {{1, 0, 1, 0}}},
      {tail_padding + "\nltm pool p {}", {{1, 0, 1, 0}}},
      {tail_padding + "\nltm virtual v {}\nltm pool p {}\nauth partition a {}\n" + tail_padding, {{2, 1, 1, 0}}},
      // Lines whose first character is only like "l" or "a" in some bits.
      {tail_padding + "\nmtm pool p {}\n`uth partition a {}\ndltm virtual v {}\nitm snatpool s {}\n" + tail_padding,
       {{1, 0, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(config_counts_estimate(c.text), c.expected);
  }
}

// On listings whose objects start at line starts, the estimate is at least what the parse hands.
TEST(ConfigCountsEstimate, AtLeastTheObjectsOfListings) {
  for (const std::string& text : {generated_listing(40, true), generated_listing(40, false), read_listing("lab-full.conf")}) {
    RecordingSink sink;
    ASSERT_TRUE(parse_config_into(text, sink).ok());
    const ConfigCounts handed = counts_of(sink.events), estimate = config_counts_estimate(text);
    for (ObjectKind kind : test::kKinds) EXPECT_GE(estimate[kind], handed[kind]) << object_keyword(kind);
    EXPECT_GT(handed[ObjectKind::virtual_server] + handed[ObjectKind::pool], 0u);
  }
}

}  // namespace
}  // namespace brelmark
