// What nomyx-query writes to standard output: the matching records, JSON
// lines, TSV or CSV rows, a summary per fragment, or counts.
//
// Records as text are grouped under a heading per fragment: with one fragment
// they are written as they are found, with more the place of every match is
// kept (4 bytes each) and the lines read again at the end. A summary keeps
// the places too and counts the names of one fragment at a time at the end,
// so that only one fragment's names are held at once. Fragments searched
// alike share what is kept. JSON lines, TSV
// and CSV rows are written as they are found, in the order of the data, each
// naming its fragment; so they take no memory per match.
#ifndef NOMYX_QUERY_REPORT_H_
#define NOMYX_QUERY_REPORT_H_

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "query/lookup.h"
#include "query/options.h"

struct ReportSettings {
  FILE* out;
  bool terminal;  // control bytes of the data are then shown as caret pairs
  OutputFormat format;
  OutputMode mode;
  long top;
  bool file_column;
  const FragmentSet* fragments;
  // The column titles, padded to one width, and their number.
  Record titles;
  int columns;
};

struct Report {
  ReportSettings settings;
  std::vector<std::string> names;  // as product_names gives them
  std::string buffer;
  std::vector<int64_t> lines;  // per fragment, the lines it matched
  // Per fragment, the first fragment searched exactly as it is (same
  // pattern, text and complete match), which keeps the matches of both.
  std::vector<uint32_t> same_as;
  // Per fragment that keeps matches, where its matching lines start, in the
  // order of the data.
  std::vector<std::vector<uint32_t>> stored;
  bool any = false;
  bool failed = false;  // a write failed
};

void report_begin(Report* report, const ReportSettings& settings);
// Whether report_line needs the record of a match: only records written as
// they are found do; counts, summaries and grouped records keep the places.
bool report_wants_records(const ReportSettings& settings);
// Takes one matching line.
void report_line(Report* report, const LineMatch& match);
// Writes what is left; the data is read again for grouped records. False when
// memory ran out or a write failed.
bool report_end(Report* report, const char* start, const char* end);

#endif  // NOMYX_QUERY_REPORT_H_
