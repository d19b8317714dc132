// The lines of a data file, as the search program reads them: the line-end
// rule, the limit of a line, and the data files' names. Pure functions over
// bytes, shared by the search program and nomyx-check.
#ifndef NOMYX_SEARCH_DATALINE_H_
#define NOMYX_SEARCH_DATALINE_H_

#include <cstddef>

// A data line holds at most this many characters, its line end not counted;
// the reader cuts the rest.
const int kDataLineMax = 503;
const int kDataLineBufferSize = kDataLineMax + 1;
const size_t kMaxDataLine = kDataLineMax;  // the same, as a size

// The data file of a data set, and the one file-column mode (-f) reads.
const char kDataFileName[] = "NOMYX.DAT";
const char kFileColumnDataFileName[] = "NOMYX.PRV";

// One line of the data file.
struct DataLine {
  const char* text;  // its first byte
  size_t length;     // its bytes before its line end (the reader keeps kDataLineMax of them)
  const char* next;  // where the next line begins
};

// The line that begins at cursor (before end). A line end is a CR or a LF,
// and one LF right after it is taken with it: CR LF is one line end, and so
// is LF LF. The last line may have no line end.
inline DataLine take_data_line(const char* cursor, const char* end) {
  const char* stop = cursor;
  while (stop < end && *stop != '\r' && *stop != '\n') ++stop;
  DataLine line{cursor, static_cast<size_t>(stop - cursor), stop};
  if (stop < end) {
    ++line.next;  // the CR or LF
    if (line.next < end && *line.next == '\n') ++line.next;
  }
  return line;
}

#endif  // NOMYX_SEARCH_DATALINE_H_
