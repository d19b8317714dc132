// The flaw finder held to the search program's reader: a data file of random
// bytes under a product line of a random number of columns, read by the
// reader (next_data_line, split_bar_line) and checked by the flaw finder.
// Every line for which the finder reports no flaw must be delivered as
// written: no longer than the reader keeps, its values those between its
// bars, as many as the product line makes. And every flaw names a line the
// reader delivered.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "check/check.h"
#include "cmdline/cmdline.h"
#include "config/record.h"
#include "reference.h"
#include "search/datafile.h"

namespace {

// The values of a line as written: after its first byte, each bar closes one,
// and text after the last bar is one more.
std::vector<std::string> written_values(const std::string& line) {
  std::vector<std::string> values;
  std::string value;
  for (size_t i = 1; i < line.size(); ++i) {
    if (line[i] == '|') {
      values.push_back(value);
      value.clear();
    } else {
      value += line[i];
    }
  }
  if (!value.empty()) values.push_back(value);
  return values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  int titles_count = input.ConsumeIntegralInRange<int>(1, 24);
  bool file_column = input.ConsumeBool();
  std::string bytes = input.ConsumeRemainingBytesAsString();

  std::vector<std::string> titles;
  std::string product_line = "|";
  for (int i = 0; i < titles_count; ++i) {
    titles.push_back("P" + std::to_string(i));
    product_line += titles.back() + "|";
  }
  std::vector<Flaw> flaws;
  find_data_flaws(bytes.data(), bytes.size(), titles, file_column, "data", &flaws);
  std::set<uint64_t> flawed;
  for (const Flaw& flaw : flaws) {
    REF_CHECK(flaw.kind == kFlaw);
    flawed.insert(flaw.line);
  }
  if (bytes.empty()) {
    REF_CHECK(flaws.size() == 1 && flaws[0].line == 0);
    return 0;
  }

  // The reader, as the search program runs it.
  memset(&g_settings, 0, sizeof g_settings);
  g_settings.file_column_mode = file_column;
  g_column_count = 0;
  Record title_record = split_bar_line(product_line.c_str(), 1);
  REF_CHECK(title_record != nullptr);
  const int columns = g_column_count;
  REF_CHECK(columns == titles_count + (file_column ? 1 : 0));

  DataFileView view;
  memset(&view, 0, sizeof view);
  view.start = bytes.data();
  view.end = bytes.data() + bytes.size();
  static char raw[kDataLineBufferSize];
  static char upper[kDataLineBufferSize];
  uint64_t number = 0;
  const char* line_start = view.start;
  while (next_data_line(&view, upper, raw) == 0) {
    ++number;
    // The whole line as written: from where it began up to its line end.
    const char* stop = line_start;
    while (stop < view.end && *stop != '\r' && *stop != '\n') ++stop;
    std::string written(line_start, static_cast<size_t>(stop - line_start));
    line_start = view.cursor;
    if (written.empty() || flawed.count(number)) continue;

    REF_CHECK(written.size() <= static_cast<size_t>(kDataLineMax));
    REF_CHECK(written == raw);
    std::vector<std::string> expected = written_values(written);
    REF_CHECK(expected.size() == static_cast<size_t>(columns));
    Record record = split_bar_line(raw, 0);
    REF_CHECK(record != nullptr);
    for (int i = 0; i < columns; ++i) REF_CHECK(expected[static_cast<size_t>(i)] == record[i]);
    free_record(record);
  }
  free_record(title_record);
  // Every flaw is on a line the reader delivered.
  for (uint64_t line : flawed) REF_CHECK(line >= 1 && line <= number);
  return 0;
}
