// The one result shape: a value or an error, told apart, compared, and moved out.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "runtime/result.hpp"

namespace {

enum class Why { no_room, bad_text };

using runtime::Result;
using Halved = Result<int, Why>;

Halved halve(int n) {
  if (n % 2 != 0) return Why::bad_text;
  return n / 2;
}

TEST(Result, HoldsAValueOrAnError) {
  const Halved even = halve(8);
  ASSERT_TRUE(even.ok());
  EXPECT_TRUE(static_cast<bool>(even));
  EXPECT_EQ(even.value(), 4);
  const Halved odd = halve(7);
  ASSERT_FALSE(odd.ok());
  EXPECT_FALSE(static_cast<bool>(odd));
  EXPECT_EQ(odd.error(), Why::bad_text);
  EXPECT_EQ(Halved::failure(Why::no_room).error(), Why::no_room);
}

TEST(Result, ComparesByWhatItHolds) {
  EXPECT_EQ(halve(8), halve(8));
  EXPECT_NE(halve(8), halve(6));
  EXPECT_EQ(halve(7), Halved(Why::bad_text));
  EXPECT_NE(halve(7), Halved(Why::no_room));
  EXPECT_NE(halve(8), Halved(Why::no_room));
}

TEST(Result, AValueMovesOut) {
  Result<std::unique_ptr<int>, std::string> made = std::make_unique<int>(3);
  std::unique_ptr<int> taken = std::move(made).value();
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(*taken, 3);
  Result<std::unique_ptr<int>, std::string> failed = std::string("no room");
  EXPECT_EQ(failed.error(), "no room");
}

}  // namespace
