// What each kind's grammar refuses, over a text of its own: one table of the failing inputs of
// every kind, keyed by kind, with the error's kind and the text left where it failed, run through
// one tester.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ostream>
#include <string>
#include <string_view>

#include "brelmark/grammar.hpp"
#include "grammar_test_util.hpp"

namespace brelmark {
namespace {

using test::Err;
using test::Outcome;
using K = ParseErrorKind;

struct Failure {
  ObjectKind kind;
  const char* name;
  std::string_view text;
  Outcome want;
};

void PrintTo(const Failure& f, std::ostream* os) { *os << object_keyword(f.kind) << ": " << testing::PrintToString(f.text); }

// In the order of the kinds: partition, virtual server, pool, SNAT pool.
const Failure kFailures[] = {
    {ObjectKind::partition, "other object", " ltm pool p {}", Err(K::Tag, "ltm pool p {}")},
    {ObjectKind::partition, "no white space after keyword", "auth partitionP {}", Err(K::MultiSpace, "P {}")},
    {ObjectKind::partition, "no name", "auth partition \n", Err(K::IsNot, "")},
    {ObjectKind::partition, "brace instead of name", "auth partition {}", Err(K::IsNot, "{}")},
    {ObjectKind::partition, "no brace", "auth partition P\n", Err(K::Tag, "")},
    {ObjectKind::partition, "unclosed", "auth partition P {\n    other x\n", Err(K::Tag, "")},

    {ObjectKind::virtual_server, "other object", "\n ltm pool p {\n}", Err(K::Tag, "ltm pool p {\n}")},
    {ObjectKind::virtual_server, "no white space after keyword", "ltm virtualvs {\n a\n}", Err(K::MultiSpace, "vs {\n a\n}")},
    {ObjectKind::virtual_server, "virtual-address", "ltm virtual-address a {\n}", Err(K::MultiSpace, "-address a {\n}")},
    {ObjectKind::virtual_server, "no name", "ltm virtual  \n", Err(K::IsNot, "")},
    {ObjectKind::virtual_server, "no brace", "ltm virtual vs\n destination x\n", Err(K::Tag, "destination x\n")},
    {ObjectKind::virtual_server, "brace taken into name", "ltm virtual vs{\n mask x\n}", Err(K::Tag, "mask x\n}")},
    {ObjectKind::virtual_server, "empty body", "ltm virtual vs {\n   }", Err(K::IsNot, "}")},
    {ObjectKind::virtual_server, "empty body on one line", "ltm virtual vs {}", Err(K::IsNot, "}")},
    {ObjectKind::virtual_server, "end of text inside body", "ltm virtual vs {\n mask x\n", Err(K::Tag, "")},
    {ObjectKind::virtual_server, "one-line object that does not close", "ltm virtual vs { mask x { }", Err(K::Tag, "")},

    {ObjectKind::pool, "other object", "  ltm virtual v {\n}", Err(K::Tag, "ltm virtual v {\n}")},
    {ObjectKind::pool, "shorter than the keyword", "ltm po", Err(K::Tag, "ltm po")},
    {ObjectKind::pool, "no name", "ltm pool \n", Err(K::IsNot, "")},
    {ObjectKind::pool, "no brace", "ltm pool p\n", Err(K::Tag, "")},
    {ObjectKind::pool, "brace as name", "ltm pool {\n}", Err(K::Tag, "}")},
    {ObjectKind::pool, "end inside body", "ltm pool p {\n monitor m\n", Err(K::Tag, "")},
    {ObjectKind::pool, "line beginning with a brace", "ltm pool p {\n { a }\n}", Err(K::Tag, "{ a }\n}")},

    {ObjectKind::snat_pool, "other object", "ltm pool p {}", Err(K::Tag, "ltm pool p {}")},
    {ObjectKind::snat_pool, "no name", "ltm snatpool \n", Err(K::IsNot, "")},
    {ObjectKind::snat_pool, "no brace", "ltm snatpool s x", Err(K::Tag, "x")},
    {ObjectKind::snat_pool, "unfinished, followed by more", "ltm snatpool s {\n members {\n a\n }\nltm pool p {\n}",
     Err(K::Tag, "ltm pool p {\n}")},
};

class ObjectFailures : public testing::TestWithParam<Failure> {};

TEST_P(ObjectFailures, FailWithTheirErrorWhereTheTableSays) {
  const Failure& f = GetParam();
  test::with_object_parser(f.kind, [&](auto parse) { test::expect_outcome(parse(f.text), f.text, f.want); });
}

// "ltm_pool_no_brace": the kind's keyword, then the case's name, each character other than a
// letter or a digit written "_".
std::string case_name(const testing::TestParamInfo<Failure>& info) {
  std::string name = std::string(object_keyword(info.param.kind)) + "_" + info.param.name;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(EveryKind, ObjectFailures, testing::ValuesIn(kFailures), case_name);

// The table names a failure of each kind: a new kind with none would pass it untested.
TEST(ObjectFailureTable, HasACaseOfEveryKind) {
  for (ObjectKind kind : test::kKinds) {
    EXPECT_TRUE(std::ranges::any_of(kFailures, [kind](const Failure& f) { return f.kind == kind; }))
        << "kFailures (test_object_failures.cpp) has no case of the kind \"" << object_keyword(kind)
        << "\": add the failures of its grammar";
  }
}

}  // namespace
}  // namespace brelmark
