// Large buffers: asking for huge pages.
#include "runtime/huge_pages.hpp"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace runtime {

// Advises huge pages only for whole 2 MB pages inside the buffer, with the start rounded up and
// the end rounded down; for example, start 0x1F0000 with 0x400000 bytes advises 0x200000 to
// 0x400000.
void prefer_huge_pages(const void* data, std::size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  if (bytes < kHugePageMinimum) return;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (start + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t end = (start + bytes) & ~(kHuge - 1);
  if (end <= first) return;
  // Advice only: where it is refused (no huge pages, an old kernel) the buffer works as before.
  (void)madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

// Rounds inward to whole system pages, so partial pages at either end, which may hold neighbouring
// heap data, are left alone; the dropped pages stay mapped and are refilled on their next touch.
void give_back_pages(void* data, std::size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_DONTNEED)
  static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (start + page - 1) & ~(page - 1);
  const std::uintptr_t end = (start + bytes) & ~(page - 1);
  if (first < end) (void)madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
#else
  (void)data;
  (void)bytes;
#endif
}

void reserve_preferring_huge_pages(std::string& text, std::size_t capacity) {
  if (capacity <= text.capacity()) return;
  if (capacity < kHugePageMinimum) {
    text.reserve(capacity);
    return;
  }
  // A fresh buffer gets the advice before assign() first writes it; the old buffer leaves with
  // grown after the swap.
  std::string grown;
  grown.reserve(capacity);
  prefer_huge_pages(grown.data(), grown.capacity());
  grown.assign(text);
  text.swap(grown);
}

}  // namespace runtime
