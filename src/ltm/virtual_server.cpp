/*
 * Turns parsed "ltm virtual" objects into owned VirtualServer records, offers setters that
 * normalise path texts, and builds the string and representation forms. virtual_server_from_parsed
 * fills a fresh value through virtual_server_from_parsed_into, which copies each part through the
 * profile, translation and policy helpers and the assign_owned overloads. virtual_server_set_name
 * keeps the partition in step with the name, while the parsed conversion takes the partition from
 * the object's own line. The string and representation forms share append_name_and_destination, so
 * both print the name and destination the same way.
 */
#include "ltm/virtual_server.hpp"

#include <runtime/unicode.hpp>

#include "ltm/repr_pointer.hpp"
#include "ltm/ltm_path.hpp"

namespace qv::ltm {

// Both parts must be blank: type "automap" with an empty pool is not empty. The field table's
// written_if uses this to leave the translation out of documents.
bool source_translation_is_empty(const SourceTranslation& snat) noexcept {
  return runtime::is_blank(snat.type_) && runtime::is_blank(snat.pool);
}

// ---- Conversion of parsed "ltm virtual" objects -------------------------------------------------

namespace {

// The owned copies of parsed texts, made in the record's own fields.
void assign_owned(std::optional<record::Text>& out, const std::optional<std::string_view>& text) {
  // An absent parsed text resets the optional, so the record matches the parsed object even if the
  // field held a value before.
  if (text) {
    out.emplace(*text);
  } else {
    out.reset();
  }
}

void assign_owned(record::TextList& out, const std::vector<std::string_view>& texts) {
  // assign replaces the whole list, copying each view into an owned text in parsed order.
  out.assign(texts.begin(), texts.end());
}

}  // namespace

void profile_from_parsed_into(const brelmark::ParsedProfile& parsed, Profile& out) {
  out.name = parsed.name;
  assign_owned(out.context, parsed.context);
}

void source_translation_from_parsed_into(const brelmark::ParsedSourceTranslation& parsed, SourceTranslation& out) {
  out.type_ = parsed.type;
  out.pool = parsed.pool;
}

void virtual_server_policies_from_parsed(std::span<const brelmark::ParsedPolicy> parsed, record::List<Policy>& out) {
  for (const brelmark::ParsedPolicy& policy : parsed) {
    // Pairs are appended after anything already in `out`, so the caller passes an empty list.
    Policy& pair = out.emplace_back();
    pair.first = policy.name;
    assign_owned(pair.second, policy.entries);
  }
}

VirtualServer virtual_server_from_parsed(const brelmark::ParsedVirtualServer& parsed) {
  VirtualServer value;
  virtual_server_from_parsed_into(parsed, value);
  return value;
}

void virtual_server_from_parsed_into(const brelmark::ParsedVirtualServer& parsed, VirtualServer& value) {
  // Only the name goes through normalize_object_path; destination and pool stay as written, which
  // root_listing relies on when it looks for names printed from the root.
  value.name = normalize_object_path(parsed.name.text());
  value.destination = parsed.destination.text();
  value.description = parsed.description;
  // Taken from the object's partition line, never derived from the name, unlike
  // virtual_server_set_name.
  value.partition = parsed.partition;
  value.ip_protocol = parsed.ip_protocol;
  assign_owned(value.creation_time, parsed.creation_time);
  assign_owned(value.last_modified_time, parsed.last_modified_time);
  // Reserving first lets each profile be built in place by emplace_back without reallocation.
  value.profiles.reserve(parsed.profiles.size());
  for (const brelmark::ParsedProfile& profile : parsed.profiles) {
    profile_from_parsed_into(profile, value.profiles.emplace_back());
  }
  value.mask = parsed.mask;
  value.pool = parsed.pool.text();
  source_translation_from_parsed_into(parsed.source_address_translation, value.snat);
  value.translate_address = parsed.translate_address;
  value.translate_port = parsed.translate_port;
  assign_owned(value.vlans, parsed.vlans);
  value.vlans_enabled = parsed.vlans_enabled;
  value.source = parsed.source;
  value.disabled = parsed.disabled;
  assign_owned(value.rules, parsed.rules);
  value.policies.reserve(parsed.policies.size());
  virtual_server_policies_from_parsed(parsed.policies, value.policies);
  assign_owned(value.fw_enforced_policy, parsed.fw_enforced_policy);
  assign_owned(value.security_log_profiles, parsed.security_log_profiles);
}

// ---- Path setters -------------------------------------------------------------------------------

void virtual_server_set_name(VirtualServer& value, std::string_view text) {
  value.name = normalize_object_path(text);
  // The partition follows the new name and becomes empty when the name has no partition part.
  std::optional<std::string_view> partition = ltmpath_get_partition(value.name, std::nullopt);
  value.partition = partition.value_or(std::string_view{});
}

void virtual_server_set_destination(VirtualServer& value, std::string_view text) {
  value.destination = normalize_object_path(text);
}

// Unlike the parsed conversion, a pool set here is normalised.
void virtual_server_set_pool(VirtualServer& value, std::string_view text) { value.pool = normalize_object_path(text); }

// ---- String forms -------------------------------------------------------------------------------

std::string profile_str(const Profile& value) {
  std::string out = "name: ";
  out += value.name;
  out += ", context: ";
  if (value.context) {
    out += "Some(";
    runtime::append_debug_quoted(out, *value.context);
    out += ')';
  } else {
    out += "None";
  }
  return out;
}

std::string profile_repr(const Profile& value) {
  std::string out = "Profile: ";
  append_repr_pointer(out, &value);
  out += ", ";
  out += profile_str(value);
  return out;
}

std::string source_translation_str(const SourceTranslation& value) {
  std::string out = "type: ";
  out += value.type_;
  out += ", pool: ";
  out += value.pool;
  return out;
}

std::string source_translation_repr(const SourceTranslation& value) {
  std::string out = "Snat ";
  append_repr_pointer(out, &value);
  out += ", ";
  out += source_translation_str(value);
  return out;
}

namespace {

void append_name_and_destination(std::string& out, const VirtualServer& value) {
  out += value.name;
  // The space before the comma belongs to the format that both virtual_server_str and
  // virtual_server_repr print.
  out += " , destination: ";
  out += value.destination;
}

}  // namespace

std::string virtual_server_str(const VirtualServer& value) {
  std::string out = "VS: ";
  append_name_and_destination(out, value);
  return out;
}

std::string virtual_server_repr(const VirtualServer& value) {
  std::string out = "VS: ";
  // The address is that of the value itself, so two objects with equal fields still print
  // different representations.
  append_repr_pointer(out, &value);
  out += ", name: ";
  append_name_and_destination(out, value);
  return out;
}

}  // namespace qv::ltm
