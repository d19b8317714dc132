// What the importer tells the user on the error stream: the progress line
// on a terminal, warnings, and the summary of a run.
#ifndef NOMYX_IMPORT_SUMMARY_H_
#define NOMYX_IMPORT_SUMMARY_H_

#include <cstdint>
#include <string>
#include <vector>

#include "import/importer.h"

struct ProductChoice;
struct ProductStats;

// The progress line: shown on a terminal only, erased before any other line.
struct StatusLine {
  bool enabled = false;
  bool shown = false;
  double started = 0;
  double last = 0;
};

void clear_status(StatusLine* status);
void show_progress(StatusLine* status, uint64_t reports, uint64_t bytes);
// One "nomyx-import: warning: " line.
void warn(StatusLine* status, const char* format, ...) __attribute__((format(printf, 2, 3)));

// "1 report", "2 reports".
std::string count_of(uint64_t count, const char* singular, const char* plural);
// "a:1, a:2 and 3 more".
std::string list_places(const std::vector<std::string>& places, uint64_t count);
// A product's share of the reports, as "Kaspersky 91.4%".
std::string with_share(const ProductStats& product, uint64_t reports);

// Where the reports of bad JSON and of no known format are:
// "bad JSON at a:3, a:9 and 2 more; unknown format at a:2".
std::string skipped_places(const ImportCounts& counts);

void print_summary(StatusLine* status, const ImportSettings& settings, const ImportCounts& counts,
                   const ProductChoice& choice, double seconds);

#endif  // NOMYX_IMPORT_SUMMARY_H_
