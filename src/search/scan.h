// The scan loop and the record report.
#ifndef NOMYX_SEARCH_SCAN_H_
#define NOMYX_SEARCH_SCAN_H_

#include <cstdint>

#include "config/record.h"

// Counters of the scan. 64 bits wide: a data file just under 4 GiB can hold
// more lines than a 32-bit count can hold.
extern int64_t g_match_count;
extern int64_t g_line_count;
extern int64_t g_page_counter;  // position on the page of the last record counted
extern Record g_current_record;

// Runs the search over the data file at data_path. 0 when the scan ran (to the
// end of the data or to a quit key); 1 after a reported failure.
int run_search(int argc, char** argv, int first_word, char* data_path);

// Counts the record and prints it, after a page prompt at the end of a page.
// 1 when a quit key was read there: the record is counted but not printed.
int report_record(Record record, int records_per_page);

#endif  // NOMYX_SEARCH_SCAN_H_
