// The arenas: what is carved from them, that every allocation may be freed anywhere, at
// any time, its block going back once the arena and all of its allocations are done, and which of
// the blocks given back are kept.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "runtime/arena.hpp"

namespace {

using runtime::Arena;
using runtime::arena_allocate;
using runtime::arena_bytes;
using runtime::arena_carves;
using runtime::arena_deallocate;

constexpr std::size_t kFirst = Arena::kFirstBlockBytes;  // an arena's first block

struct Piece {
  unsigned char* data;
  std::size_t size;
  unsigned char fill;
};

void expect_intact(const Piece& p) {
  for (std::size_t i = 0; i < p.size; ++i) ASSERT_EQ(p.data[i], p.fill) << "byte " << i << " of " << p.size;
}

// Sizes on both sides of the carving limit, and blocks' worth of them.
std::vector<Piece> allocate_many(std::size_t count) {
  const std::size_t sizes[] = {0, 1, 15, 16, 17, 100, Arena::kLargest - 1, Arena::kLargest,
                               Arena::kLargest + 1, 10000};
  std::vector<Piece> pieces;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t size = sizes[i % std::size(sizes)];
    auto* data = static_cast<unsigned char*>(arena_allocate(size));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(data) % alignof(std::max_align_t), 0u);
    const auto fill = static_cast<unsigned char>(i * 7 + 1);
    std::memset(data, fill, size);
    pieces.push_back({data, size, fill});
  }
  return pieces;
}

