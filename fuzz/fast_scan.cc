// The fast scan against the model of the plain reader and line test, with
// every kernel the processor has: the same progress points, the same matching
// lines with the same raw copies, the same line count. The input gives the
// kernel, the window, the pattern and then the data, which ends where
// libFuzzer's copy of the input ends, so that AddressSanitizer sees any read
// past it.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <string>
#include <vector>

#include "reference.h"
#include "search/fastscan.h"

namespace {

struct Event {
  ScanEventKind kind;
  int64_t line;
  std::string raw;
  bool operator==(const Event& other) const {
    return kind == other.kind && line == other.line && raw == other.raw;
  }
};

// What the scan must report: a progress point before every 267th line from
// the first, and every line whose folded text, up to a NUL, holds the pattern.
std::vector<Event> model_events(const std::string& pattern, const std::string& data,
                                int64_t* lines) {
  std::vector<Event> events;
  std::vector<std::string> all = ref::data_lines(data);
  for (size_t i = 0; i < all.size(); ++i) {
    int64_t line = static_cast<int64_t>(i);
    if (line % kScanProgressInterval == 0) events.push_back({kScanProgress, line, ""});
    if (ref::fold(ref::c_text(all[i])).find(pattern) != std::string::npos)
      events.push_back({kScanMatch, line, ref::c_text(all[i])});
  }
  *lines = static_cast<int64_t>(all.size());
  return events;
}

std::vector<Event> fast_events(const SearchSpec& search, const char* data, size_t size,
                               ScanKernel kernel, uint64_t window, int64_t* lines) {
  static FastScan scan;  // large: kept out of the stack
  fast_scan_begin(&scan, &search, data, data + size, kernel);
  fast_scan_set_window(&scan, window);
  std::vector<Event> events;
  uint64_t last_window = 0;
  ScanEvent event;
  while (fast_scan_next(&scan, &event) != kScanEnd) {
    if (event.kind == kScanWindow) {
      REF_CHECK(event.offset > last_window && event.offset <= size);
      last_window = event.offset;
      continue;
    }
    std::string raw;
    if (event.kind == kScanMatch) {
      raw = scan.raw;
      REF_CHECK(std::string(scan.upper) == ref::fold(raw));
    }
    events.push_back({event.kind, event.line, raw});
  }
  *lines = event.line;
  REF_CHECK(fast_scan_next(&scan, &event) == kScanEnd && event.line == *lines);
  return events;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  uint64_t window = input.ConsumeIntegralInRange<uint64_t>(0, 4096);
  // A pattern as build_search_pattern leaves it: folded, without NUL, at most
  // kSearchTextMax characters.
  std::string pattern = ref::fold(ref::c_text(input.ConsumeRandomLengthString(kSearchTextMax)));
  SearchSpec search = {};
  memcpy(search.pattern, pattern.c_str(), pattern.size() + 1);

  // The data is the rest of the input, read in place.
  size_t rest = input.remaining_bytes();
  const char* bytes = reinterpret_cast<const char*>(data + size - rest);
  int64_t model_lines = 0;
  std::vector<Event> expected = model_events(pattern, std::string(bytes, rest), &model_lines);
  for (ScanKernel kernel : {kScanKernelPortable, kScanKernelSse2, kScanKernelAvx2}) {
    if (!fast_scan_kernel_available(kernel)) continue;
    int64_t lines = -1;
    REF_CHECK(fast_events(search, bytes, rest, kernel, window, &lines) == expected);
    REF_CHECK(lines == model_lines);
  }
  return 0;
}
