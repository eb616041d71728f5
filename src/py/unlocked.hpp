#pragma once
// Work done without the interpreter lock, so that other Python threads run meanwhile.
#include <Python.h>

#include <cstddef>

namespace qv::py {

// Takes the interpreter lock back for the thread that gave it away as `state`. A thread that asks
// for it while the interpreter is being finalised never gets it: CPython 3.9 to 3.13 end the
// thread there with pthread_exit, a forced unwind through the caller's frames, and later versions
// keep it waiting. The unwind is stopped here, for the frames above hold Python references that
// nothing may release now (and an unwind that meets a noexcept frame ends the process): the thread
// waits as later versions make it wait, until the process exits with its own status.
void take_lock_back(PyThreadState* state) noexcept;

// Releases the interpreter lock for its life and takes it again when it ends, also when an
// exception leaves the scope (so the exception reaches Python with the lock held). What runs
// meanwhile must not touch Python: no object, no reference count, no error state.
class WithoutLock {
 public:
  WithoutLock() noexcept : state_(PyEval_SaveThread()) {}
  ~WithoutLock() { take_lock_back(state_); }
  WithoutLock(const WithoutLock&) = delete;
  WithoutLock& operator=(const WithoutLock&) = delete;

 private:
  PyThreadState* state_;
};

// Inputs from this size on are read without the lock; below it, giving the lock away and taking
// it again would cost more than other threads gain.
inline constexpr std::size_t kUnlockedFrom = std::size_t{1} << 16;

// work(), without the lock when `input_bytes` reaches kUnlockedFrom.
template <class Work>
decltype(auto) unlocked_for(std::size_t input_bytes, Work&& work) {
  if (input_bytes < kUnlockedFrom) return work();
  WithoutLock released;
  return work();
}

}  // namespace qv::py
