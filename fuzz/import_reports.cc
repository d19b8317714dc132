// The importer's report reader against a plain model built on simdjson's DOM
// parser: arbitrary bytes as reports, in every shape and layout. When every
// report is valid JSON, the reports and skips handed on must be the model's,
// in order; otherwise the reader must still end cleanly, within its limits.
#include <cstdint>
#include <string>
#include <vector>

#include "import_model.h"

using namespace import_model;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  int config = data[0];
  Shape shape = static_cast<Shape>(config % kShapes);
  Layout layout = static_cast<Layout>(config / kShapes % kLayouts);
  // Small sizes cross the batch and piece edges; the real ones read runs of
  // documents as one stream.
  JsonReaderSizes sizes{1 << 20, 64 << 10, 16 << 20, 8 << 20};
  if (config / (kShapes * kLayouts) % 2) sizes = JsonReaderSizes{96, 32, 1 << 20, 256};

  std::vector<std::string> texts;
  std::string text;
  for (size_t i = 1; i <= size; ++i) {
    if (i == size || data[i] == '\n') {
      bool blank = text.find_first_not_of(" \t\r") == std::string::npos;
      // Blank lines are nothing in JSON lines; in a list they would be broken.
      if (!(blank && shape == kLines)) texts.push_back(text);
      text.clear();
    } else {
      text += static_cast<char>(data[i]);
    }
  }
  if (shape != kLines && texts.empty()) return 0;

  std::string input = write_input(texts, shape, layout);
  Delivered got;
  std::string error;
  read_whole(input, sizes, &got, &error);
  IMPORT_CHECK(error.empty());

  EngineRegistry registry;
  std::vector<std::string> expected;
  bool valid = true;
  for (const std::string& one : texts)
    valid = valid && expect(one, shape != kLines, &registry, &expected);
  if (valid) {
    IMPORT_CHECK(got.bad == 0);
    IMPORT_CHECK(got.items == expected);
  } else {
    IMPORT_CHECK(got.items.size() <= input.size());
  }
  return 0;
}
