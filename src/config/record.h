// Bar-separated lines and the records they split into.
#ifndef NOMYX_CONFIG_RECORD_H_
#define NOMYX_CONFIG_RECORD_H_

#include <cstdint>

const int kColumnValueMax = 256;

// One split line: exactly g_column_count values, each a zero-filled buffer of
// kColumnValueMax + 1 bytes, all in one allocation with the pointers.
using Record = char**;

// Columns of every record of the run; fixed by the first split (the product
// line) and unchanged afterwards.
extern int16_t g_column_count;

// Splits a bar-separated line. The first character is skipped whatever it is;
// a NUL, line feed or carriage return ends the line. With title_line set in
// file-column mode, column 0 is "File" and the line fills columns from 1.
// Text past kColumnValueMax characters in a column is dropped. Returns null
// when memory runs out, with nothing left allocated.
Record split_bar_line(const char* line, int16_t title_line);
void free_record(Record record);

#endif  // NOMYX_CONFIG_RECORD_H_
