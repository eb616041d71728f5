#pragma once
// The module's thread count: the one place that reads the environment variable which sets it.
//
// The parallel steps (LTM(text), to_json() of long lists) take their count as an argument. The
// class bodies ask for it here where a call enters the module and its step is worth more than one
// thread, while the interpreter lock is held (Python code changes the environment only with it),
// and hand it down: a change of os.environ takes effect at a call, never during one.
#include <cstddef>
#include <cstdlib>

#include <runtime/threads.hpp>

namespace qv::py {

// The environment variable that sets the threads of every parallel step: a whole number from 1 to
// runtime::kMaxWorkers (1: one pass on the calling thread); any other value is ignored.
inline constexpr const char* kThreadsVariable = "QUILVARN_THREADS";

// The threads of a call's parallel step: kThreadsVariable's count, else one per usable CPU, at
// most runtime::kDefaultMaxWorkers (runtime::thread_count). Read at each call.
inline std::size_t thread_count() noexcept { return runtime::thread_count(std::getenv(kThreadsVariable)); }

}  // namespace qv::py
