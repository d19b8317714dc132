// The bar splitter against its model: the input's first line is a product
// line, which fixes the column count, and every later line a data line.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>

#include "cmdline/cmdline.h"
#include "config/record.h"
#include "reference.h"

namespace {

void check_split(const std::string& line, bool title_line, bool file_column_mode) {
  std::string text = ref::c_text(line);
  Record record = split_bar_line(text.c_str(), title_line);
  REF_CHECK(record != nullptr);
  std::vector<std::string> expected =
      ref::split_bar_line(text, g_column_count, title_line, file_column_mode);
  for (int i = 0; i < g_column_count; ++i) REF_CHECK(expected[i] == record[i]);
  free_record(record);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  bool file_column_mode = input.ConsumeBool();
  std::string text = input.ConsumeRemainingBytesAsString();
  memset(&g_settings, 0, sizeof g_settings);
  g_settings.file_column_mode = file_column_mode;
  g_column_count = 0;

  // The product line as the configuration loader hands it over: at most 499
  // characters, its line feed included.
  size_t end = text.find('\n');
  std::string product_line = text.substr(0, end == std::string::npos ? end : end + 1);
  product_line = product_line.substr(0, 499);
  int columns = ref::column_count(product_line, file_column_mode);
  if (columns < 1) {
    std::string product_text = ref::c_text(product_line);
    REF_CHECK(split_bar_line(product_text.c_str(), 1) == nullptr);
    REF_CHECK(g_column_count == columns);
    return 0;
  }
  check_split(product_line, true, file_column_mode);
  REF_CHECK(g_column_count == columns);

  // The data lines as the line reader hands them over.
  if (end == std::string::npos) return 0;
  for (const std::string& line : ref::data_lines(text.substr(end + 1)))
    check_split(line, false, file_column_mode);
  REF_CHECK(g_column_count == columns);
  return 0;
}
