// The scan memory of a parser call and the room of its lists: the context that holds them.
#include <new>

#include "scan_memory.hpp"
#include "spares.hpp"

namespace brelmark::lex {

ParseContext::~ParseContext() {
  delete memo_;
  delete spares_;
}

ParseContext& ParseContext::plain() noexcept {
  static ParseContext none{Input()};
  return none;
}

ScanMemo* ParseContext::make_memo() {
  const Input text(begin_, static_cast<std::size_t>(end_ - begin_));
  SharedDepthIndex* shared = shared_;
  if (shared && (shared->text().data() != text.data() || shared->text().size() != text.size())) shared = nullptr;
  memo_ = new ScanMemo(text, shared);
  return memo_;
}

Spares* ParseContext::make_spares() noexcept {
  // The context of no text is every thread's: it keeps nothing.
  if (!spares_ && begin_) spares_ = new (std::nothrow) Spares();
  return spares_;
}

BraceDepthIndex& SharedDepthIndex::make() {
  std::lock_guard hold(lock_);
  if (!index_) {
    index_ = std::make_unique<BraceDepthIndex>(text_);
    made_.store(index_.get(), std::memory_order_release);
  }
  return *index_;
}

}  // namespace brelmark::lex
