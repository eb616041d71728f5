// The record framework: tables, written-when rules, key rules and messages.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>

#include "record/record.hpp"
#include "test_records.hpp"

namespace {

using namespace qv::record;
using qv::test::Item;
using qv::test::Tag;

// Looks up a field of Item's table by its exact key through find_field; a key missing from the
// table is reported as a test failure that names the key.
const FieldDef& item_field(std::string_view key) {
  const RecordDef& def = record_def<Item>;
  const int i = find_field(def, key);
  EXPECT_GE(i, 0) << key;
  return def.fields[static_cast<std::size_t>(i)];
}

// The positional text carries the field count of Item's table, 16, which finish_positional also
// puts in its length messages.
TEST(RecordTable, KindsFollowTheMemberTypes) {
  const RecordDef& def = record_def<Item>;
  EXPECT_EQ(def.name, "Item");
  EXPECT_EQ(def.expecting(), "struct Item");
  EXPECT_EQ(def.expecting_positional(), "struct Item with 16 elements");
  const std::pair<std::string_view, FieldKind> kinds[] = {
      {"name", FieldKind::Text},       {"stamp", FieldKind::OptionalText}, {"tags", FieldKind::RecordList},
      {"x-lat", FieldKind::Record},    {"words", FieldKind::TextList},     {"enabled", FieldKind::Bool},
      {"rules", FieldKind::PairList},  {"count", FieldKind::U16},
  };
  for (const auto& [key, kind] : kinds) EXPECT_EQ(item_field(key).kind, kind) << key;
  // nested() is compared by address, so a field's nested table is the one static record_def of the
  // element type, shared by every field that refers to it.
  EXPECT_EQ(&item_field("tags").nested(), &record_def<qv::test::Tag>);
  EXPECT_EQ(&item_field("x-lat").nested(), &record_def<qv::test::Translation>);
  // A record may hold a list of its own kind.
  EXPECT_EQ(&record_def<qv::test::Node>.fields[1].nested(), &record_def<qv::test::Node>);
}

// in() gives the address of the member inside the given record, so a write through value_as lands
// in the struct itself; list->append adds a default element and returns its address, which is then
// filled in place.
TEST(RecordTable, AccessorsReachTheMembers) {
  Item it;
  value_as<qv::record::Text>(item_field("mask").in(&it)) = "m";
  value_as<std::uint16_t>(item_field("count").in(&it)) = 7;
  auto& tags = item_field("tags");
  value_as<qv::test::Tag>(tags.list->append(tags.in(&it))).name = "t";
  EXPECT_EQ(it.mask, "m");
  EXPECT_EQ(it.count, 7);
  ASSERT_EQ(it.tags.size(), 1U);
  EXPECT_EQ(it.tags[0].name, "t");
  EXPECT_EQ(tags.list->size(tags.in(&it)), 1U);
  EXPECT_EQ(tags.list->at(tags.in(&it), 0), &it.tags[0]);
}

// A record with a class of its own: its field list carries each field's attribute name.
struct Listed {
  // Required, and "rr" is its absent value; the attribute name "mode" is given after the key
  // because "balancing-mode" would give "balancing_mode".
  Text mode;
  std::uint16_t min_weight = 0;
  Tag tag;
};

}  // namespace

// The specialization sits outside the anonymous namespace because an explicit specialization of
// qv::record::RecordTable has to be declared in a namespace that encloses qv::record.
template <>
struct qv::record::RecordTable<Listed> {
  static constexpr std::string_view name = "Listed";
  // Three builder forms are used: a renamed, required text field with an absent value, a number
  // written only when not 1 whose absent value is 1, and a nested record renamed "tag_" because
  // "tag" gives no other attribute name.
  static constexpr auto fields = field_list(
      field<&Listed::mode>("balancing-mode", "mode").required().absent("rr"),
      field<&Listed::min_weight>("min-weight").when(WrittenWhen::NotOne).absent(std::uint16_t{1}),
      field<&Listed::tag>("tag", "tag_"));
};

