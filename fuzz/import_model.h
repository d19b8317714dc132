// A plain model of the importer's report reader, built on simdjson's DOM
// parser, and the shapes and layouts that the fuzz targets write reports in.
#ifndef NOMYX_FUZZ_IMPORT_MODEL_H_
#define NOMYX_FUZZ_IMPORT_MODEL_H_

#include <cstdint>
#include <string>
#include <vector>

#include "import/reports.h"

namespace import_model {

// Ends the fuzz run with a finding when the condition fails.
#define IMPORT_CHECK(condition)                                           \
  do {                                                                    \
    if (!(condition)) import_model::fail(#condition, __FILE__, __LINE__); \
  } while (0)
[[noreturn]] void fail(const char* what, const char* file, int line);

// What the reader hands on, in order: a report as "hash|engine=label|...",
// engines by their lower-case name, or a skip as "skip:unknown" or
// "skip:bad".
struct Delivered {
  EngineRegistry registry;
  std::vector<std::string> items;
  std::vector<uint64_t> skip_lines;
  size_t bad = 0;
};
ReportHandler handler_for(Delivered* delivered);

// What a document of JSON text should give, when it is valid JSON whose keys
// hold no escapes (the reader compares keys as they stand); false otherwise.
// list_element: the text is an element of a list of reports.
bool expect(const std::string& text, bool list_element, EngineRegistry* registry,
            std::vector<std::string>* items);

enum Shape { kLines, kArray, kDataList, kShapes };
enum Layout { kOnePerLine, kOneLine, kPretty, kBare, kCrLf, kLayouts };

// The texts written in a shape and layout. Texts must hold no line feed.
std::string write_input(const std::vector<std::string>& texts, Shape shape, Layout layout);

// Reads text as one region, with the given sizes.
void read_whole(const std::string& text, const JsonReaderSizes& sizes, Delivered* delivered,
                std::string* error);

}  // namespace import_model

#endif  // NOMYX_FUZZ_IMPORT_MODEL_H_
