// The replaced allocation functions (failing_allocator.hpp). This object must be linked whole
// (meson.build), so that its definitions, not the C++ library's, are the program's.
#include "failing_allocator.hpp"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <thread>

namespace failing_allocator {
namespace {

// Allocations left before the armed one; negative: none is armed.
std::atomic<long> g_allocations_left{-1};
std::atomic<long> g_allocations_made{0};
std::atomic<bool> g_failed_on_arming_thread{false};
std::atomic<std::thread::id> g_arming_thread;

// True where this allocation is the armed one.
bool fails_now() noexcept {
  g_allocations_made.fetch_add(1, std::memory_order_relaxed);
  if (g_allocations_left.load(std::memory_order_relaxed) < 0 || g_allocations_left.fetch_sub(1) != 0) return false;
  g_failed_on_arming_thread = std::this_thread::get_id() == g_arming_thread.load();
  return true;
}

}  // namespace

void reset_count() noexcept { g_allocations_made = 0; }
long count() noexcept { return g_allocations_made; }

void fail_allocation(long n) noexcept {
  g_arming_thread = std::this_thread::get_id();
  g_failed_on_arming_thread = false;
  g_allocations_left = n;
}

bool disarm() noexcept { return g_allocations_left.exchange(-1) < 0; }

bool failed_on_arming_thread() noexcept { return g_failed_on_arming_thread; }

}  // namespace failing_allocator

namespace {

// The block of a nothrow form: nullptr where it is the armed failure or the heap has no room.
void* allocate_or_null(std::size_t size) noexcept {
  if (failing_allocator::fails_now()) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}

// The block of a throwing form.
void* allocate(std::size_t size) {
  if (void* p = allocate_or_null(size)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate_or_null(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate_or_null(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
