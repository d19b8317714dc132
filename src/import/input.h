// Input files: plain or gzip-compressed (found by its magic bytes), or the
// standard input, read through a buffer of bounded size and handed to the
// JSON reader.
#ifndef NOMYX_IMPORT_INPUT_H_
#define NOMYX_IMPORT_INPUT_H_

#include <cstdint>
#include <string>

#include "import/reports.h"

struct InputProgress {
  void* context;
  // Called after each piece with the JSON bytes read so far from this input.
  void (*on_bytes)(void* context, uint64_t bytes);
};

// Reads every report of one input; path "-" is the standard input. *bytes
// receives the JSON bytes read. False on a failure that ends the import
// (cannot open, cannot read, damaged gzip data, interrupted, a report larger
// than the reader takes, out of memory), with the reason in *error. Memory
// stays bounded by the reader's sizes, whatever the input.
bool read_input(const std::string& path, JsonReader* reader, const ReportHandler& handler,
                const InputProgress& progress, uint64_t* bytes, std::string* error);

// The number of line feeds in data[0, length).
uint64_t count_line_feeds(const char* data, size_t length);

#endif  // NOMYX_IMPORT_INPUT_H_
