// Every field of the tables of the kinds read from configuration text is read from text. For each
// field of a kind's table, and of the tables nested in it (a pool's members and their FQDN
// settings, a virtual server's profiles and source translation), an object of the kind is written
// with that field set; it is read alone, as its class's constructor reads it, and inside a
// configuration, as LTM(text) reads it, and the field must hold what was set. A field added to a
// table without its grammar line or its conversion line stays at its default and fails here by
// name.
//
// The text that sets a field follows from its key and kind:
//   - the keyword of its line is its key with "_" written "-" ("translate_port": "translate-port");
//   - the name of an object, or of an entry of a list, is written in its header ("ltm pool NAME {");
//   - a text: "keyword keyword-set"; a number: "keyword 4321"; a flag: the keyword alone;
//   - a list of texts: "keyword { keyword-1 keyword-2 }";
//   - a list of named blocks: "keyword { keyword-1 { keyword-line } }";
//   - a nested record: "keyword { <the line of its field> }";
//   - a list of records: "keyword { entry { <the line of its field> } }".
// kTextForms holds the fields whose text is written otherwise, and those no text sets.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ltm/ltm.hpp"

namespace {

using namespace qv::ltm;
using qv::record::FieldDef;
using qv::record::FieldKind;
using qv::record::RecordDef;
using qv::record::value_as;

// A field whose text does not follow from its key: the keyword of its line, or why no text sets it.
struct TextForm {
  std::string_view record;    // the table's name ("PoolMember")
  std::string_view key;       // the field's key
  std::string_view keyword;   // the keyword of the line that sets it
  std::string_view not_read;  // where no text sets the field: why (and `keyword` is empty)
};

constexpr TextForm kTextForms[] = {
    // The member's address, or its FQDN name where it has none (set in its "fqdn" block).
    {"PoolMember", "destination", "address", {}},
};

const TextForm* text_form(const RecordDef& def, const FieldDef& field) {
  for (const TextForm& form : kTextForms) {
    if (form.record == def.name && form.key == field.key) return &form;
  }
  return nullptr;
}

// Every object written here holds an item that no table reads before the line under test: a body
// may need an item (a virtual server's does) where the field is its name.
constexpr std::string_view kOtherItem = "unread-property unread-value\n";
// The name of an object or entry where the field under test is not its name.
constexpr std::string_view kName = "generated";

std::string in_quotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

// A field's value as the failure messages and the expectations write it.
std::string shown(const FieldDef& field, const void* value) {
  auto texts = [](const qv::record::TextList& list) {
    std::string out = "[";
    for (const qv::record::Text& text : list) out += (out.size() > 1 ? ", " : "") + in_quotes(text);
    return out + "]";
  };
  switch (field.kind) {
    case FieldKind::Text:
      return in_quotes(value_as<qv::record::Text>(value));
    case FieldKind::OptionalText: {
      const auto& text = value_as<std::optional<qv::record::Text>>(value);
      return text ? in_quotes(*text) : "none";
    }
    case FieldKind::U16:
      return std::to_string(value_as<std::uint16_t>(value));
    case FieldKind::Bool:
      return value_as<bool>(value) ? "true" : "false";
    case FieldKind::TextList:
      return texts(value_as<qv::record::TextList>(value));
    case FieldKind::PairList: {
      std::string out = "[";
      for (const qv::record::TextPair& pair : value_as<qv::record::PairList>(value)) {
        out += (out.size() > 1 ? ", (" : "(") + in_quotes(pair.first) + ", " + texts(pair.second) + ")";
      }
      return out + "]";
    }
    case FieldKind::Record:
    case FieldKind::RecordList:
      break;
  }
  return "a record";
}

std::string indented(std::string_view lines) {
  std::string out;
  for (std::size_t at = 0; at < lines.size();) {
    const std::size_t end = lines.find('\n', at);
    out += "    ";
    out += lines.substr(at, end - at + 1);
    at = end + 1;
  }
  return out;
}

std::string block(std::string_view head, std::string_view lines) {
  return std::string(head) + " {\n" + indented(lines) + "}\n";
}

// One field set in the text of an object of its kind.
struct Case {
  std::string field;                   // "Pool.members.fqdn.name"
  std::vector<const FieldDef*> path;   // from the object's table to the field
  std::string text;                    // the object
  std::string expected;                // the field's value as `shown` writes it
};

// The object's text, given the name of the record whose field is set (where it is written in a
// header) and the lines of its body that set it.
using Wrap = std::function<std::string(std::string_view name, std::string_view lines)>;

// The cases of every field of `def`, and of the tables nested in it. `named_in_header`: the record is
// an object or a list's entry, whose "name" is written in its header.
void add_cases(const RecordDef& def, bool named_in_header, const std::string& where,
               const std::vector<const FieldDef*>& path, const Wrap& wrap, std::vector<Case>& cases) {
  for (const FieldDef& field : def.fields) {
    std::vector<const FieldDef*> to_field = path;
    to_field.push_back(&field);
    const std::string label = where + "." + std::string(field.key);
    const TextForm* form = text_form(def, field);
    if (form && !form->not_read.empty()) continue;
    std::string keyword(form ? form->keyword : field.key);
    for (char& c : keyword) c = c == '_' ? '-' : c;
    const std::string set = keyword + "-set";
    auto add = [&](std::string_view lines, std::string expected) {
      cases.push_back({label, to_field, wrap(kName, lines), std::move(expected)});
    };
    if (named_in_header && field.key == "name") {
      cases.push_back({label, to_field, wrap(set, ""), in_quotes(set)});
      continue;
    }
    switch (field.kind) {
      case FieldKind::Text:
      case FieldKind::OptionalText:
        add(keyword + " " + set + "\n", in_quotes(set));
        break;
      case FieldKind::U16:
        add(keyword + " 4321\n", "4321");
        break;
      case FieldKind::Bool:
        add(keyword + "\n", "true");
        break;
      case FieldKind::TextList:
        add(keyword + " { " + keyword + "-1 " + keyword + "-2 }\n",
            "[" + in_quotes(keyword + "-1") + ", " + in_quotes(keyword + "-2") + "]");
        break;
      case FieldKind::PairList:
        add(block(keyword, block(keyword + "-1", keyword + "-line\n")),
            "[(" + in_quotes(keyword + "-1") + ", [" + in_quotes(keyword + "-line") + "])]");
        break;
      case FieldKind::Record:
        add_cases(field.nested(), false, label, to_field,
                  [&](std::string_view, std::string_view lines) { return wrap(kName, block(keyword, lines)); }, cases);
        break;
      case FieldKind::RecordList:
        add_cases(field.nested(), true, label, to_field,
                  [&](std::string_view entry, std::string_view lines) {
                    return wrap(kName, block(keyword, block(entry, lines)));
                  },
                  cases);
        break;
    }
  }
}

// The field at the end of `path` in `record` (in the first entry of a list on the way), or null
// where a list on the way is empty.
const void* field_in(const void* record, const std::vector<const FieldDef*>& path) {
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    const void* value = path[i]->in(record);
    if (path[i]->kind == FieldKind::RecordList) {
      if (path[i]->list->size(value) == 0) return nullptr;
      value = path[i]->list->at(value, 0);
    }
    record = value;
  }
  return path.back()->in(record);
}

