// Every allocation of a parse can fail: the parse then throws std::bad_alloc to its caller, which
// the module turns into MemoryError, and never ends the process. This suite links the failing
// allocator (helpers/failing_allocator.hpp), which fails the Nth allocation, and reads each text
// once for every N up to the allocations a whole reading makes.
#include <new>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "brelmark/grammar.hpp"
#include "helpers/failing_allocator.hpp"

namespace {

using brelmark::ParseResult;

// Reads `text` with `read` once with no failure, counting its allocations, then once for each of
// them failing: each reading either gives the whole reading's outcome or throws std::bad_alloc.
template <class Read>
void every_allocation_may_fail(std::string_view text, Read read) {
  failing_allocator::reset_count();
  const bool whole = read(text);
  const long made = failing_allocator::count();
  ASSERT_GT(made, 0);
  for (long n = 0; n < made; ++n) {
    SCOPED_TRACE(testing::Message() << "allocation " << n << " of " << made << " fails");
    failing_allocator::fail_allocation(n);
    bool failed = false;
    bool outcome = false;
    try {
      outcome = read(text);
    } catch (const std::bad_alloc&) {
      failed = true;
    }
    EXPECT_TRUE(failing_allocator::disarm());
    if (!failed) {
      EXPECT_EQ(outcome, whole);
    }
  }
}

// Long quoted texts, lists and blocks reach the scan memory of the call, which allocates as it
// remembers what it scanned.
std::string long_texts() {
  const std::string quoted = "\"" + std::string(600, 'q') + "\nover lines { } \\\" " + std::string(600, 'r') + "\"";
  std::string members;
  for (int i = 0; i < 40; ++i) members += "        /Common/10.0.0." + std::to_string(i) + ":80 {\n            address 10.0.0.1\n        }\n";
  return "ltm pool /Common/p {\n    description " + quoted + "\n    monitor min 1 of { /Common/http /Common/tcp }\n" +
         "    members {\n" + members + "    }\n    metadata {\n        k {\n            value " + quoted +
         "\n        }\n    }\n    unknown-block { " + std::string(400, 'x') + " " + quoted + " }\n}\n";
}

TEST(OutOfMemory, EveryAllocationOfAnObjectGrammarMayFail) {
  const std::string pool = long_texts();
  every_allocation_may_fail(pool, [](std::string_view t) { return brelmark::parse_pool(t).ok(); });
  const std::string virtual_server = "ltm virtual /Common/v {\n    description " + pool.substr(pool.find('"'), 1220) +
                                     "\n    destination /Common/10.0.0.1:80\n    profiles {\n        /Common/tcp { }\n    }\n"
                                     "    rules {\n        /Common/r1\n        \"/Common/r 2\"\n    }\n}\n";
  every_allocation_may_fail(virtual_server, [](std::string_view t) { return brelmark::parse_virtual_server(t).ok(); });
}

TEST(OutOfMemory, EveryAllocationOfAWholeListingMayFail) {
  const std::string text = long_texts() + "ltm snatpool /Common/s {\n    members {\n        /Common/10.1.1.1\n    }\n}\n" +
                           "auth partition T {\n    description \"a\nb\"\n}\nsys x { " + std::string(500, 'y') + " }\n";
  every_allocation_may_fail(text, [](std::string_view t) {
    const auto config = brelmark::parse_config(t);
    return config.ok() && config.value().of<brelmark::ParsedPool>().size() == 1;
  });
}

}  // namespace
