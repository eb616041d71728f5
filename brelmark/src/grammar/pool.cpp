// The "ltm pool" grammar and its members.
#include "body.hpp"
#include "entry_points.hpp"
#include "brelmark/grammar.hpp"

namespace brelmark {
namespace {

using namespace lex;
using body::number_line;
using body::text_line;
using MemberReading = body::Reading<ParsedPoolMember>;
using PoolReading = body::Reading<ParsedPool>;

constexpr Input kFqdn = "fqdn";

// The last "autopopulate" and "name" of a block win; each block gives both settings anew.
void set_fqdn(ParsedMemberFqdn& fqdn, Input key, Input value) {
  if (key == "autopopulate") fqdn.autopopulate = value;
  else if (key == "name") fqdn.name = value;
}

constexpr auto read_fqdn = body::settings_block<&ParsedPoolMember::fqdn, &kFqdn, set_fqdn>;

constexpr auto kMemberProperties = body::property_table<ParsedPoolMember>({
    {kFqdn, read_fqdn},
    {"address", text_line<&ParsedPoolMember::address>},
    {"priority-group", number_line<&ParsedPoolMember::priority_group>},
    {"session", text_line<&ParsedPoolMember::session>},
    {"state", text_line<&ParsedPoolMember::state>},
    {"monitor", body::monitor_line<&ParsedPoolMember::monitor>},
    {"ratio", number_line<&ParsedPoolMember::ratio>},
});

// [ws] name [ws] "{" items+ [ws] "}" [ws], into `m`, a fresh reading: the rest, or
// nothing. The member's lists stay uncollected, for the pool to collect once it has parsed. A
// name without a body is a member with its defaults.
std::optional<Input> pool_member(Input in, MemberReading& m) {
  auto head = block_head(in);
  if (!head) {
    auto name = lone_name(opt_ws(in));
    if (!name) return std::nullopt;
    m.record.name = ObjectPath(name->value);
    return name->rest;
  }
  m.record.name = ObjectPath(head->word);
  auto items = body::closed_items(head->body, kMemberProperties, m);
  if (!items) return std::nullopt;
  return items.rest();
}

// A list of member `index` of the pool, deferred by the member's reading.
void collect_member_list(ParseContext& cx, Input at, std::size_t index, ParsedPool& p) {
  body::collect_settings<&ParsedPoolMember::fqdn, &kFqdn, set_fqdn>(cx, at, 0, p.members[index]);
}

std::optional<Input> read_members(const body::Key& key, PoolReading& p) {
  std::vector<ParsedPoolMember> members = spare_list<ParsedPoolMember>(p.cx);
  std::vector<PoolReading::Later> later;
  DroppedProperties dropped;
  MemberReading m(p.cx);
  auto rest = body::braced_entries(p.cx, key.after(), [&](Input at) {
    m.record = ParsedPoolMember{};
    m.later.clear();
    m.dropped.clear();
    auto next = pool_member(at, m);
    if (next) {
      if (!m.dropped.empty()) [[unlikely]] dropped.insert(dropped.end(), m.dropped.begin(), m.dropped.end());
      for (const MemberReading::Later& l : m.later) later.push_back({collect_member_list, l.at, members.size()});
      members.push_back(std::move(m.record));
    }
    return next;
  });
  if (!rest) {
    rest = body::none_list(key);
    if (!rest) return std::nullopt;
    members.clear();
    later.clear();
    dropped.clear();
  }
  // These members replace the earlier ones, and with them what was deferred for those.
  give_back_list(p.cx, std::exchange(p.record.members, std::move(members)));
  std::erase_if(p.later, [](const PoolReading::Later& l) { return l.collect == collect_member_list; });
  p.later.insert(p.later.end(), later.begin(), later.end());
  if (!dropped.empty()) [[unlikely]] p.dropped.insert(p.dropped.end(), dropped.begin(), dropped.end());
  return rest;
}

constexpr auto kPoolProperties = body::property_table<ParsedPool>({
    {"members", read_members},
    {"load-balancing-mode", text_line<&ParsedPool::load_balancing_mode>},
    {"description", text_line<&ParsedPool::description>},
    {"min-active-members", number_line<&ParsedPool::min_active_members>},
    {"partition", text_line<&ParsedPool::partition>},
    {"monitor", body::monitor_line<&ParsedPool::monitor>},
});

}  // namespace

ParseResult<ParsedPool> parse_pool(std::string_view text) { return parse_object<ParsedPool>(text); }

ParseResult<ParsedPool> parse_pool_with(ParseContext& cx, std::string_view text) {
  // The name may touch the keyword ("ltm poolp {").
  return parse_object_with<ParsedPool, HeaderRule{.gap_required = false}, kPoolProperties>(cx, text);
}

}  // namespace brelmark
