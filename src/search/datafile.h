// The data file, mapped whole, and its line reader.
#ifndef NOMYX_SEARCH_DATAFILE_H_
#define NOMYX_SEARCH_DATAFILE_H_

#include "platform/platform.h"
#include "search/dataline.h"

struct DataFileView {
  MappedFile file;
  const char* start;
  const char* end;
  const char* cursor;  // next unread byte; null until the first line is read
};

// Opens and maps the data file. 0 on success; 1 after reporting the failure,
// with nothing left open. path may be rewritten to name the file actually
// found.
int open_data_file(char* path, DataFileView* view);

// Delivers the next line into raw and, folded to capitals, into upper (each at
// least kDataLineMax + 1 bytes) and returns 0; returns 1 at the end of the
// data. Lines end as take_data_line says; a longer line is cut at
// kDataLineMax characters.
int next_data_line(DataFileView* view, char* upper, char* raw);

void close_data_file(DataFileView* view);

#endif  // NOMYX_SEARCH_DATAFILE_H_
