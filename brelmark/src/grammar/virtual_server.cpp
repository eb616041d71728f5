// The "ltm virtual" grammar.
#include "body.hpp"
#include "entry_points.hpp"
#include "brelmark/grammar.hpp"

namespace brelmark {
namespace {

using namespace lex;
using body::flag;
using VirtualServerReading = body::Reading<ParsedVirtualServer>;
using body::text_line;
using body::word_list;

constexpr auto kProfileProperties = body::property_table<ParsedProfile>({
    {"context", text_line<&ParsedProfile::context>},
});

constexpr Input kContext = "context";

// name [ws] "{" [ws] items [ws] "}" [ws], into `profile`: the rest, or nothing. A profile
// knows its "context"; what else its body holds is skipped. A name without a body is a profile
// without context.
std::optional<Input> profile_entry(Input in, ParsedProfile& profile, VirtualServerReading& v) {
  auto head = block_head(in);
  if (!head) {
    auto name = lone_name(in);
    if (!name) return std::nullopt;
    profile = {name->value, std::nullopt};
    return name->rest;
  }
  profile = {head->word, std::nullopt};
  Input contexts = opt_ws(head->body);
  if (contexts.starts_with('}')) return opt_ws(drop(contexts, 1));  // the usual "{ }"
  if (!words_follow(head->body)) {
    // "context" lines, read here; any other body goes the general way.
    for (;;) {
      Input key = opt_ws(contexts);
      if (!has_prefix(key, kContext)) break;
      auto context = line_value(v.cx, drop(key, kContext.size()));
      if (!context) break;
      profile.context = context->value;
      contexts = context->rest;
    }
    Input close = opt_ws(contexts);
    if (close.starts_with('}')) return opt_ws(drop(close, 1));
  }
  body::Reading<ParsedProfile> reading(v.cx);
  reading.record.name = head->word;
  auto items = body::closed_items(head->body, kProfileProperties, reading);
  if (!items) return std::nullopt;
  profile = reading.record;
  v.dropped.insert(v.dropped.end(), reading.dropped.begin(), reading.dropped.end());
  return items.rest();
}

// [ws] "{" [ws] profile entries [ws] "}" [ws] after the keyword.
std::optional<Input> read_profiles(const body::Key& key, VirtualServerReading& v) {
  std::vector<ParsedProfile> profiles = spare_list<ParsedProfile>(v.cx);
  ParsedProfile profile;
  const std::size_t dropped = v.dropped.size();
  auto rest = body::braced_entries(v.cx, key.after(), [&](Input at) {
    auto next = profile_entry(at, profile, v);
    if (next) {
      if (profiles.empty()) profiles.reserve(4);  // the usual few, in one allocation
      profiles.push_back(profile);
    }
    return next;
  });
  if (!rest) {
    v.dropped.resize(dropped);
    rest = body::none_list(key);
    if (!rest) return std::nullopt;
    profiles.clear();
  }
  give_back_list(v.cx, std::exchange(v.record.profiles, std::move(profiles)));
  return rest;
}

constexpr Input kSourceTranslation = "source-address-translation";

// The last "type" and "pool" of a block win; the block gives both settings anew.
void set_source_translation(ParsedSourceTranslation& snat, Input key, Input value) {
  if (key == "type") snat.type = value;
  else if (key == "pool") snat.pool = value;
}

// The policies at `at` (after the "{", its white space and comment lines).
void collect_policies(ParseContext& cx, Input at, std::size_t, ParsedVirtualServer& v) {
  v.policies.clear();
  auto read_entry = [&cx](Input in) { return named_entry(cx, in); };
  (void)separated_list(at, read_entry, entry_gap, [&](NamedBlock block) {
    v.policies.push_back({block.word, std::move(block.lines)});
  });
}

// [ws] "policies" [ws] "{" [ws] named entries separated by white space [ws] "}": named blocks,
// and names alone, each a policy with no lines; comment lines among them are white space.
std::optional<Input> read_policies(const body::Key& key, VirtualServerReading& v) {
  auto open = literal(opt_ws_to_brace(key.after()), "{");
  if (!open) {
    auto none = body::none_list(key);
    if (none) {
      v.record.policies.clear();
      std::erase_if(v.later, [](const VirtualServerReading::Later& l) { return l.collect == collect_policies; });
    }
    return none;
  }
  Input first = gap(open.rest());
  auto close = literal(gap(named_entry_list_end(v.cx, first)), "}");
  if (!close) return std::nullopt;
  v.defer(collect_policies, first);
  return close.rest();
}

// The words of a body read as words that stand alone: the state and VLAN flags, and the type words.
constexpr Input kStandaloneWords[]{"enabled",    "disabled", "vlans-enabled", "vlans-disabled", "ip-forward",
                                   "l2-forward", "reject",   "stateless",     "dhcp-relay",     "internal"};

constexpr auto kProperties = body::property_table<ParsedVirtualServer>({
    {"profiles", read_profiles},
    {kSourceTranslation,
     body::settings_block<&ParsedVirtualServer::source_address_translation, &kSourceTranslation, set_source_translation>},
    {"security-log-profiles", word_list<&ParsedVirtualServer::security_log_profiles>},
    {"fw-enforced-policy", text_line<&ParsedVirtualServer::fw_enforced_policy>},
    {"policies", read_policies},
    {"partition", text_line<&ParsedVirtualServer::partition>},
    {"vlans", word_list<&ParsedVirtualServer::vlans>},
    {"vlans-enabled", flag<&ParsedVirtualServer::vlans_enabled>},
    {"translate-address", text_line<&ParsedVirtualServer::translate_address>},
    {"translate-port", text_line<&ParsedVirtualServer::translate_port>},
    {"destination", text_line<&ParsedVirtualServer::destination>},
    {"mask", text_line<&ParsedVirtualServer::mask>},
    {"description", text_line<&ParsedVirtualServer::description>},
    {"creation-time", text_line<&ParsedVirtualServer::creation_time>},
    {"last-modified-time", text_line<&ParsedVirtualServer::last_modified_time>},
    {"ip-protocol", text_line<&ParsedVirtualServer::ip_protocol>},
    {"pool", text_line<&ParsedVirtualServer::pool>},
    {"source", text_line<&ParsedVirtualServer::source>},
    {"rules", word_list<&ParsedVirtualServer::rules>},
    {"disabled", flag<&ParsedVirtualServer::disabled>},
}, {.at_least_one = true, .braced_lists = true, .standalone = kStandaloneWords});

}  // namespace

ParseResult<ParsedVirtualServer> parse_virtual_server(std::string_view text) {
  return parse_object<ParsedVirtualServer>(text);
}

ParseResult<ParsedVirtualServer> parse_virtual_server_with(ParseContext& cx, std::string_view text) {
  return parse_object_with<ParsedVirtualServer, HeaderRule{}, kProperties>(cx, text);
}

}  // namespace brelmark
