#pragma once
// Running a few pieces of work at the same time, and the thread counts a machine offers.
//
// Nothing here reads the environment: a program that lets its users set a thread count reads its
// own variable where it is entered and passes the text to thread_count(), and the count on.
#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>

namespace runtime {

// The most threads one piece of work runs on (the calling thread among them), and so the largest
// count a setting may ask for.
inline constexpr std::size_t kMaxWorkers = 64;
// The most threads default_thread_count() gives, whatever the machine.
inline constexpr std::size_t kDefaultMaxWorkers = 8;

// The CPUs this process may run on: those of its affinity mask, fewer where a cgroup CPU quota
// allows less (rounded up to whole CPUs); at least 1.
std::size_t usable_cpus() noexcept;

// A CPU quota of a cgroup, as its files write it, in whole CPUs rounded up; nothing where the
// text sets no limit or does not read as one. v2: the "cpu.max" text ("max 100000", "150000
// 100000"); v1: "cpu.cfs_quota_us" and "cpu.cfs_period_us" (a quota of -1: no limit).
std::optional<std::size_t> cgroup2_quota(std::string_view cpu_max) noexcept;
std::optional<std::size_t> cgroup1_quota(std::string_view quota_us, std::string_view period_us) noexcept;

// A thread count given as text (a setting's value): a whole number from 1 to kMaxWorkers, blanks
// around it allowed, else nothing (also for no text).
std::optional<std::size_t> parse_thread_count(const char* text) noexcept;

// The threads worth giving the pieces of one piece of work where nothing is chosen: one per usable
// CPU, at most kDefaultMaxWorkers. Looked at each call, so that a process may change its mask.
std::size_t default_thread_count() noexcept;

// The threads a setting gives (1: one pass on the calling thread): its count where
// parse_thread_count() reads one, else default_thread_count().
std::size_t thread_count(const char* setting) noexcept;

// Of `wanted` threads for one piece of work (the calling thread among them), as many as the
// process's address-space limit (RLIMIT_AS) has room for while `kept` bytes, and kKeptBesides more
// for the rest of the process, stay free for the work itself, at least 1; all of them without a
// limit. `kept` is what the work takes done on the calling thread alone, which a caller falls back
// to where its pieces run out of memory: with that room left, more headroom never turns the work
// into a failure. Workers already started and free take no more room; each new one takes its stack
// and the heap the C library makes for a thread at its first allocation (glibc reserves 64 MB of
// address space for it, twice that for a moment), which stay taken after the work. Without this, a
// worker count fit for the machine would leave a process under a limit too little room for the work
// with more headroom than with less.
inline constexpr std::size_t kKeptBesides = std::size_t{32} << 20;
std::size_t threads_with_room(std::size_t wanted, std::size_t kept) noexcept;

// Calls call(context, k) for every k in [0, count) at the same time: k = 0 on the calling thread,
// each other on a worker thread, or on the calling thread after k = 0 where no worker is free and
// none can be started. Returns once every call has returned. `call` must not throw.
//
// The workers are kept for later calls. A worker makes every per-thread block of the loaded
// modules (the C++ runtime's exception state among them) when it starts, with memory it has just
// found free, so that a piece that runs out of memory on it can throw and be caught there: a block
// the C library made on first use would end the process if memory ran out at that moment. A worker
// that finds no memory free ends before touching any, and its pieces run on the calling thread.
// A forked child starts workers of its own.
void run_pieces(std::size_t count, void (*call)(void* context, std::size_t k), void* context);

// Makes the calling thread's per-thread blocks as a worker makes its own when it starts, once per
// thread: true once they are made; false, with none touched, where the memory for them is not free.
// Code that must report running out of memory rather than end the process calls it before
// anything that may throw.
bool thread_blocks_made() noexcept;

// run_pieces() with run(k): `run` must not throw.
template <class Run>
void run_at_once(std::size_t count, Run&& run) {
  using Callable = std::remove_reference_t<Run>;
  void* context = const_cast<void*>(static_cast<const void*>(std::addressof(run)));
  run_pieces(count, [](void* c, std::size_t k) { (*static_cast<Callable*>(c))(k); }, context);
}

}  // namespace runtime
