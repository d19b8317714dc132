#include "search/datafile.h"

#include "base/text.h"
#include "console/console.h"
#include "console/messages.h"

int open_data_file(char* path, DataFileView* view) {
  const char* message = nullptr;
  switch (plat_map_file(path, &view->file)) {
    case kMapOk:
      break;
    case kMapCannotOpen:
      message = kMsgDataOpen;
      break;
    case kMapNoInfo:
      message = kMsgDataInfo;
      break;
    case kMapTooBig:
      message = kMsgDataTooBig;
      break;
    case kMapNoMapping:
      message = kMsgDataMapping;
      break;
    case kMapNoView:
      message = kMsgDataView;
      break;
  }
  if (message) return report_error(1, message, path);
  view->start = view->file.start;
  view->end = view->file.start + view->file.size;
  view->cursor = nullptr;
  return 0;
}

int next_data_line(DataFileView* view, char* upper, char* raw) {
  const char* cursor = view->cursor ? view->cursor : view->start;
  const char* end = view->end;
  if (cursor == end) {
    view->cursor = cursor;
    return 1;
  }
  // Copy up to the line end or the buffers' limit, folding on the way; the
  // line rule then takes what is left of the line and its line end, in the
  // same pass.
  const char* stop = end - cursor > kDataLineMax ? cursor + kDataLineMax : end;
  int length = 0;
  for (; cursor < stop && *cursor != '\r' && *cursor != '\n'; ++cursor, ++length) {
    unsigned char c = static_cast<unsigned char>(*cursor);
    raw[length] = static_cast<char>(c);
    upper[length] = static_cast<char>(fold_char(c));
  }
  raw[length] = '\0';
  upper[length] = '\0';
  view->cursor = take_data_line(cursor, end).next;
  return 0;
}

void close_data_file(DataFileView* view) {
  plat_unmap_file(&view->file);
  view->start = view->end = view->cursor = nullptr;
}
