// nomyx-query's multi-pattern lookup against its plain engine, which reads
// every line with the search program's reader and tests every fragment: the
// same lines, numbers, texts and fragments, whatever the chunk size, the
// databases the patterns are spread over, and whether the lines are wanted.
// The input gives the fragments and the settings, then the data, which ends
// where libFuzzer's copy of the input ends, so that AddressSanitizer sees any
// read past it.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <vector>

#include "query/lookup.h"
#include "reference.h"

namespace {

struct Found {
  int64_t line;
  std::string raw;
  std::vector<uint32_t> fragments;
  bool operator==(const Found& other) const {
    return line == other.line && raw == other.raw && fragments == other.fragments;
  }
};

struct Collected {
  std::vector<Found> found;
  bool lines_wanted;
};

void collect(void* context, const LineMatch& match) {
  auto* collected = static_cast<Collected*>(context);
  if (collected->lines_wanted) REF_CHECK(match.raw && match.record);
  collected->found.push_back(
      {match.line, collected->lines_wanted ? match.raw : "",
       std::vector<uint32_t>(match.fragments, match.fragments + match.fragment_count)});
}

std::vector<Found> run(const FragmentSet& set, const char* data, size_t size, int product_column,
                       LookupEngine engine, uint64_t chunk, size_t per_database,
                       bool lines_wanted) {
  Collected collected{{}, lines_wanted};
  Lookup lookup = {};
  lookup.fragments = &set;
  lookup.product_column = product_column;
  lookup.needs_record = lines_wanted;
  lookup.chunk = chunk;
  lookup.patterns_per_database = per_database;
  lookup.engine = engine;
  lookup.on_match = collect;
  lookup.context = &collected;
  std::string error;
  REF_CHECK(run_lookup(lookup, data, data + size, &error) == kLookupDone);
  return collected.found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  FuzzedDataProvider input(bytes, size);
  int columns = input.ConsumeIntegralInRange<int>(1, 4);
  bool complete = input.ConsumeBool();
  int product_column = input.ConsumeIntegralInRange<int>(-1, columns - 1);
  uint64_t chunk = input.ConsumeIntegralInRange<uint64_t>(0, 700);
  size_t per_database = input.ConsumeIntegralInRange<size_t>(0, 3);
  bool lines_wanted = input.ConsumeBool();
  int count = input.ConsumeIntegralInRange<int>(1, 8);
  FragmentSet set;
  for (int i = 0; i < count; ++i) {
    std::string fragment = input.ConsumeRandomLengthString(24);
    // An empty fragment takes the plain engine; a NUL is refused.
    if (fragment.empty() || fragment.find('\0') != std::string::npos) fragment = "a";
    if (add_fragment(&set, fragment.data(), fragment.size(), complete) != kFragmentAdded) return 0;
  }
  std::vector<uint8_t> rest = input.ConsumeRemainingBytes<uint8_t>();
  // The data ends where the input ends.
  const char* data = reinterpret_cast<const char*>(bytes + size - rest.size());

  g_column_count = static_cast<int16_t>(columns);
  std::vector<Found> reference =
      run(set, data, rest.size(), product_column, kEnginePlain, 0, 0, true);
  if (!lines_wanted)
    for (Found& found : reference) found.raw.clear();
  REF_CHECK(reference == run(set, data, rest.size(), product_column, kEngineMulti, chunk,
                             per_database, lines_wanted));
  return 0;
}
