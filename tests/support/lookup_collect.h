// Runs a lookup of nomyx-query and keeps what it reports, for the tests and
// the fuzz target that hold its engines to the plain one.
#ifndef NOMYX_TESTS_SUPPORT_LOOKUP_COLLECT_H_
#define NOMYX_TESTS_SUPPORT_LOOKUP_COLLECT_H_

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "query/lookup.h"

namespace lookup_collect {

// A reported line: its number, its text (empty when the lines were not
// wanted; "<no line>" when they were and the line or its record is missing)
// and its fragments.
struct Found {
  int64_t line;
  std::string raw;
  std::vector<uint32_t> fragments;
  bool operator==(const Found& other) const {
    return line == other.line && raw == other.raw && fragments == other.fragments;
  }
};

inline std::ostream& operator<<(std::ostream& out, const Found& found) {
  out << found.line << " '" << found.raw << "' [";
  for (uint32_t f : found.fragments) out << " " << f;
  return out << " ]";
}

struct Settings {
  int product_column = -1;
  LookupEngine engine = kEngineAuto;
  uint64_t chunk = 0;
  size_t per_database = 0;
  bool lines_wanted = true;
};

struct Collected {
  std::vector<Found> found;
  bool lines_wanted;
};

inline void collect(void* context, const LineMatch& match) {
  auto* collected = static_cast<Collected*>(context);
  std::string raw;
  if (collected->lines_wanted) raw = match.raw && match.record ? match.raw : "<no line>";
  collected->found.push_back(
      {match.line, raw,
       std::vector<uint32_t>(match.fragments, match.fragments + match.fragment_count)});
}

inline std::vector<Found> run(const FragmentSet& set, const char* data, size_t size,
                              const Settings& settings, LookupResult* result, std::string* error) {
  Collected collected{{}, settings.lines_wanted};
  Lookup lookup = {};
  lookup.fragments = &set;
  lookup.product_column = settings.product_column;
  lookup.needs_record = settings.lines_wanted;
  lookup.chunk = settings.chunk;
  lookup.patterns_per_database = settings.per_database;
  lookup.engine = settings.engine;
  lookup.on_match = collect;
  lookup.context = &collected;
  *result = run_lookup(lookup, data, data + size, error);
  return collected.found;
}

// Without lines wanted, only the numbers and the fragments are compared.
inline std::vector<Found> without_lines(std::vector<Found> found) {
  for (Found& one : found) one.raw.clear();
  return found;
}

}  // namespace lookup_collect

#endif  // NOMYX_TESTS_SUPPORT_LOOKUP_COLLECT_H_
