// Bar-separated lines and the records they split into.
#ifndef NOMYX_CONFIG_RECORD_H_
#define NOMYX_CONFIG_RECORD_H_

#include <cstdint>

const int kColumnValueMax = 256;

// One split line: exactly g_column_count values of at most kColumnValueMax
// characters, all in one allocation with the pointers. Every value can be read
// kColumnValueMax + 1 bytes from its start, whatever its length. The product
// line's values are zero-filled buffers of that size, so that its titles can
// be padded in place; a data line's values lie in one copy of its text, each
// ended with a NUL.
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
// Releases a record. The memory of the last data record released is kept for
// the next split.
void free_record(Record record);

#endif  // NOMYX_CONFIG_RECORD_H_
