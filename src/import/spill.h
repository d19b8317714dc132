// The spill: every report worth keeping, in a compact form, written once while
// the input is read and read back in order by the later passes, through a
// window of the file so that memory stays bounded. It lives in an unnamed
// temporary file, so it never outlives the import.
#ifndef NOMYX_IMPORT_SPILL_H_
#define NOMYX_IMPORT_SPILL_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "import/reports.h"
#include "import/writer.h"
#include "platform/files.h"

struct SpillWriter {
  int fd = -1;
  Writer* writer = nullptr;  // writes in the background when set
  Chunk buffer;
  uint64_t reports = 0;
  uint64_t size = 0;  // bytes handed over for the file
  std::string error;  // set once something failed
};

// The most bytes that spill_encode writes for this report.
size_t spill_bound(std::string_view file, const Report& report);
// Encodes one report, its file column and its labels, at out; returns its
// length.
size_t spill_encode(char* out, std::string_view file, const Report& report);

// Opens the spill in dir; with a writer, the writing happens in the background.
bool spill_open(SpillWriter* spill, const std::string& dir, Writer* writer);
bool spill_add(SpillWriter* spill, std::string_view file, const Report& report);
// Writes out what is buffered and waits until all of the spill is written.
bool spill_flush(SpillWriter* spill);
void spill_close(SpillWriter* spill);

struct SpillLabel {
  int engine;
  uint32_t length;  // kLabelTooLong: no text
  const char* text;
};

// Walks the reports of a spill file.
struct SpillCursor {
  int fd;
  uint64_t size;
  uint64_t offset;  // of the next report in the file
  Mapping window;
  uint64_t window_start;
  uint64_t ordinal;  // of the report that spill_next gave last, counted from 0
  std::string error;
};
void spill_cursor_file(SpillCursor* cursor, int fd, uint64_t size);
void spill_cursor_end(SpillCursor* cursor);
// The next report: its file column and its labels' start; false at the end
// or when the file cannot be read (error set).
bool spill_next(SpillCursor* cursor, std::string_view* file, uint32_t* label_count,
                const uint8_t** labels);
// The next label of a report; advances *labels.
void spill_label(const uint8_t** labels, SpillLabel* label);

#endif  // NOMYX_IMPORT_SPILL_H_
