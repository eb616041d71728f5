#pragma once
// Vectors whose elements may be built ahead in their spare room (the storage between size and
// capacity), by several threads each in a share of its own, and then taken as the vector's with
// no element moved: a reserved room costs what is built in it, where a room made with resize()
// would be value-initialised, and its memory written, for every element it may hold.
#include <cstddef>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace runtime {

// What an element "built there" is constructed from: nothing, as it stands already.
struct BuiltThere {};

// std::allocator, whose construction from BuiltThere leaves the element as it stands.
template <class T>
struct SpareRoomAllocator {
  using value_type = T;
  using is_always_equal = std::true_type;
  using propagate_on_container_move_assignment = std::true_type;

  SpareRoomAllocator() noexcept = default;
  template <class U>
  SpareRoomAllocator(const SpareRoomAllocator<U>&) noexcept {}  // NOLINT(google-explicit-constructor)

  T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
  void deallocate(T* p, std::size_t n) noexcept { std::allocator<T>{}.deallocate(p, n); }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    if constexpr (!std::is_same_v<std::tuple<std::remove_cvref_t<Args>...>, std::tuple<BuiltThere>>) {
      std::construct_at(p, std::forward<Args>(args)...);
    }
  }

  template <class U>
  friend bool operator==(const SpareRoomAllocator&, const SpareRoomAllocator<U>&) noexcept {
    return true;
  }
};

template <class T>
using SpareRoomVector = std::vector<T, SpareRoomAllocator<T>>;

// Makes the `count` elements that stand at the start of the spare room of `v` (each built there,
// e.g. by std::construct_at at v.data() + v.size() + i) its last ones; `v` then destroys them as
// it destroys its own. `count` is at most v.capacity() - v.size(), so that nothing moves.
template <class T>
void take_built(SpareRoomVector<T>& v, std::size_t count) noexcept {
  for (std::size_t k = 0; k < count; ++k) v.emplace_back(BuiltThere{});
}

}  // namespace runtime
