// Scan reports in JSON: the four formats, recognised by their keys, and the
// reader that finds reports in a run of JSON documents (JSON lines, one
// report, an array of reports or {"data": [...]}).
#ifndef NOMYX_IMPORT_REPORTS_H_
#define NOMYX_IMPORT_REPORTS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "import/engines.h"

// The longest label, file name or engine name kept; a longer label is left out.
const uint32_t kLabelTooLong = 0xffffffff;

struct ReportLabel {
  int engine;
  uint32_t offset;  // into Report::text
  uint32_t length;  // kLabelTooLong: over 256 characters once cleaned; no text kept
};

enum HashKind : uint8_t { kNoHash = 0, kMd5 = 1, kSha1 = 2, kSha256 = 3 };

// One report as the importer keeps it: at most one label per engine.
struct Report {
  HashKind hash_kind;
  uint8_t digest[32];     // the hash's bytes, zero beyond its length
  std::string hash_text;  // the hash as the report gives it, in lower case
  std::string name;       // the file's name (cleaned), empty when it has none
  std::vector<ReportLabel> labels;
  std::string text;  // the labels' text in text[0, text_length); may hold more
  size_t text_length = 0;
};

enum SkipReason { kSkipBadJson, kSkipUnknownFormat };

// Where the reader hands what it found. line counts from 1 in the input.
struct ReportHandler {
  void* context;
  void (*on_report)(void* context, const Report& report);
  void (*on_skip)(void* context, SkipReason reason, uint64_t line, const std::string& detail);
};

// Readable bytes that must follow the data given to read_json_region.
const size_t kJsonPadding = 64;

struct JsonReader;
JsonReader* new_json_reader(EngineRegistry* registry);
void free_json_reader(JsonReader* reader);

// The sizes the reader works with. Memory stays within a few times
// max_document (the input's buffer and simdjson's index of one report),
// whatever the input.
struct JsonReaderSizes {
  size_t batch;         // runs of small documents are parsed this many bytes at a time
  size_t min_batch;     // after a run stopped, this many bytes are read piece by piece first
  size_t max_document;  // the largest report, or document that is not a list of reports
  size_t window;        // the input's buffer, which grows only for a larger report
};
JsonReaderSizes json_reader_sizes(const JsonReader* reader);
// The message for a report over max_document.
std::string report_too_large(size_t max_document);
void set_json_reader_sizes(JsonReader* reader, const JsonReaderSizes& sizes);

// Reads the reports in data[0, length), whose first byte is on line
// first_line, and returns how many bytes it is done with; the rest is given
// again, with more input after it. Each report is handed on once: a large
// array or {"data": [...]} list is read an element at a time, and what stands
// between its elements is kept from one call to the next. An unfinished
// document at the end waits for more input, unless at_end: then it is
// reported as bad JSON. A document that cannot be read is reported once, at
// its first line, and reading goes on at the next line that begins with "{"
// or "[". A report larger than max_document, or running out of memory, ends
// the reading: *error then holds the reason (naming the line).
size_t read_json_region(JsonReader* reader, const char* data, size_t length, bool at_end,
                        uint64_t first_line, const ReportHandler& handler, std::string* error);

#endif  // NOMYX_IMPORT_REPORTS_H_
