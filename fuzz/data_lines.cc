// The data-line reader against its model, with guard bytes after both line
// buffers that must never change.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "reference.h"
#include "search/datafile.h"

namespace {

const size_t kGuard = 64;
const unsigned char kGuardByte = 0xa5;

struct GuardedBuffer {
  char bytes[kDataLineBufferSize + kGuard];
};

void check_guard(const GuardedBuffer& buffer) {
  for (size_t i = kDataLineBufferSize; i < sizeof buffer.bytes; ++i)
    REF_CHECK(static_cast<unsigned char>(buffer.bytes[i]) == kGuardByte);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The data as a mapping would give it: nothing to read past its end, which
  // AddressSanitizer watches, since libFuzzer's copy of the input ends there.
  DataFileView view;
  memset(&view, 0, sizeof view);
  view.start = reinterpret_cast<const char*>(data);
  view.end = view.start + size;
  view.cursor = nullptr;

  static GuardedBuffer raw;
  static GuardedBuffer upper;
  memset(&raw, kGuardByte, sizeof raw);
  memset(&upper, kGuardByte, sizeof upper);

  std::vector<std::string> expected =
      ref::data_lines(std::string(reinterpret_cast<const char*>(data), size));
  for (const std::string& line : expected) {
    REF_CHECK(next_data_line(&view, upper.bytes, raw.bytes) == 0);
    check_guard(raw);
    check_guard(upper);
    REF_CHECK(memcmp(raw.bytes, line.data(), line.size()) == 0 && raw.bytes[line.size()] == '\0');
    std::string folded = ref::fold(line);
    REF_CHECK(memcmp(upper.bytes, folded.data(), folded.size()) == 0 &&
              upper.bytes[folded.size()] == '\0');
  }
  // At the end both buffers stay as they were, however often it is asked.
  GuardedBuffer raw_before = raw;
  GuardedBuffer upper_before = upper;
  for (int i = 0; i < 2; ++i) {
    REF_CHECK(next_data_line(&view, upper.bytes, raw.bytes) == 1);
    REF_CHECK(memcmp(&raw, &raw_before, sizeof raw) == 0);
    REF_CHECK(memcmp(&upper, &upper_before, sizeof upper) == 0);
  }
  return 0;
}
