// The importer's report reader given its input in pieces that end anywhere,
// as the input layer hands it on, against the same input given whole: the
// reports, the skips and their lines are the same, whatever the input.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "import_model.h"

using namespace import_model;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  int config = data[0];
  uint32_t seed = data[1];
  Shape shape = static_cast<Shape>(config % kShapes);
  Layout layout = static_cast<Layout>(config / kShapes % kLayouts);
  const JsonReaderSizes sizes{96, 32, 1 << 20, 256};

  std::vector<std::string> texts;
  std::string text;
  for (size_t i = 2; i <= size; ++i) {
    if (i == size || data[i] == '\n') {
      texts.push_back(text);
      text.clear();
    } else {
      text += static_cast<char>(data[i]);
    }
  }
  // Raw bytes as they are, or written in a shape of reports.
  std::string input = config / (kShapes * kLayouts) % 2
                          ? std::string(reinterpret_cast<const char*>(data) + 2, size - 2)
                          : write_input(texts, shape, layout);

  Delivered whole;
  std::string error;
  read_whole(input, sizes, &whole, &error);
  IMPORT_CHECK(error.empty());

  Delivered pieces;
  JsonReader* reader = new_json_reader(&pieces.registry);
  set_json_reader_sizes(reader, sizes);
  ReportHandler handler = handler_for(&pieces);
  std::string buffer;
  size_t fed = 0;
  uint64_t line = 1;
  for (;;) {
    seed = seed * 1103515245u + 12345u;
    size_t chunk = 1 + (seed >> 16) % 48;
    size_t add = chunk < input.size() - fed ? chunk : input.size() - fed;
    buffer.append(input, fed, add);
    fed += add;
    bool at_end = fed == input.size();
    std::string padded = buffer + std::string(kJsonPadding, ' ');
    size_t done =
        read_json_region(reader, padded.data(), buffer.size(), at_end, line, handler, &error);
    IMPORT_CHECK(error.empty());
    IMPORT_CHECK(done <= buffer.size());
    for (size_t i = 0; i < done; ++i) line += buffer[i] == '\n';
    buffer.erase(0, done);
    if (at_end) {
      IMPORT_CHECK(buffer.empty());
      break;
    }
  }
  free_json_reader(reader);
  if (pieces.items != whole.items || pieces.skip_lines != whole.skip_lines) {
    for (size_t i = 0; i < whole.items.size(); ++i)
      fprintf(stderr, "whole: %s %llu\n", whole.items[i].c_str(),
              i < whole.skip_lines.size() ? (unsigned long long)whole.skip_lines[i] : 0ull);
    for (size_t i = 0; i < pieces.items.size(); ++i)
      fprintf(stderr, "pieces: %s %llu\n", pieces.items[i].c_str(),
              i < pieces.skip_lines.size() ? (unsigned long long)pieces.skip_lines[i] : 0ull);
  }
  IMPORT_CHECK(pieces.items == whole.items);
  IMPORT_CHECK(pieces.skip_lines == whole.skip_lines);
  return 0;
}
