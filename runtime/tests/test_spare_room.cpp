// A vector takes the elements built in its spare room as its own, with none moved or copied.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "runtime/spare_room.hpp"

namespace {

// Counts its constructions and destructions, and fails a test where it is copied or moved.
struct Counted {
  static inline int built = 0;
  static inline int destroyed = 0;
  explicit Counted(std::string v) : value(std::move(v)) { ++built; }
  Counted(const Counted&) { ADD_FAILURE() << "copied"; }
  Counted(Counted&& other) noexcept : value(std::move(other.value)) { ADD_FAILURE() << "moved"; }
  ~Counted() { ++destroyed; }
  std::string value;
};

TEST(SpareRoom, TheVectorTakesWhatWasBuiltThereAndDestroysItOnce) {
  Counted::built = Counted::destroyed = 0;
  {
    runtime::SpareRoomVector<Counted> v;
    v.reserve(10);
    v.emplace_back("first");
    const Counted* data = v.data();
    // Two shares of the room, filled out of order, as two threads may.
    std::construct_at(v.data() + 3, "fourth");
    for (int k = 1; k < 3; ++k) std::construct_at(v.data() + k, "share " + std::to_string(k));
    runtime::take_built(v, 3);
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(v.data(), data);
    EXPECT_EQ(v[0].value, "first");
    EXPECT_EQ(v[1].value, "share 1");
    EXPECT_EQ(v[2].value, "share 2");
    EXPECT_EQ(v[3].value, "fourth");
    EXPECT_EQ(Counted::built, 4);
    EXPECT_EQ(Counted::destroyed, 0);
    v.emplace_back("after");  // within the room: elements built the usual way still are
    EXPECT_EQ(v.back().value, "after");
  }
  EXPECT_EQ(Counted::destroyed, 5);
}

}  // namespace
