// The JSON writer's pieces short of memory: a long list written in pieces falls back to one go
// on the calling thread where an allocation of the pieces fails, on a worker or while the pieces
// are joined, and gives the text of the single pass. The json suite links the failing allocator
// (helpers/failing_allocator.hpp), which, once armed, fails the Nth allocation of any thread.
#include <gtest/gtest.h>

#include <runtime/threads.hpp>

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>

#include "formats/json/common.hpp"
#include "helpers/failing_allocator.hpp"
#include "test_records.hpp"

namespace {

using namespace qv;

// `count` items; each mask of `mask_controls` control characters, which the writer escapes in six
// bytes where its estimate counts one, so that the joined text outgrows the room reserved for it.
qv::test::Batch batch_of(std::size_t count, std::size_t mask_controls) {
  qv::test::Batch batch;
  batch.name = "b";
  for (std::size_t i = 0; i < count; ++i) {
    qv::test::Item& it = batch.items.emplace_back();
    it.name = "item-" + std::to_string(i);
    it.mask = mask_controls == 0 ? std::string("m") : std::string(mask_controls, '\x01');
    it.words = {std::to_string(i * 7)};
    it.count = static_cast<std::uint16_t>(i);
  }
  return batch;
}

std::string written(const qv::test::Batch& batch, std::size_t threads) {
  std::string out;
  EXPECT_TRUE(json::write_record(out, record::record_def<qv::test::Batch>, &batch, threads));
  return out;
}

// Every allocation of a write on eight threads fails in turn, one per write: the first, the room
// of the text, throws std::bad_alloc as the single pass's would; any later one, on a worker or on
// the calling thread, leaves the text of the single pass. Where the text outgrows its room, the
// last allocation is the growth of the joined text, on the calling thread.
TEST(JsonWriteOutOfMemory, PiecesShortOfMemoryFallBackToOneGo) {
  struct Case {
    const char* shape;
    std::size_t mask_controls;
    bool join_grows;
  };
  for (Case c : {Case{"plain masks", 0, false}, Case{"masks escaped beyond the estimate", 40, true}}) {
    SCOPED_TRACE(c.shape);
    const qv::test::Batch batch = batch_of(5000, c.mask_controls);
    const std::string expected = written(batch, 1);
    ASSERT_EQ(written(batch, 8), expected);  // the workers started, as every write below finds them
    failing_allocator::reset_count();
    ASSERT_EQ(written(batch, 8), expected);
    const long made = failing_allocator::count();
    ASSERT_GT(made, 8);  // a text of each piece at least
    std::size_t on_caller = 0;
    std::size_t on_workers = 0;
    for (long n = 0; n < made; ++n) {
      SCOPED_TRACE(testing::Message() << "allocation " << n << " of " << made << " fails");
      failing_allocator::fail_allocation(n);
      std::string out;
      bool threw = false;
      try {
        EXPECT_TRUE(json::write_record(out, record::record_def<qv::test::Batch>, &batch, 8));
      } catch (const std::bad_alloc&) {
        threw = true;
      }
      EXPECT_TRUE(failing_allocator::disarm());
      EXPECT_EQ(threw, n == 0);
      if (!threw) {
        EXPECT_EQ(out, expected);
      }
      if (n > 0) ++(failing_allocator::failed_on_arming_thread() ? on_caller : on_workers);
      if (n == made - 1 && c.join_grows) {
        EXPECT_TRUE(failing_allocator::failed_on_arming_thread());
      }
    }
    // Both sides were tried: the pieces' texts on the workers, and the calling thread's piece and
    // join.
    EXPECT_GT(on_workers, 0u);
    EXPECT_GT(on_caller, 0u);
  }
}

}  // namespace
