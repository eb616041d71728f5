// The scan memory of a parser call: the scopes that hold it.
#include "scan_memory.hpp"

#include <new>

namespace brelmark::lex {
namespace {

// The text of the innermost ScanScope of this thread and its memory, made on first use.
struct ActiveScope {
  const char* begin = nullptr;
  const char* end = nullptr;
  ScanMemo* memo = nullptr;
};
thread_local ActiveScope t_scope;
// The brace-depth index this thread's new scan memories share, where they are of its text.
thread_local SharedDepthIndex* t_shared_index = nullptr;

}  // namespace

ScanMemo* memo_for(Input in) {
  if (!t_scope.begin || in.data() < t_scope.begin || in.data() + in.size() != t_scope.end) return nullptr;
  if (!t_scope.memo) {
    const Input text(t_scope.begin, static_cast<std::size_t>(t_scope.end - t_scope.begin));
    SharedDepthIndex* shared = t_shared_index;
    if (shared && (shared->text().data() != text.data() || shared->text().size() != text.size())) shared = nullptr;
    t_scope.memo = new ScanMemo(text, shared);
  }
  return t_scope.memo;
}

BraceDepthIndex& SharedDepthIndex::make() {
  std::lock_guard hold(lock_);
  if (!index_) {
    index_ = std::make_unique<BraceDepthIndex>(text_);
    made_.store(index_.get(), std::memory_order_release);
  }
  return *index_;
}

ShareDepthIndex::ShareDepthIndex(SharedDepthIndex& shared) noexcept : outer_(t_shared_index) {
  t_shared_index = &shared;
}

ShareDepthIndex::~ShareDepthIndex() { t_shared_index = outer_; }

ScanScope::ScanScope(Input text) {
  const char* end = text.data() + text.size();
  if (t_scope.begin && text.data() >= t_scope.begin && end == t_scope.end) return;  // shares the outer scope
  installed_ = true;
  outer_begin_ = t_scope.begin;
  outer_end_ = t_scope.end;
  outer_memo_ = t_scope.memo;
  t_scope = {text.data(), end, nullptr};
}

ScanScope::~ScanScope() {
  if (!installed_) return;
  delete t_scope.memo;
  t_scope = {outer_begin_, outer_end_, outer_memo_};
}

}  // namespace brelmark::lex
