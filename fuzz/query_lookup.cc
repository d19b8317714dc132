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
#include "support/lookup_collect.h"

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
  lookup_collect::Settings plain;
  plain.product_column = product_column;
  plain.engine = kEnginePlain;
  lookup_collect::Settings multi = plain;
  multi.engine = kEngineMulti;
  multi.chunk = chunk;
  multi.per_database = per_database;
  multi.lines_wanted = lines_wanted;
  LookupResult result;
  std::string error;
  auto reference = lookup_collect::run(set, data, rest.size(), plain, &result, &error);
  REF_CHECK(result == kLookupDone);
  if (!lines_wanted) reference = lookup_collect::without_lines(reference);
  REF_CHECK(reference == lookup_collect::run(set, data, rest.size(), multi, &result, &error));
  REF_CHECK(result == kLookupDone);
  return 0;
}
