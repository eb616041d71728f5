// The one result shape: a value or an error, told apart, compared, and moved out; and the same with
// no value, a success or an error.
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

using Filled = Result<void, std::string>;

// Appends n to `out` when it is even; a call that gives nothing back but whether it did it.
Filled append_even(std::string& out, int n) {
  if (n % 2 != 0) return "odd: " + std::to_string(n);
  out += std::to_string(n);
  return {};
}

TEST(ResultWithoutValue, HoldsASuccessOrAnError) {
  std::string out;
  const Filled done = append_even(out, 4);
  EXPECT_TRUE(done.ok());
  EXPECT_TRUE(static_cast<bool>(done));
  const Filled refused = append_even(out, 3);
  ASSERT_FALSE(refused.ok());
  EXPECT_FALSE(static_cast<bool>(refused));
  EXPECT_EQ(refused.error(), "odd: 3");
  EXPECT_EQ(out, "4");
  EXPECT_EQ(Filled::failure("no room").error(), "no room");
}

TEST(ResultWithoutValue, ComparesAndMovesItsErrorOut) {
  std::string out;
  EXPECT_EQ(append_even(out, 2), Filled());
  EXPECT_EQ(append_even(out, 5), Filled("odd: 5"));
  EXPECT_NE(append_even(out, 5), Filled("odd: 7"));
  EXPECT_NE(append_even(out, 5), Filled());
  Result<void, std::unique_ptr<int>> failed = std::make_unique<int>(9);
  std::unique_ptr<int> taken = std::move(failed).error();
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(*taken, 9);
}

}  // namespace
