// The configuration loader and the product lookup against their models. The
// input is the file; its last bytes also choose the mode and which piece of
// the file is looked up as a product name.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "cmdline/cmdline.h"
#include "config/config.h"
#include "reference.h"

namespace {

std::string g_path;

// One line as the loader reads it: up to its line feed, of which it keeps the
// first 499 bytes, line feed included; then the line end goes, and the text
// ends at a NUL. False at the end of the file.
bool read_line(const std::string& file, size_t* at, std::string* text) {
  if (*at >= file.size()) return false;
  size_t end = file.find('\n', *at);
  end = end == std::string::npos ? file.size() : end + 1;
  std::string kept = file.substr(*at, std::min<size_t>(end - *at, 499));
  *at = end;
  if (!kept.empty() && kept.back() == '\n') kept.pop_back();
  if (!kept.empty() && kept.back() == '\r') kept.pop_back();
  *text = ref::c_text(kept);
  return true;
}

struct Expected {
  int result;
  std::string version;
  std::vector<std::string> titles;
};

Expected load(const std::string& file, bool file_column_mode) {
  size_t at = 0;
  std::string line;
  if (!read_line(file, &at, &line) || line.compare(0, 9, "Version: ") != 0)
    return {kConfigNoVersion, "", {}};
  std::string version = line.substr(9, kVersionTextMax);
  if (!read_line(file, &at, &line)) return {kConfigCorrupt, version, {}};
  int columns = ref::column_count(line, file_column_mode);
  if (columns < 1) return {kConfigCorrupt, version, {}};
  std::vector<std::string> titles = ref::split_bar_line(line, columns, true, file_column_mode);
  size_t width = 0;
  for (const std::string& title : titles) width = std::max(width, title.size());
  for (std::string& title : titles) title.resize(width, ' ');
  return {kConfigLoaded, version, titles};
}

int find(const std::vector<std::string>& titles, const std::string& argument,
         bool file_column_mode) {
  if (argument.size() >= 260) return kProductUnknown;
  // The arguments that -p refuses before any lookup are found nowhere.
  if (argument.size() > 111 || argument[0] == '-' || argument[0] == '/') return kProductUnknown;
  int found = kProductUnknown;
  for (size_t column = file_column_mode ? 1 : 0; column < titles.size(); ++column) {
    if (ref::fold(titles[column]).find(ref::fold(argument)) == std::string::npos) continue;
    if (found >= 0) return kProductAmbiguous;
    found = static_cast<int>(column);
  }
  return found;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char directory[] = "/tmp/nomyx-fuzz-config-XXXXXX";
  if (!mkdtemp(directory)) abort();
  g_path = std::string(directory) + "/nomyx.cfg";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  bool file_column_mode = input.ConsumeBool();
  size_t piece_at = input.ConsumeIntegral<uint16_t>();
  size_t piece_length = input.ConsumeIntegralInRange<size_t>(0, 120);
  std::string file = input.ConsumeRemainingBytesAsString();

  FILE* out = fopen(g_path.c_str(), "wb");
  if (!out) abort();
  fwrite(file.data(), 1, file.size(), out);
  fclose(out);

  memset(&g_settings, 0, sizeof g_settings);
  g_settings.file_column_mode = file_column_mode;
  free_record(g_product_table.titles);
  memset(&g_product_table, 0, sizeof g_product_table);
  g_column_count = 0;

  char path[260];
  snprintf(path, sizeof path, "%s", g_path.c_str());
  int result = load_configuration(path);
  Expected expected = load(file, file_column_mode);
  REF_CHECK(result == expected.result);
  if (result == kConfigNoVersion) return 0;
  REF_CHECK(expected.version == g_product_table.version_text);
  if (result != kConfigLoaded) return 0;
  REF_CHECK(static_cast<int>(expected.titles.size()) == g_column_count);
  for (int i = 0; i < g_column_count; ++i)
    REF_CHECK(expected.titles[i] == g_product_table.titles[i]);

  std::string argument =
      ref::c_text(piece_at < file.size() ? file.substr(piece_at, piece_length) : "");
  REF_CHECK(find_product(argument.c_str()) == find(expected.titles, argument, file_column_mode));
  return 0;
}
