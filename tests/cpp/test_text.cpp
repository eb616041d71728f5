// The records' text type: texts inside the object and on the heap, and every move between them.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <runtime/arena.hpp>

#include "record/record.hpp"
#include "record/text.hpp"

namespace {

using qv::record::List;
using qv::record::Text;
using qv::record::TextList;
using runtime::Arena;
using runtime::arena_bytes;
using runtime::arena_carves;

constexpr std::size_t kLocal = Text::kLocalCapacity;

// Lengths on both sides of each width a local text is copied by (1-3, 4-7, 8-15, 16 and up) and of
// the local capacity, and one far beyond it.
const std::vector<std::size_t> kLengths = {0, 1, 2, 3, 4, 7, 8, 15, 16, 17, kLocal - 1, kLocal, kLocal + 1, 100, 5000};

std::string sample(std::size_t n, char first = 'a') {
  std::string s(n, ' ');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(first + i % 23);
  return s;
}

void expect_holds(const Text& t, std::string_view expected) {
  EXPECT_EQ(t.size(), expected.size());
  EXPECT_EQ(t.view(), expected);
  EXPECT_EQ(t.empty(), expected.empty());
  EXPECT_EQ(t.c_str()[t.size()], '\0');  // always followed by a NUL
  EXPECT_EQ(std::string_view(t.c_str(), t.size()), expected);
}

TEST(Text, EveryAssignmentBetweenLengthsHoldsTheNewText) {
  for (std::size_t from : kLengths) {
    for (std::size_t to : kLengths) {
      SCOPED_TRACE("from " + std::to_string(from) + " to " + std::to_string(to));
      const std::string a = sample(from, 'a');
      const std::string b = sample(to, 'A');
      Text t(a);
      expect_holds(t, a);
      t = b;
      expect_holds(t, b);
      Text copy(t);
      expect_holds(copy, b);
      Text assigned(a);
      assigned = copy;
      expect_holds(assigned, b);
      Text moved(std::move(assigned));
      expect_holds(moved, b);
      expect_holds(assigned, "");  // NOLINT(bugprone-use-after-move): a moved-from text is empty
      Text target(a);
      target = std::move(moved);
      expect_holds(target, b);
      expect_holds(moved, "");  // NOLINT(bugprone-use-after-move)
      target = std::string_view();  // an empty view with no data
      expect_holds(target, "");
    }
  }
}

TEST(Text, AssigningAPartOfItselfKeepsTheBytes) {
  for (std::size_t n : kLengths) {
    if (n < 2) continue;
    SCOPED_TRACE(n);
    const std::string s = sample(n);
    Text t(s);
    t = t.view().substr(1);  // overlapping, one shorter
    expect_holds(t, s.substr(1));
    Text u(s);
    u = u.view().substr(n / 2);  // the back half, inside the object when it fits there
    expect_holds(u, s.substr(n / 2));
  }
}

TEST(Text, GrowsAndShrinksAcrossTheLocalCapacity) {
  Text t;
  std::string expected;
  for (int i = 0; i < 300; ++i) {
    expected.push_back(static_cast<char>('a' + i % 26));
    t = expected;
    ASSERT_EQ(t.view(), expected);
    ASSERT_EQ(t.c_str()[t.size()], '\0');
  }
  while (!expected.empty()) {
    expected.pop_back();
    t = expected;
    ASSERT_EQ(t.view(), expected);
    ASSERT_EQ(t.c_str()[t.size()], '\0');
  }
}

TEST(Text, HoldsAnyBytesAndComparesAsItsView) {
  const std::string bytes("a\0b\xff\xfe", 5);
  Text t(bytes);
  expect_holds(t, bytes);
  EXPECT_TRUE(t == std::string_view(bytes));
  EXPECT_TRUE(Text("abc") == "abc");
  EXPECT_TRUE("abc" == Text("abc"));
  EXPECT_TRUE(std::string("abc") == Text("abc"));
  EXPECT_FALSE(Text("abc") == Text("abd"));
  EXPECT_TRUE(Text(sample(kLocal + 1)) == Text(sample(kLocal + 1)));
  std::vector<Text> texts{"x", sample(200)};
  std::vector<Text> same = texts;
  EXPECT_EQ(texts, same);
}

// Lists and long texts built while an arena is in use behave as any others: copied, moved,
// grown and compared, after the arena is gone too.
TEST(TextInArena, ListsAndTextsBuiltInAnArenaAreOrdinaryValues) {
  const std::size_t before = arena_bytes().live;
  List<TextList> lists;
  TextList copy;
  {
    Arena arena;
    Arena::Use use(&arena);
    for (std::size_t i = 0; i < 200; ++i) {
      TextList& list = lists.emplace_back();
      for (std::size_t j = 0; j <= i % 9; ++j) list.emplace_back(sample(j * 11, static_cast<char>('a' + i % 20)));
    }
    copy = lists[57];
  }
  TextList moved = std::move(lists[57]);
  EXPECT_EQ(moved, copy);
  EXPECT_TRUE(lists[57].empty());
  lists[58] = copy;  // copied from outside the arena into a list made in it
  EXPECT_EQ(lists[58], copy);
  for (std::size_t k = 0; k < 50; ++k) lists[3].emplace_back(sample(40 + k, 'z'));  // grows on the heap
  EXPECT_EQ(lists[3].back().view(), sample(89, 'z'));
  EXPECT_EQ(lists[120].size(), 120u % 9 + 1);
  EXPECT_EQ(lists[120][3].view(), sample(33, static_cast<char>('a' + 120 % 20)));
  lists.clear();
  lists.shrink_to_fit();
  moved.clear();
  moved.shrink_to_fit();
  // The copy made while the arena was in use is the last value carved: it keeps its block.
  if (arena_carves()) {
    EXPECT_GT(arena_bytes().live, before);
  }
  copy.clear();
  copy.shrink_to_fit();
  EXPECT_EQ(arena_bytes().live, before);
}

}  // namespace
