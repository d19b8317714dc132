// The run's records: the column count that the product line fixes, and the
// split of every line of the run to that count.
#ifndef NOMYX_CONFIG_RECORD_H_
#define NOMYX_CONFIG_RECORD_H_

#include <cstdint>

#include "config/format.h"

// Columns of every record of the run; fixed by the first split (the product
// line) and unchanged afterwards.
extern int16_t g_column_count;

// Splits a bar-separated line to the run's shape (see split_record). The
// first call fixes g_column_count from its line (see
// columns_of_product_line). With title_line set in file-column mode, column 0
// is "File" and the line fills columns from 1. Returns null when the run has
// no column, or when memory runs out, with nothing left allocated.
Record split_bar_line(const char* line, int16_t title_line);

#endif  // NOMYX_CONFIG_RECORD_H_
