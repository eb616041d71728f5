#include "ltm/root_listing.hpp"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include <brelmark/grammar.hpp>
#include <brelmark/pieces.hpp>

#include "ltm/ltm_path.hpp"

namespace qv::ltm {

namespace {

// True when some word of the text begins with "Common/": at its start, or after ASCII white
// space, a brace or a quote, where a listing writes its names and references. A quick look that
// rules the root shape out before any object is looked at: a listing printed inside a partition
// writes Common's names in full ("/Common/http"), and holds no such word unless a comment line, a
// quoted text or an object of another kind does.
bool has_word_from_root(std::string_view text) noexcept {
  constexpr std::string_view kCommon = "Common/";
  for (std::size_t at = text.find(kCommon); at != std::string_view::npos; at = text.find(kCommon, at + 1)) {
    if (at == 0) return true;
    switch (text[at - 1]) {
      case ' ': case '\t': case '\n': case '\v': case '\f': case '\r': case '{': case '}': case '"':
        return true;
      default:
        break;
    }
  }
  return false;
}

template <class Texts>
bool any_printed_from_root(const Texts& texts) noexcept {
  return std::any_of(texts.begin(), texts.end(), [](std::string_view text) { return name_printed_from_root(text); });
}

// Whether the names and references an object keeps as written show the root shape: an overload for
// the record of each kind of LtmKinds, which listing_printed_from_root asks of every object.
//
// A virtual server's: its name, destination and pool, its profiles, policies, rules, VLANs,
// security log profiles, enforced firewall policy and SNAT pool.
bool printed_from_root(const VirtualServer& v) noexcept {
  return name_printed_from_root(v.name) || name_printed_from_root(v.destination) || name_printed_from_root(v.pool) ||
         name_printed_from_root(v.snat.pool) ||
         std::any_of(v.profiles.begin(), v.profiles.end(),
                     [](const Profile& profile) { return name_printed_from_root(profile.name); }) ||
         std::any_of(v.policies.begin(), v.policies.end(),
                     [](const Policy& policy) { return name_printed_from_root(policy.first); }) ||
         any_printed_from_root(v.rules) || any_printed_from_root(v.vlans) ||
         any_printed_from_root(v.security_log_profiles) ||
         (v.fw_enforced_policy && name_printed_from_root(*v.fw_enforced_policy));
}

// A SNAT pool's name and its members (translation addresses).
bool printed_from_root(const SnatPool& s) noexcept {
  return name_printed_from_root(s.name) || any_printed_from_root(s.members);
}

// A pool's references (its monitor); its name and its members' are kept without the partition, and
// are read again from the text where nothing else shows the shape (pool_names_printed_from_root).
bool printed_from_root(const Pool& p) noexcept { return pool_references_printed_from_root(p); }

// A partition's name is no path.
bool printed_from_root(const Partition&) noexcept { return false; }

// Stops the reading of the pools again at the first that shows the root shape.
struct PoolFromRoot {};

// Looks at each parsed pool's names and references (parsed_pool_printed_from_root) and at nothing
// else. With `stop`, the first pool that shows the root shape ends the parse (PoolFromRoot);
// without, as a piece's sink, where each such pool stands among the pools it was handed is kept.
class PoolNamesSink final : public brelmark::ObjectSink<PoolNamesSink> {
 public:
  explicit PoolNamesSink(bool stop) noexcept : stop_(stop) {}
  template <class Parsed>
  void take(Parsed&&) noexcept {}
  void take(brelmark::ParsedPool&& pool) {
    if (parsed_pool_printed_from_root(pool)) {
      if (stop_) throw PoolFromRoot{};
      found_.push_back(pools_);
    }
    ++pools_;
  }
  // True when a pool among [from, to) of those handed shows the root shape.
  bool found_in(std::size_t from, std::size_t to) const noexcept {
    auto at = std::lower_bound(found_.begin(), found_.end(), from);
    return at != found_.end() && *at < to;
  }

 private:
  bool stop_;
  std::size_t pools_ = 0;
  std::vector<std::size_t> found_;
};

// True when a pool's name, a member's name or a monitor of a pool shows the root shape: the text
// read again, on `workers` threads as the whole was, and on one up to the first such pool.
bool pool_names_printed_from_root(std::string_view text, std::size_t workers) {
  const std::vector<std::size_t> cuts = brelmark::config_cuts(text, workers);
  if (cuts.size() > 1) {
    try {
      std::vector<PoolNamesSink> sinks(cuts.size() + 1, PoolNamesSink(false));
      std::vector<brelmark::ConfigSink*> sink_of;
      for (PoolNamesSink& sink : sinks) sink_of.push_back(&sink);
      const std::vector<brelmark::ConfigStretch> stretches = brelmark::parse_config_in_pieces(text, cuts, sink_of);
      constexpr auto kPool = brelmark::ObjectKind::pool;
      return std::any_of(stretches.begin(), stretches.end(), [&](const brelmark::ConfigStretch& s) {
        return sinks[s.sink].found_in(s.from[kPool], s.to[kPool]);
      });
    } catch (const std::bad_alloc&) {
      // One pass needs less.
    }
  }
  PoolNamesSink sink(true);
  try {
    (void)brelmark::parse_config_into(text, sink);
  } catch (const PoolFromRoot&) {
    return true;
  }
  return false;
}

// True when a name or reference of the four kinds in `ltm` shows the root shape. The records keep
// the references of virtual servers, SNAT pools and pools' monitors as written, and are looked at
// first; they keep the names of pools and their members without the partition, so where nothing
// else shows the shape the text is read again for those.
bool listing_printed_from_root(const LTM& ltm, std::string_view text, std::size_t workers) {
  if (!has_word_from_root(text)) return false;
  bool shown = false;
  each_ltm_kind([&]<class Kind>(Kind) {
    const auto& records = ltm.*Kind::list;
    shown = shown || std::any_of(records.begin(), records.end(), [](const auto& r) { return printed_from_root(r); });
  });
  return shown || pool_names_printed_from_root(text, workers);
}

}  // namespace

void read_root_listing_names(LTM& ltm, std::string_view text, std::size_t workers) {
  if (std::none_of(ltm.pools.begin(), ltm.pools.end(), pool_named_from_own_partition)) return;
  if (!listing_printed_from_root(ltm, text, workers)) return;
  for (Pool& pool : ltm.pools) {
    if (pool_named_from_own_partition(pool)) pool_read_from_root(pool);
  }
  for (VirtualServer& value : ltm.virtual_servers) {
    std::string_view pool = value.pool;
    if (pool.empty() || pool.front() == '/' || !ltmpath_get_partition(pool, std::nullopt)) continue;
    std::string absolute = "/";
    absolute += pool;
    value.pool = absolute;
  }
}

}  // namespace qv::ltm