namespace {

TEST(RecordTable, FieldListKeepsTheEntriesWithTheirAttributeNames) {
  const auto& list = RecordTable<Listed>::fields;
  // count is a compile-time constant of the list's type, so the check is a static_assert rather
  // than a runtime expectation.
  static_assert(std::remove_cvref_t<decltype(list)>::count == 3);
  // The key with "-" written "_", unless a name follows the key.
  const std::string_view attributes[] = {list.attribute(0), list.attribute(1), list.attribute(2)};
  EXPECT_EQ(attributes[0], "mode");
  EXPECT_EQ(attributes[1], "min_weight");
  EXPECT_EQ(attributes[2], "tag_");
  // The entries are the FieldDefs the builders made, in table order, read through record_def.
  const RecordDef& def = record_def<Listed>;
  ASSERT_EQ(def.fields.size(), 3U);
  // Bit i of the mask stands for field i; only the first entry calls required(), so only bit 0 is
  // set, giving 1.
  EXPECT_EQ(def.required_mask, 1U);
  EXPECT_EQ(def.fields[0].key, "balancing-mode");
  EXPECT_EQ(def.fields[0].absent_text, "rr");
  EXPECT_EQ(def.fields[1].written, WrittenWhen::NotOne);
  EXPECT_EQ(def.fields[1].absent_number, 1);
  EXPECT_EQ(def.fields[2].kind, FieldKind::Record);
  EXPECT_EQ(&def.fields[2].nested(), &record_def<Tag>);
  Listed value;
  value_as<std::uint16_t>(def.fields[1].in(&value)) = 5;
  EXPECT_EQ(value.min_weight, 5);
}

// A name after the key is given only where the key does not give it; a table that breaks either
// rule does not compile, as the constant evaluation throws.
TEST(RecordTable, AttributeNamesFollowTheKeyUnlessRenamed) {
  // With no name given, each "-" of the key becomes "_", so "ip-protocol" reads as "ip_protocol";
  // the three throwing calls are a name equal to that derived one, a name equal to the key, and a
  // key too long for the result.
  EXPECT_EQ(std::string_view(attribute_name("ip-protocol", nullptr).data()), "ip_protocol");
  EXPECT_EQ(std::string_view(attribute_name("type", "type_").data()), "type_");
  EXPECT_THROW(attribute_name("ip-protocol", "ip_protocol"), const char*);
  EXPECT_THROW(attribute_name("name", "name"), const char*);
  EXPECT_THROW(attribute_name("a-key-longer-than-any-attribute-name", nullptr), const char*);
}

// A written-when case: a change to a default Item and whether the field is then written.
struct WrittenCase {
  std::string_view key;
  // Applied to a default-constructed Item before the field's value is tested, so an empty lambda
  // tests the member's default.
  std::function<void(Item&)> change;
  bool written;
};

class WrittenWhenRules : public ::testing::TestWithParam<WrittenCase> {};

// Each case asks is_written about the field's value as it stands after the change, with no other
// field touched.
TEST_P(WrittenWhenRules, DecideFromTheValue) {
  Item it;
  GetParam().change(it);
  const FieldDef& f = item_field(GetParam().key);
  EXPECT_EQ(is_written(f, f.in(&it)), GetParam().written);
}

// Taken together: note is blank, and so not written, after trimming Unicode white space such as
// U+00A0 and U+3000; stamp is written whenever present, even empty; ratio is written for 0 and
// 65535 but not for 1; monitor and mode compare against a keyword with trimming and ASCII case
// folding; zone only tests for empty, so " " is written.
INSTANTIATE_TEST_SUITE_P(
    Cases, WrittenWhenRules,
    ::testing::Values(
        WrittenCase{"name", [](Item&) {}, true},
        WrittenCase{"note", [](Item& i) { i.note = ""; }, false},
        WrittenCase{"note", [](Item& i) { i.note = " \t\u00a0\u3000"; }, false},
        WrittenCase{"note", [](Item& i) { i.note = " x "; }, true},
        WrittenCase{"stamp", [](Item&) {}, false},
        WrittenCase{"stamp", [](Item& i) { i.stamp = ""; }, true},
        WrittenCase{"tags", [](Item&) {}, false},
        WrittenCase{"tags", [](Item& i) { i.tags.push_back({}); }, true},
        WrittenCase{"x-lat", [](Item& i) { i.translation = {" ", "\u2003"}; }, false},
        WrittenCase{"x-lat", [](Item& i) { i.translation = {"", "p"}; }, true},
        WrittenCase{"words", [](Item& i) { i.words = {""}; }, true},
        WrittenCase{"enabled", [](Item&) {}, false},
        WrittenCase{"enabled", [](Item& i) { i.enabled = true; }, true},
        WrittenCase{"rules", [](Item& i) { i.rules = {{"p", {}}}; }, true},
        WrittenCase{"count", [](Item&) {}, false},
        WrittenCase{"count", [](Item& i) { i.count = 1; }, true},
        WrittenCase{"ratio", [](Item& i) { i.ratio = 1; }, false},
        WrittenCase{"ratio", [](Item& i) { i.ratio = 0; }, true},
        WrittenCase{"ratio", [](Item& i) { i.ratio = 65535; }, true},
        // unless blank or the keyword
        WrittenCase{"monitor", [](Item& i) { i.monitor = ""; }, false},
        WrittenCase{"monitor", [](Item& i) { i.monitor = "DEFAULT"; }, false},
        WrittenCase{"monitor", [](Item& i) { i.monitor = " default\u00a0"; }, false},
        WrittenCase{"monitor", [](Item& i) { i.monitor = "tcp "; }, true},
        WrittenCase{"monitor", [](Item& i) { i.monitor = "default2"; }, true},
        // unless the keyword (blank written)
        WrittenCase{"mode", [](Item& i) { i.mode = ""; }, true},
        WrittenCase{"mode", [](Item& i) { i.mode = "Round-Robin "; }, false},
        WrittenCase{"mode", [](Item& i) { i.mode = "round-robin-x"; }, true},
        // not empty: no trimming
        WrittenCase{"zone", [](Item& i) { i.zone = ""; }, false},
        WrittenCase{"zone", [](Item& i) { i.zone = " "; }, true},
        WrittenCase{"setting", [](Item& i) { i.setting = {"Disabled", "x"}; }, false},
        WrittenCase{"setting", [](Item& i) { i.setting = {"  ", "x"}; }, false},
        WrittenCase{"setting", [](Item& i) { i.setting = {"enabled", ""}; }, true},
        WrittenCase{"source", [](Item&) {}, true}));

// Only fields that is_written accepts are visited, in table order; name, mask, ratio, mode and
// source are written for a default Item, and enabled and note appear here only because they were
// set.
TEST(RecordWalk, VisitsTheWrittenFieldsInTableOrder) {
  Item it;
  it.enabled = true;
  it.note = "n";
  std::vector<std::string_view> keys;
  for_each_written(record_def<Item>, &it, [&](const FieldDef& f, const void*) { keys.push_back(f.key); });
  EXPECT_EQ(keys, (std::vector<std::string_view>{"name", "note", "mask", "enabled", "ratio", "mode", "source"}));
  EXPECT_EQ(count_written(record_def<Item>, &it), keys.size());
}

// Trimming covers tab and U+2028, but white space inside the text is kept, so "d efault" fails;
// the text must match the whole keyword, so a prefix such as "defaul" fails too.
TEST(RecordKeywords, TrimUnicodeWhiteSpaceAndFoldOnlyAscii) {
  EXPECT_TRUE(equals_keyword("\u2028DeFaUlT\t", "default"));
  EXPECT_FALSE(equals_keyword("defaul", "default"));
  EXPECT_FALSE(equals_keyword("d efault", "default"));
  // Only A-Z fold: the Kelvin sign does not equal k.
  EXPECT_FALSE(equals_keyword("\u212A", "k"));
}

// The third argument is where the search starts: from 15, "source" is found at once and "name" is
// found at 0 after wrapping past the end of the table.
TEST(RecordLookup, MatchesKeysByteForByte) {
  const RecordDef& def = record_def<Item>;
  EXPECT_EQ(find_field(def, "name"), 0);
  EXPECT_EQ(find_field(def, "source"), 15);
  EXPECT_EQ(find_field(def, "source", 15), 15);
  EXPECT_EQ(find_field(def, "name", 15), 0);  // the search wraps around
  for (std::string_view other : {"Name", "name ", "x_lat", "", "nam"}) EXPECT_EQ(find_field(def, other), -1) << other;
}

// lookup answers with a field index, kUnknown, or kDuplicate once mark_set has recorded that
// index, and an unknown key stays kUnknown however often it is asked.
TEST(RecordReader, KeyedRules) {
  Item it;
  it.note = "stale";
  RecordReader rr(record_def<Item>, &it);
  EXPECT_EQ(rr.lookup("unknown"), RecordReader::kUnknown);
  const int mask = rr.lookup("mask");
  ASSERT_EQ(mask, 4);
  rr.mark_set(mask);
  EXPECT_EQ(rr.lookup("mask"), RecordReader::kDuplicate);
  EXPECT_EQ(rr.lookup("unknown"), RecordReader::kUnknown);
  std::string error;
  // "name" is the first required field that is not set.
  EXPECT_FALSE(rr.finish_keyed(error));
  EXPECT_EQ(error, "missing field `name`");

  rr.mark_set(rr.lookup("name"));
  it.name = "a";
  it.mask = "m";
  // Every field not marked set takes its absent value, overwriting what the struct held: note was
  // "stale" and becomes "", while name and mask, marked or set after the first finish, are kept.
  ASSERT_TRUE(rr.finish_keyed(error));
  // Unset fields take their absent values; set ones are kept.
  EXPECT_EQ(it.name, "a");
  EXPECT_EQ(it.note, "");
  EXPECT_EQ(it.count, 3);
  EXPECT_EQ(it.zone, "lan");
  EXPECT_EQ(it.setting, qv::test::fqdn_default());
}

// Counts from 5 to 16 are accepted with an empty message; shorter ones fail with the
// invalid_length text naming the whole table's expectation.
TEST(RecordReader, PositionalRules) {
  const std::pair<std::size_t, std::string_view> cases[] = {
      {0, "invalid length 0, expected struct Item with 16 elements"},
      {1, "invalid length 4, expected struct Item with 16 elements"},
      {4, "invalid length 4, expected struct Item with 16 elements"},
      {5, ""},
      {16, ""},
  };
  for (const auto& [count, message] : cases) {
    Item it;
    RecordReader rr(record_def<Item>, &it);
    std::string error;
    EXPECT_EQ(rr.finish_positional(count, error), message.empty()) << count;
    EXPECT_EQ(error, message) << count;
  }
  Item it;
  it.ratio = 9;
  RecordReader rr(record_def<Item>, &it);
  std::string error;
  // With 10 elements read, fields from index 10 on get their absent values, so ratio, set to 9
  // beforehand, becomes 0.
  ASSERT_TRUE(rr.finish_positional(10, error));
  EXPECT_EQ(it.ratio, 0);  // field 10 onwards: absent
}

TEST(RecordAbsent, WholeRecordTakesItsAbsentValues) {
  Item it = {};
  it.words = {"w"};
  it.tags = {{"t", "c"}};
  it.enabled = true;
  it.translation = {"a", "b"};
  set_record_absent(record_def<Item>, &it);
  Item expected;
  expected.count = 3;
  expected.zone = "lan";
  expected.setting = qv::test::fqdn_default();
  // Every member set above is cleared, and the result equals a default Item except for count, zone
  // and setting, whose absent values differ from their member initializers.
  EXPECT_EQ(it, expected);
}

TEST(RecordMessages, Texts) {
  EXPECT_EQ(missing_field("ip-protocol"), "missing field `ip-protocol`");
  EXPECT_EQ(duplicate_field("name"), "duplicate field `name`");
  // The expectation text is passed through unchanged, so a caller must give the table's own
  // expecting_positional() wording.
  EXPECT_EQ(invalid_length(8, "struct Virtual with 21 elements"), "invalid length 8, expected struct Virtual with 21 elements");
  EXPECT_EQ(invalid_type("null", kExpectString), "invalid type: null, expected a string");
  EXPECT_EQ(invalid_value(unexpected_unsigned(70000), kExpectU16), "invalid value: integer `70000`, expected u16");
  // expected_text gives "struct" plus the nested table's name for a record field, and a fixed
  // phrase per kind for the others.
  EXPECT_EQ(expected_text(item_field("x-lat")), "struct Translation");
  EXPECT_EQ(expected_text(item_field("stamp")), "a string");
  EXPECT_EQ(expected_text(item_field("rules")), "a sequence");
  EXPECT_EQ(expected_text(item_field("enabled")), "a boolean");
  EXPECT_EQ(expected_text(item_field("count")), "u16");
}

TEST(RecordMessages, UnexpectedValues) {
  EXPECT_EQ(unexpected_bool(false), "boolean `false`");
  EXPECT_EQ(unexpected_signed(-3), "integer `-3`");
  EXPECT_EQ(unexpected_str("a\"b\n\u0085"), R"(string "a\"b\n\u{85}")");
  const std::pair<double, std::string_view> floats[] = {
      {1.0, "floating point `1.0`"},        {1.5, "floating point `1.5`"},
      {-0.0, "floating point `-0.0`"},      {1e20, "floating point `100000000000000000000.0`"},
      {1e-7, "floating point `0.0000001`"}, {123.456, "floating point `123.456`"},
  };
  // A float is always written with a decimal point and never with an exponent: 1e20 comes out in
  // full, 1e-7 as 0.0000001, and -0.0 keeps its sign.
  for (const auto& [d, text] : floats) EXPECT_EQ(unexpected_float(d), text);
}

}  // namespace