TEST(Arena, AllocationsOutlastTheirArenaAndAreFreedOnAnyThreadInAnyOrder) {
  const std::size_t before = arena_bytes().live;
  std::vector<Piece> pieces;
  {
    Arena arena;
    Arena::Use use(&arena);
    pieces = allocate_many(3000);  // several blocks, growing
    if (arena_carves()) {
      EXPECT_GT(arena_bytes().live, before + 3 * kFirst);
    }
    // Some freed while the arena still carves, the rest kept.
    for (std::size_t i = 0; i < pieces.size(); i += 3) arena_deallocate(pieces[i].data);
    for (std::size_t i = 1; i < pieces.size(); i += 3) expect_intact(pieces[i]);
  }
  // The arena is gone: what is left is whole, and is freed by other threads, from the end.
  for (std::size_t i = 1; i < pieces.size(); i += 3) expect_intact(pieces[i]);
  std::vector<std::thread> threads;
  for (std::size_t t = 1; t <= 2; ++t) {
    threads.emplace_back([&pieces, t] {
      for (std::size_t i = pieces.size(); i-- > 0;) {
        if (i % 3 == t) arena_deallocate(pieces[i].data);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(arena_bytes().live, before);
}

TEST(Arena, ABlockWhoseAllocationsAreAllFreedGoesBackWhenItsArenaIsDone) {
  const std::size_t before = arena_bytes().live;
  {
    Arena arena;
    Arena::Use use(&arena);
    for (const Piece& p : allocate_many(500)) arena_deallocate(p.data);
  }
  EXPECT_EQ(arena_bytes().live, before);
  { Arena unused; }  // an arena that carved nothing holds nothing
  EXPECT_EQ(arena_bytes().live, before);
}

// One use of the arenas, as a parse is one: `arenas` arenas (the pieces of a parallel parse), each
// in use on a thread of its own, carve `bytes` between them in allocations of 200 bytes; the
// arenas end together, and the allocations, the parse's result, outlive them.
std::vector<void*> use_arenas(std::size_t bytes, std::size_t arenas = 1) {
  std::vector<Arena> pieces(arenas);
  std::vector<std::vector<void*>> carved(arenas);
  std::vector<std::thread> threads;
  for (std::size_t k = 0; k < arenas; ++k) {
    threads.emplace_back([&, k] {
      Arena::Use use(&pieces[k]);
      for (std::size_t n = 0; n < bytes / arenas / 200; ++n) carved[k].push_back(arena_allocate(200));
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::vector<void*> result;
  for (const auto& piece : carved) result.insert(result.end(), piece.begin(), piece.end());
  return result;
}

void free_all(const std::vector<void*>& result) {
  for (void* p : result) arena_deallocate(p);
}

constexpr std::size_t kLargeUse = std::size_t{8} << 20;

TEST(Arena, BlocksGivenBackAreKeptForTheNextLargeUses) {
  if (!arena_carves()) GTEST_SKIP() << "every allocation is the heap's under the address sanitizer";
  const std::size_t live = arena_bytes().live;
  free_all(use_arenas(kLargeUse, 4));
  const auto after_one = arena_bytes();
  EXPECT_GE(after_one.kept, kLargeUse);  // the blocks of one use, given back and kept
  EXPECT_LE(after_one.kept, after_one.cap);
  EXPECT_EQ(after_one.live, live);
  // Back to back, the next uses take them again: no block is freed, none more is kept.
  for (int n = 0; n < 3; ++n) {
    free_all(use_arenas(kLargeUse, 4));
    const auto after = arena_bytes();
    EXPECT_EQ(after.kept, after_one.kept) << n;
    EXPECT_EQ(after.freed, after_one.freed) << n;
  }
}

// What follows a large use, each use of the same size: arenas that carve nothing (small texts'),
// a block's worth, or a smaller use of many blocks.
class ArenaAfterLargeUse : public testing::TestWithParam<std::size_t> {};

TEST_P(ArenaAfterLargeUse, KeptBlocksShrinkToWhatTheLaterUsesTake) {
  if (!arena_carves()) GTEST_SKIP() << "every allocation is the heap's under the address sanitizer";
  const std::size_t later = GetParam();
  const std::size_t live = arena_bytes().live;
  free_all(use_arenas(kLargeUse, 4));
  const auto large = arena_bytes();
  auto use_later = [later] { free_all(use_arenas(later)); };
  // Kept through a smaller use or two, for a large one coming back.
  use_later();
  EXPECT_GE(arena_bytes().kept, kLargeUse);
  // Then freed down to what the smaller uses take.
  for (std::size_t n = 0; n < 2 * Arena::kUsesRemembered; ++n) use_later();
  const auto after = arena_bytes();
  EXPECT_EQ(after.live, live);
  EXPECT_LE(after.kept, later ? later * 5 / 4 + Arena::kLargestBlockBytes : 0);  // with the heads
  EXPECT_GE(after.kept, later);  // still kept for the smaller uses
  EXPECT_GE(after.freed - large.freed, kLargeUse - after.kept);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ArenaAfterLargeUse, testing::Values(0, 200, 1 << 20));

TEST(Arena, UsesOnManyThreadsAtOnceKeepTheirCountsWhole) {
  if (!arena_carves()) GTEST_SKIP() << "every allocation is the heap's under the address sanitizer";
  const std::size_t live = arena_bytes().live;
  // Large and small uses on four threads at once, each result freed by whichever thread takes it
  // from the queue next, mostly another one.
  std::mutex lock;
  std::vector<std::vector<void*>> queue;
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < 4; ++t) {
    threads.emplace_back([&lock, &queue, t] {
      for (std::size_t round = 0; round < 40; ++round) {
        std::vector<void*> mine = use_arenas(round % 5 == t % 5 ? std::size_t{1} << 20 : 400, 1 + round % 2);
        std::vector<void*> taken;
        {
          std::lock_guard hold(lock);
          queue.push_back(std::move(mine));
          if (queue.size() > 3) {
            taken = std::move(queue.front());
            queue.erase(queue.begin());
          }
        }
        free_all(taken);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const auto& result : queue) free_all(result);
  for (std::size_t n = 0; n < 2 * Arena::kUsesRemembered; ++n) { Arena small; }
  const auto after = arena_bytes();
  EXPECT_EQ(after.live, live);
  EXPECT_EQ(after.kept, 0u);
}

// A child forked while another thread's arena holds blocks has no such arena: its uses end, and
// the blocks kept before the fork are freed as in any process.
TEST(Arena, AForkedChildFreesItsKeptBlocks) {
  if (!arena_carves()) GTEST_SKIP() << "every allocation is the heap's under the address sanitizer";
  free_all(use_arenas(kLargeUse));
  ASSERT_GE(arena_bytes().kept, kLargeUse);
  std::mutex lock;
  std::condition_variable changed;
  bool carving = false, done = false;
  std::thread holder([&] {
    Arena arena;
    Arena::Use use(&arena);
    void* p = arena_allocate(200);
    std::unique_lock hold(lock);
    carving = true;
    changed.notify_all();
    changed.wait(hold, [&] { return done; });
    arena_deallocate(p);
  });
  {
    std::unique_lock hold(lock);
    changed.wait(hold, [&] { return carving; });
  }
  const pid_t child = fork();
  if (child == 0) {
    for (std::size_t n = 0; n < 2 * Arena::kUsesRemembered; ++n) { Arena small; }
    _exit(arena_bytes().kept == 0 ? 0 : 1);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  {
    std::lock_guard hold(lock);
    done = true;
  }
  changed.notify_all();
  holder.join();
}

TEST(Arena, OnlyTheThreadUsingAnArenaCarvesFromItAndUsesNest) {
  if (!arena_carves()) GTEST_SKIP() << "every allocation is the heap's under the address sanitizer";
  const std::size_t before = arena_bytes().live;
  Arena outer, inner;
  void* heap_one = nullptr;
  void* carved = nullptr;
  {
    Arena::Use use(&outer);
    carved = arena_allocate(8);
    EXPECT_EQ(arena_bytes().live, before + kFirst);
    std::thread other([&] { heap_one = arena_allocate(8); });  // no arena in use there
    other.join();
    EXPECT_EQ(arena_bytes().live, before + kFirst);
    {
      Arena::Use nested(&inner);
      arena_deallocate(arena_allocate(8));
      EXPECT_EQ(arena_bytes().live, before + 2 * kFirst);
    }
    arena_deallocate(arena_allocate(8));  // the outer one again: no new block
    EXPECT_EQ(arena_bytes().live, before + 2 * kFirst);
    {
      Arena small;
      Arena::Use none(small.for_text(Arena::kSmallestText - 1));  // a small text: the heap
      EXPECT_EQ(small.for_text(Arena::kSmallestText), &small);
      arena_deallocate(arena_allocate(8));
      EXPECT_EQ(arena_bytes().live, before + 2 * kFirst);
    }
  }
  arena_deallocate(arena_allocate(8));  // no arena in use: the heap's
  EXPECT_EQ(arena_bytes().live, before + 2 * kFirst);
  arena_deallocate(heap_one);
  arena_deallocate(carved);
}

}  // namespace