// The grammar and conversion of each kind's class constructor (new_from_text in
// src/classes/<noun>_py.cpp).
template <class Record>
struct Constructor {
  static_assert(sizeof(Record) == 0, "a kind of LtmKinds needs its class constructor's grammar and conversion here");
};
template <>
struct Constructor<Partition> {
  static constexpr auto parse = &brelmark::parse_partition;
  static constexpr auto convert = &partition_from_parsed;
};
template <>
struct Constructor<VirtualServer> {
  static constexpr auto parse = &brelmark::parse_virtual_server;
  static constexpr auto convert = &virtual_server_from_parsed;
};
template <>
struct Constructor<Pool> {
  static constexpr auto parse = &brelmark::parse_pool;
  static constexpr auto convert = &pool_from_parsed_alone;
};
template <>
struct Constructor<SnatPool> {
  static constexpr auto parse = &brelmark::parse_snat_pool;
  static constexpr auto convert = &snat_pool_from_parsed;
};

// Fails the test, saying what to add, where the case's field in `record` does not hold what was set.
void expect_read(const Case& c, const void* record, std::string_view reader) {
  const void* value = field_in(record, c.path);
  const std::string read = value ? shown(*c.path.back(), value) : "no entry";
  if (read == c.expected) return;
  ADD_FAILURE() << c.field << " is not read from text (" << reader << "): it reads as " << read << ", not "
                << c.expected << ", from\n"
                << c.text
                << "Add its grammar line (the kind's property table in brelmark/src/grammar/<noun>.cpp) and "
                   "its conversion line (<record>_from_parsed in src/ltm/<noun>.cpp), or, where its text is "
                   "not written as its key and kind tell, its entry in kTextForms (tests/cpp/test_ltm_fields.cpp).";
}

// Each case of the kind K, read alone and inside a configuration.
template <class K>
void check_kind(K) {
  using Record = typename K::Record;
  const std::string keyword(brelmark::object_keyword(K::kind));
  std::vector<Case> cases;
  add_cases(qv::record::record_def<Record>, true, std::string(qv::record::record_def<Record>.name), {},
            [&](std::string_view name, std::string_view lines) {
              return block(keyword + " " + std::string(name), std::string(kOtherItem) + std::string(lines));
            },
            cases);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    auto parsed = Constructor<Record>::parse(c.text);
    ASSERT_TRUE(parsed) << c.text << parsed.error().to_string();
    const Record alone = Constructor<Record>::convert(parsed.value());
    expect_read(c, &alone, "alone, as its class's constructor reads it");

    SkippedObjects skipped;
    const LTM ltm = ltm_from_text(c.text, 1, &skipped);
    EXPECT_TRUE(skipped.empty()) << skipped_message(c.text, skipped);
    const auto& list = ltm.*K::list;
    ASSERT_FALSE(list.empty()) << c.text;
    expect_read(c, &list.front(), "inside LTM");
  }
}

TEST(LtmFields, EveryFieldOfEveryKindIsReadFromText) {
  each_ltm_kind([](auto kind) { check_kind(kind); });
}

// An entry of kTextForms that names no field of the tables is left over from a field since
// renamed or removed.
TEST(LtmFields, EveryTextFormNamesAField) {
  std::vector<const RecordDef*> defs;
  std::function<void(const RecordDef&)> add = [&](const RecordDef& def) {
    defs.push_back(&def);
    for (const FieldDef& field : def.fields) {
      if (field.nested) add(field.nested());
    }
  };
  each_ltm_kind([&](auto kind) { add(qv::record::record_def<typename decltype(kind)::Record>); });
  for (const TextForm& form : kTextForms) {
    bool found = false;
    for (const RecordDef* def : defs) {
      for (const FieldDef& field : def->fields) found |= def->name == form.record && field.key == form.key;
    }
    EXPECT_TRUE(found) << form.record << "." << form.key << " is no field of the tables read from text";
    EXPECT_NE(form.keyword.empty(), form.not_read.empty()) << form.record << "." << form.key;
  }
}

}  // namespace
