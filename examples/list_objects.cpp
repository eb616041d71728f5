// Lists the objects of a configuration listing: kind and name of each, then a count per kind.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "brelmark/brelmark.hpp"

namespace {

// Prints one "kind name" line per record. The name is passed in as a callable because a
// partition's name is read directly while the other records go through name.text().
template <class Records, class Name>
void list(const char* kind, const Records& records, Name name) {
  for (const auto& r : records) std::cout << kind << ' ' << name(r) << '\n';
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: list_objects FILE\n";
    return 2;
  }
  // Binary mode passes the file's bytes to the parser unchanged, "\r\n" line ends included.
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "list_objects: cannot read " << argv[1] << '\n';
    return 1;
  }
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string text = buffer.str();

  // The records' texts are views of text, so text must outlive config.
  auto parsed = brelmark::parse_config(text);
  // A parse failure is reported like an unreadable file: message on stderr, exit status 1. Wrong
  // usage alone returns 2.
  if (!parsed) {
    std::cerr << "list_objects: " << parsed.error().to_string() << '\n';
    return 1;
  }
  const brelmark::ParsedConfig& config = parsed.value();
  list("auth partition", config.of<brelmark::ParsedPartition>(), [](const auto& p) { return p.name; });
  list("ltm virtual", config.of<brelmark::ParsedVirtualServer>(), [](const auto& v) { return v.name.text(); });
  list("ltm pool", config.of<brelmark::ParsedPool>(), [](const auto& p) { return p.name.text(); });
  list("ltm snatpool", config.of<brelmark::ParsedSnatPool>(), [](const auto& s) { return s.name.text(); });

  // The counts come from the same lists as the lines above, so each count matches the lines
  // printed for its kind.
  std::cout << '\n'
            << config.of<brelmark::ParsedPartition>().size() << " partitions, " << config.of<brelmark::ParsedVirtualServer>().size() << " virtual servers, "
            << config.of<brelmark::ParsedPool>().size() << " pools, " << config.of<brelmark::ParsedSnatPool>().size() << " SNAT pools\n";
  return 0;
}
