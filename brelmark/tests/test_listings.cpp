// Real configuration listings (tests/data, see SOURCES.md there): object counts and a
// few objects checked field by field.
#include <gtest/gtest.h>

#include <map>
#include <tuple>
#include <type_traits>

#include "brelmark/grammar.hpp"
#include "grammar_test_util.hpp"

namespace brelmark {
namespace {

using test::opt;
using test::read_listing;
using test::strings;
using Strings = std::vector<std::string>;

// Kept alive for the whole test program: the records view these texts.
const std::string& listing(const std::string& name) {
  // Records hold string_views into these texts, so each text must outlive every ParsedConfig;
  // std::map keeps references to its values valid across later inserts, so a reference returned
  // earlier stays good after another listing is added.
  static std::map<std::string, std::string> cache;
  auto it = cache.find(name);
  // Each listing is read from disk only on the first request for its name; later calls return the
  // cached text.
  if (it == cache.end()) it = cache.emplace(name, read_listing(name)).first;
  return it->second;
}

// A parse failure is reported without stopping the test, and an empty config is returned so the
// callers' ASSERTs on sizes end the test cleanly.
ParsedConfig parse_listing(const std::string& name) {
  auto r = parse_config(listing(name));
  EXPECT_TRUE(r.ok()) << r.error().to_string();
  if (!r) return {};
  // A non-empty rest means the grammar stopped before the end of the listing, so some objects in
  // the file were never read.
  EXPECT_EQ(r.rest(), "");
  return std::move(r).value();
}

// How many objects of each kind a configuration holds.
ConfigCounts counts_of(const ParsedConfig& config) {
  ConfigCounts counts;
  // std::apply spreads the tuple of lists into a pack, and the fold writes each list's size under
  // its kind. decay_t strips the const& so value_type names the parsed type, e.g. lab-full.conf
  // gives {1, 1, 1, 1}.
  std::apply([&](const auto&... lists) {
    ((counts[object_kind<typename std::decay_t<decltype(lists)>::value_type>] = lists.size()), ...);
  }, config.lists);
  return counts;
}

// Each file is checked for its counts and for a final partition named "Common", whatever else it
// holds.
TEST(Listings, ObjectCounts) {
  struct Case {
    const char* file;
    ConfigCounts counts;  // partitions, virtual servers, pools, SNAT pools
  };
  // No listing has an "auth partition" object: each gets the appended "Common" only.
  const Case cases[] = {
      {"dns-dos.conf", {{1, 1, 1, 0}}},
      {"mcp-proxy.conf", {{1, 1, 1, 0}}},
      {"proxy-map-rules.conf", {{1, 4, 0, 0}}},
      {"lab-full.conf", {{1, 1, 1, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    ParsedConfig config = parse_listing(c.file);
    EXPECT_EQ(counts_of(config), c.counts);
    // This must be a fatal check because back() on an empty vector is undefined.
    ASSERT_FALSE(config.of<ParsedPartition>().empty());
    EXPECT_EQ(config.of<ParsedPartition>().back().name, "Common");
  }
}

TEST(Listings, DnsVirtualServerAndPool) {
  ParsedConfig config = parse_listing("dns-dos.conf");
  ASSERT_EQ(config.of<ParsedVirtualServer>().size(), 1u);
  const ParsedVirtualServer& v = config.of<ParsedVirtualServer>()[0];
  EXPECT_EQ(v.name.text(), "dns");
  EXPECT_EQ(v.destination.text(), "10.1.10.53:domain");
  EXPECT_EQ(v.ip_protocol, "udp");
  EXPECT_EQ(v.mask, "255.255.255.255");
  EXPECT_EQ(v.pool.text(), "dns-backends");
  ASSERT_EQ(v.profiles.size(), 1u);
  EXPECT_EQ(v.profiles[0].name, "udp");
  // A profile listed with no context leaves context unset.
  EXPECT_FALSE(v.profiles[0].context);
  EXPECT_EQ(v.source, "0.0.0.0/0");
  EXPECT_EQ(v.source_address_translation.type, "snat");
  EXPECT_EQ(v.source_address_translation.pool, "server-side-snat");
  EXPECT_EQ(v.translate_address, "enabled");
  EXPECT_EQ(v.translate_port, "enabled");
  EXPECT_EQ(strings(v.vlans), (Strings{"client-side"}));
  EXPECT_TRUE(v.vlans_enabled);
  EXPECT_FALSE(v.disabled);
  // This listing has no creation time, so the field stays unset, unlike mcp-proxy.conf below.
  EXPECT_FALSE(v.creation_time);

  ASSERT_EQ(config.of<ParsedPool>().size(), 1u);
  const ParsedPool& p = config.of<ParsedPool>()[0];
  EXPECT_EQ(p.name.text(), "dns-backends");
  // The description keeps its surrounding quotes exactly as the listing writes them.
  EXPECT_EQ(p.description, "\"dns service backends\"");
  EXPECT_EQ(p.monitor, "gateway_icmp");
  EXPECT_EQ(p.load_balancing_mode, "round-robin");
  ASSERT_EQ(p.members.size(), 1u);
  EXPECT_EQ(p.members[0].name.text(), "dns-backend:53");
  EXPECT_EQ(p.members[0].address, "10.1.20.53");
  EXPECT_EQ(p.members[0].session, "monitor-enabled");
  EXPECT_EQ(p.members[0].state, "up");
  EXPECT_EQ(p.members[0].monitor, "default");
}

TEST(Listings, McpVirtualServerAndPool) {
  ParsedConfig config = parse_listing("mcp-proxy.conf");
  ASSERT_EQ(config.of<ParsedVirtualServer>().size(), 1u);
  const ParsedVirtualServer& v = config.of<ParsedVirtualServer>()[0];
  EXPECT_EQ(v.name.text(), "mcp_virtual");
  EXPECT_EQ(opt(v.creation_time), "2025-07-17:08:41:44");
  EXPECT_EQ(opt(v.last_modified_time), "2025-07-18:09:19:19");
  EXPECT_EQ(v.destination.text(), "10.0.2.50:http");
  std::vector<std::string> profiles;
  for (const auto& pr : v.profiles) profiles.emplace_back(pr.name);
  EXPECT_EQ(profiles, (Strings{"mcp_http", "mcp_oneconnect", "mcp_tcp", "mcp_websocket"}));
  EXPECT_EQ(strings(v.rules), (Strings{"mcp_proxy"}));
  EXPECT_EQ(v.source_address_translation.type, "automap");
  // An automap translation names no pool, so pool is the empty string.
  EXPECT_EQ(v.source_address_translation.pool, "");
  EXPECT_TRUE(v.vlans.empty());
  // With no vlans line, the list is empty and vlans_enabled stays false.
  EXPECT_FALSE(v.vlans_enabled);

  ASSERT_EQ(config.of<ParsedPool>().size(), 1u);
  const ParsedPool& p = config.of<ParsedPool>()[0];
  EXPECT_EQ(p.monitor, "http");
  ASSERT_EQ(p.members.size(), 2u);
  // Members keep the listing's order, so index 1 is the second member written.
  EXPECT_EQ(p.members[1].name.text(), "10.0.3.202:webcache");
  EXPECT_EQ(p.members[1].address, "10.0.3.202");
  EXPECT_EQ(p.members[1].state, "down");
}

TEST(Listings, ProxyMapVirtualServersWrittenOnOneLine) {
  ParsedConfig config = parse_listing("proxy-map-rules.conf");
  // The four virtual servers are each written on one line, and they come back in listing order.
  ASSERT_EQ(config.of<ParsedVirtualServer>().size(), 4u);
  std::vector<std::string> names;
  for (const auto& v : config.of<ParsedVirtualServer>()) names.emplace_back(v.name.text());
  EXPECT_EQ(names, (Strings{"mainListener", "monitor_response", "web_api", "webproxyForwarder"}));

  const ParsedVirtualServer& main = config.of<ParsedVirtualServer>()[0];
  // The destination text is kept as written; the grammar does not check that its address part is
  // an address.
  EXPECT_EQ(main.destination.text(), "__VS_ADDR__:0");
  ASSERT_EQ(main.profiles.size(), 1u);
  EXPECT_EQ(main.profiles[0].name, "BBRprof");
  // Rules stay in listing order, not sorted: "proxy_v2_handler" comes before "bastionIRule-retry".
  EXPECT_EQ(strings(main.rules), (Strings{"proxy_v2_handler", "bastionIRule-retry"}));
  EXPECT_EQ(main.source_address_translation.type, "automap");
  EXPECT_EQ(strings(main.vlans), (Strings{"external"}));
  EXPECT_TRUE(main.vlans_enabled);

  const ParsedVirtualServer& web = config.of<ParsedVirtualServer>()[2];
  ASSERT_EQ(web.profiles.size(), 2u);
  EXPECT_EQ(web.profiles[1].name, "http_proxy-retry");

  const ParsedVirtualServer& fwd = config.of<ParsedVirtualServer>()[3];
  EXPECT_EQ(fwd.mask, "any");
  EXPECT_EQ(fwd.translate_address, "disabled");
  EXPECT_EQ(strings(fwd.vlans), (Strings{"proxy_tunnel"}));
}

TEST(Listings, LabPoolSnatPoolAndVirtualServer) {
  ParsedConfig config = parse_listing("lab-full.conf");
  ASSERT_EQ(config.of<ParsedPool>().size(), 1u);
  const ParsedPool& p = config.of<ParsedPool>()[0];
  // Names keep their "/Common/" prefix; the grammar does not split it off.
  EXPECT_EQ(p.name.text(), "/Common/Adobe-test-pool");
  // The monitor value runs to the end of its line, so a trailing blank in the listing stays in the
  // value.
  EXPECT_EQ(p.monitor, "/Common/tcp ");  // the listing's trailing blank stays
  ASSERT_EQ(p.members.size(), 1u);
  EXPECT_EQ(p.members[0].name.text(), "/Common/10.90.63.18:80");
  EXPECT_EQ(p.members[0].address, "10.90.63.18");
  // A member block without a session line leaves session empty.
  EXPECT_EQ(p.members[0].session, "");

  ASSERT_EQ(config.of<ParsedSnatPool>().size(), 1u);
  EXPECT_EQ(config.of<ParsedSnatPool>()[0].name.text(), "/Common/snatdemo");
  EXPECT_EQ(strings(config.of<ParsedSnatPool>()[0].members), (Strings{"/Common/1.1.1.1"}));
  // The "/Common/" in the name does not fill partition; only a partition property would.
  EXPECT_EQ(config.of<ParsedSnatPool>()[0].partition, "");

  ASSERT_EQ(config.of<ParsedVirtualServer>().size(), 1u);
  const ParsedVirtualServer& v = config.of<ParsedVirtualServer>()[0];
  EXPECT_EQ(v.name.text(), "/Common/Adobe-test-VS");
  EXPECT_EQ(v.destination.text(), "/Common/1.1.1.1:80");
  EXPECT_EQ(v.pool.text(), "/Common/Adobe-test-pool");
  EXPECT_EQ(v.source_address_translation.pool, "/Common/snatdemo");
  EXPECT_EQ(v.source_address_translation.type, "snat");
  ASSERT_EQ(v.profiles.size(), 1u);
  EXPECT_EQ(v.profiles[0].name, "/Common/tcp");
}

}  // namespace
}  // namespace brelmark
