// Large buffers keep what is written to them, whatever the huge-page advice gives, and read
// zeros only in the whole pages given back.
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include <unistd.h>

#include "runtime/huge_pages.hpp"

namespace {

TEST(LargeVector, GrowsAndKeepsItsElementsAcrossTheHugePageSize) {
  // From a few elements to well past the size that asks for huge pages, growing one at a time,
  // so that every move into a new (advised) buffer is checked.
  runtime::LargeVector<std::uint64_t> v;
  const std::size_t count = 3 * runtime::kHugePageMinimum / sizeof(std::uint64_t);
  for (std::uint64_t k = 0; k < count; ++k) v.push_back(k * 2654435761u);
  ASSERT_EQ(v.size(), count);
  for (std::uint64_t k = 0; k < count; k += 4099) ASSERT_EQ(v[k], k * 2654435761u) << k;
  EXPECT_EQ(v.back(), (count - 1) * 2654435761u);
}

TEST(PreferHugePages, LeavesTheBytesOfAnyRangeAsTheyWere) {
  // Ranges below the minimum, unaligned at both ends, and of whole huge pages.
  std::vector<unsigned char> bytes(3 * runtime::kHugePageMinimum + 12345);
  std::iota(bytes.begin(), bytes.end(), static_cast<unsigned char>(7));
  const std::vector<unsigned char> before = bytes;
  for (auto [offset, size] : {std::pair<std::size_t, std::size_t>{0, 0},
                              {1, 4096},
                              {3, runtime::kHugePageMinimum - 1},
                              {5, runtime::kHugePageMinimum + 1},
                              {0, bytes.size()}}) {
    runtime::prefer_huge_pages(bytes.data() + offset, size);
  }
  runtime::prefer_huge_pages(nullptr, 0);
  EXPECT_EQ(bytes, before);
}

TEST(GiveBackPages, ZeroesOnlyTheWholePagesInside) {
  // A buffer of bytes 1 to 255: the pages wholly inside the range read as zeros, and every byte
  // outside them, in pages the range covers only in part, stays as it was.
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> bytes(64 * page);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i % 255 + 1);
  const std::vector<unsigned char> before = bytes;
  const std::size_t from = 3 * page + 100, to = 40 * page + 7;
  runtime::give_back_pages(bytes.data() + from, to - from);
  runtime::give_back_pages(bytes.data() + 50 * page + 1, page - 2);  // no whole page: nothing
  std::size_t zeroed = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == 0) {
      ++zeroed;
      ASSERT_TRUE(i >= from && i < to) << i;
    } else {
      ASSERT_EQ(bytes[i], before[i]) << i;
    }
  }
  EXPECT_GE(zeroed, 36 * page);  // the whole pages of 37 pages less 93 bytes
}

TEST(ReservePreferringHugePages, KeepsTheTextAndGivesAtLeastTheRoomAsked) {
  // Below the minimum (std::string's own reserve), past it from a short and from a long text, and
  // a room already there (nothing moves).
  std::string text = "head\0tail";
  text.push_back('\0');
  std::string expected = text;
  for (std::size_t room : {std::size_t{100}, runtime::kHugePageMinimum + 3, 3 * runtime::kHugePageMinimum}) {
    runtime::reserve_preferring_huge_pages(text, room);
    EXPECT_GE(text.capacity(), room);
    EXPECT_EQ(text, expected);
    text.append(room / 2, 'x');
    expected.append(room / 2, 'x');
  }
  const char* data = text.data();
  runtime::reserve_preferring_huge_pages(text, 10);
  EXPECT_EQ(text.data(), data);
  EXPECT_EQ(text, expected);
}

}  // namespace
