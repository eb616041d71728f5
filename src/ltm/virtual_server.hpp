#pragma once
// Virtual servers: the values VirtualServer, Profile and SourceTranslation, their document field tables, their
// conversion from parsed "ltm virtual" objects and their string forms. The Python classes over
// these values are in virtual_server_py.cpp.
#include <brelmark/records.hpp>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "record/record.hpp"

namespace qv::ltm {


// One profile reference of a virtual server: a profile name and an optional context ("clientside",
// "serverside", ...). An empty context is a set value.
struct Profile {
  record::Text name;
  std::optional<record::Text> context;
  friend bool operator==(const Profile&, const Profile&) = default;
};

// A virtual server's source-address translation: its type ("automap", "snat", ...) and pool.
struct SourceTranslation {
  record::Text type_;
  record::Text pool;
  friend bool operator==(const SourceTranslation&, const SourceTranslation&) = default;
};

// A policy: its name and the lines of its block.
using Policy = record::TextPair;

// One virtual server. `name`, `destination` and `pool` are object-path texts: plain texts in
// documents, LtmPath objects toward Python. The field order is the key order of every writer and
// the element order of the positional document form.
struct VirtualServer {
  record::Text name;
  record::Text destination;
  record::Text description;
  record::Text partition;
  record::Text ip_protocol;
  std::optional<record::Text> creation_time;
  std::optional<record::Text> last_modified_time;
  record::List<Profile> profiles;
  record::Text mask;
  record::Text pool;
  SourceTranslation snat;
  record::Text translate_address;
  record::Text translate_port;
  record::TextList vlans;
  bool vlans_enabled = false;
  record::Text source;
  bool disabled = false;
  record::TextList rules;
  record::List<Policy> policies;
  std::optional<record::Text> fw_enforced_policy;
  record::TextList security_log_profiles;
  friend bool operator==(const VirtualServer&, const VirtualServer&) = default;
};

// True when both the type and the pool are blank (empty once Unicode white space is trimmed): a
// translation that is no translation, left out of every document.
bool source_translation_is_empty(const SourceTranslation& snat) noexcept;

// ---- Conversion of parsed "ltm virtual" objects -------------------------------------------------

// A profile and a translation are filled in a value-initialised record, so that each is built
// where it stays.
void profile_from_parsed_into(const brelmark::ParsedProfile& parsed, Profile& out);
void source_translation_from_parsed_into(const brelmark::ParsedSourceTranslation& parsed, SourceTranslation& out);
// Appends one (name, lines) pair per parsed policy, in order.
void virtual_server_policies_from_parsed(std::span<const brelmark::ParsedPolicy> parsed, record::List<Policy>& out);
// An owned value that shares nothing with the configuration text. Only the name is changed: it is
// trimmed of white space; the partition is the object's own "partition" line, never the name's.
VirtualServer virtual_server_from_parsed(const brelmark::ParsedVirtualServer& parsed);
// The same into a value-initialised record, so that a list builds its element where it stays.
void virtual_server_from_parsed_into(const brelmark::ParsedVirtualServer& parsed, VirtualServer& out);

// ---- Path setters -------------------------------------------------------------------------------

// Stores the trimmed text as the name, and the name's partition part (or "") as the partition.
void virtual_server_set_name(VirtualServer& value, std::string_view text);
void virtual_server_set_destination(VirtualServer& value, std::string_view text);
void virtual_server_set_pool(VirtualServer& value, std::string_view text);

// ---- String forms -------------------------------------------------------------------------------

// "name: tcp, context: None" / "name: tcp, context: Some(\"clientside\")".
std::string profile_str(const Profile& value);
// "Profile: 0x<address>, " + the string form.
std::string profile_repr(const Profile& value);
// "type: automap, pool: ".
std::string source_translation_str(const SourceTranslation& value);
// "Snat 0x<address>, " + the string form.
std::string source_translation_repr(const SourceTranslation& value);
// "VS: <name> , destination: <destination>".
std::string virtual_server_str(const VirtualServer& value);
// "VS: 0x<address>, name: <name> , destination: <destination>".
std::string virtual_server_repr(const VirtualServer& value);

}  // namespace qv::ltm

// ---- Field tables -------------------------------------------------------------------------------

template <>
struct qv::record::RecordTable<qv::ltm::Profile> {
  static constexpr std::string_view name = "Profile";
  static constexpr auto fields = field_list(
      field<&qv::ltm::Profile::name>("name").required(),
      field<&qv::ltm::Profile::context>("context").when(WrittenWhen::Set));
};

template <>
struct qv::record::RecordTable<qv::ltm::SourceTranslation> {
  static constexpr std::string_view name = "Snat";
  static constexpr auto fields = field_list(
      field<&qv::ltm::SourceTranslation::type_>("type", "type_").required(),
      field<&qv::ltm::SourceTranslation::pool>("pool").when(WrittenWhen::NotBlank));
};

namespace qv::ltm::detail {
inline bool source_translation_is_written(const SourceTranslation& snat) noexcept { return !source_translation_is_empty(snat); }
}  // namespace qv::ltm::detail

template <>
struct qv::record::RecordTable<qv::ltm::VirtualServer> {
  using V = qv::ltm::VirtualServer;
  static constexpr std::string_view name = "Virtual";
  static constexpr auto fields = field_list(
      field<&V::name>("name").required(),
      field<&V::destination>("destination").required(),
      field<&V::description>("description").when(WrittenWhen::NotBlank),
      field<&V::partition>("partition").when(WrittenWhen::NotBlank),
      field<&V::ip_protocol>("ip-protocol").required(),
      field<&V::creation_time>("creation-time").when(WrittenWhen::Set),
      field<&V::last_modified_time>("last-modified-time").when(WrittenWhen::Set),
      field<&V::profiles>("profiles").when(WrittenWhen::NotEmpty),
      field<&V::mask>("mask").required(),
      field<&V::pool>("pool").when(WrittenWhen::NotBlank),
      field<&V::snat>("source-address-translation", "snat").written_if<&qv::ltm::detail::source_translation_is_written>(),
      field<&V::translate_address>("translate_address"),
      field<&V::translate_port>("translate_port"),
      field<&V::vlans>("vlans").when(WrittenWhen::NotEmpty),
      field<&V::vlans_enabled>("vlans_enabled").when(WrittenWhen::True),
      field<&V::source>("source"),
      field<&V::disabled>("disabled").when(WrittenWhen::True),
      field<&V::rules>("rules").when(WrittenWhen::NotEmpty),
      field<&V::policies>("policies").when(WrittenWhen::NotEmpty),
      field<&V::fw_enforced_policy>("fw_enforced_policy").when(WrittenWhen::Set),
      field<&V::security_log_profiles>("security_log_profiles").when(WrittenWhen::NotEmpty));
};
