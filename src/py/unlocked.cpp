// Taking the interpreter lock back, also while the interpreter is being finalised.
#include "py/unlocked.hpp"

#include <cxxabi.h>
#include <unistd.h>

namespace qv::py {

void take_lock_back(PyThreadState* state) noexcept {
  try {
    PyEval_RestoreThread(state);
  } catch (abi::__forced_unwind&) {
    // The interpreter is gone for this thread. Leaving this block would end the process (a forced
    // unwind that is caught must go on), so the thread sleeps until the process exits.
    for (;;) pause();
  }
}

}  // namespace qv::py
