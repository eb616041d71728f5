// The Python class LTM; its document members are the shared record members of
// py_records/members.hpp.
#include "classes/classes.hpp"
#include "py_records/members.hpp"
#include "py_records/thread_count.hpp"
#include "py/unlocked.hpp"

namespace qv::ltm {

// ---- Python members -----------------------------------------------------------------------------

namespace {

using py::Arguments;
using py::ArgumentSpec;

constexpr ArgumentSpec kLtmNew{"LTM", "__new__", {"val"}, 1};

// A large text is parsed and converted without the interpreter lock: the text is the argument's
// own buffer, which the caller holds, and the new value is nobody else's until it is returned. The
// thread count is read from the environment before, with the lock held, and only for a text that
// is cut (py_records/thread_count.hpp). What was skipped is told in one UserWarning once the
// value is built; a filter that turns the warning into an error makes the call raise it, and the
// value goes.
LTM ltm_body_new(const Arguments& args) {
  std::string_view text = args.get<std::string_view>(0);
  const std::size_t workers = ltm_workers(text.size(), ltm_cuts(text.size()) ? py::thread_count() : 1);
  SkippedObjects skipped;
  std::string warning;
  LTM ltm = py::unlocked_for(text.size(), [&] {
    LTM value = ltm_from_text(text, workers, &skipped);
    if (!skipped.empty()) warning = skipped_message(text, skipped);
    return value;
  });
  warn(warning);
  return ltm;
}

}  // namespace
}  // namespace qv::ltm

namespace qv::py {

// The list attributes hand out new lists of new objects and take any sequence (not a str) of
// objects of the element class, copied; the first bad item leaves the list as it was.
std::span<const Item> ClassInfo<ltm::LTM>::items() {
  using namespace ltm;
  static constexpr auto table = item_table(
      record_fields<LTM>(),
      static_method<&record_new_default<LTM>>("new_default"),
      record_readers<LTM>(),
      record_writers<LTM>(),
      slot_new<kLtmNew, &ltm_body_new>(),
      slot_str<&ltm_str>(),
      slot_repr<&ltm_repr>());
  return table;
}

}  // namespace qv::py
