// Line numbers and line bounds in the mapped data, under the data-line
// reader's rule: a CR or a LF ends a line, and one LF right after it is taken
// along. The reader (search/datafile) delivers the lines themselves; this
// counts them without copying, so that a scan can number the lines it never
// reads.
#ifndef NOMYX_QUERY_LINES_H_
#define NOMYX_QUERY_LINES_H_

#include <cstdint>

struct LineCounter {
  const char* at;     // the next byte to count
  int64_t line_ends;  // line ends before at
  bool after_end;     // the byte before at is a CR or LF that ended a line
};

void line_counter_begin(LineCounter* counter, const char* start);

// Counts the line ends from counter->at up to to (exclusive) and moves there.
// A line that starts at to is then line number counter->line_ends + 1.
void line_counter_advance(LineCounter* counter, const char* to);

// The first byte of the line that holds the byte at at, which is no CR or LF:
// the byte after the last CR or LF before it, or start.
const char* line_begin_of(const char* start, const char* at);

// The first CR or LF at or after at, or end.
const char* line_end_of(const char* at, const char* end);

// Copies the line that starts at line (before end) into raw and, folded to
// capitals, into upper, each of at least kDataLineMax + 1 bytes, exactly as
// next_data_line delivers a line: cut at kDataLineMax characters, ended by a
// NUL. Works a vector at a time; next_data_line is its reference.
void copy_data_line(const char* line, const char* end, char* upper, char* raw);

#endif  // NOMYX_QUERY_LINES_H_
