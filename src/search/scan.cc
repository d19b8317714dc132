#include "search/scan.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cmdline/cmdline.h"
#include "config/config.h"
#include "console/console.h"
#include "console/messages.h"
#include "search/datafile.h"
#include "search/fastscan.h"
#include "search/match.h"

int64_t g_match_count = 0;
int64_t g_line_count = 0;
int64_t g_page_counter = -1;
Record g_current_record = nullptr;

namespace {

const char kQuitNotice[] = "\rQUIT\n";

// Product columns that name no column.
const int kNoProductFilter = -1;
const int kProductFilterReported = -2;  // the product argument failed; reported already

// Bytes read between two releases of the memory behind the scan.
const uint64_t kReleaseWindow = uint64_t{4} << 20;

const size_t kRecordBufferSize = 8192;

// A record report on a stream that is no terminal is copied together a unit
// of kCopyUnit bytes at a time.
const size_t kCopyUnit = 16;

// The beginning of each line of a record report on a stream that is no
// terminal: the column's padded title and " : ", for every column, built
// once per scan. Each lies at a stride of whole copy units, with room to be
// copied unit by unit.
struct TitleText {
  char* text;
  size_t length;  // the same for every column: the titles are padded to one width
  size_t stride;
};
TitleText g_title_text;

bool build_title_text() {
  size_t width = strlen(g_product_table.titles[0]);
  g_title_text.length = width + 3;
  g_title_text.stride = (g_title_text.length + kCopyUnit - 1) / kCopyUnit * kCopyUnit;
  g_title_text.text =
      static_cast<char*>(calloc(static_cast<size_t>(g_column_count), g_title_text.stride));
  if (!g_title_text.text) return false;
  for (int column = 0; column < g_column_count; ++column) {
    char* text = g_title_text.text + column * g_title_text.stride;
    memcpy(text, g_product_table.titles[column], width);
    memcpy(text + width, " : ", 3);
  }
  return true;
}

void free_title_text() {
  free(g_title_text.text);
  g_title_text.text = nullptr;
}

// Copies length bytes, rounded up to whole copy units.
void copy_units(char* out, const char* text, size_t length) {
  for (size_t i = 0; i < length; i += kCopyUnit) memcpy(out + i, text + i, kCopyUnit);
}

// Copies a value of a record (at most kColumnValueMax characters) to out and
// returns its length.
size_t copy_value(char* out, const char* value) {
  size_t length = strlen(value);
  memcpy(out, value, length);
  return length;
}

// write_record for a terminal: titles and values come from files, so their
// control bytes are shown as caret pairs, not obeyed.
void write_record_shown(Record record) {
  char buffer[kRecordBufferSize];
  size_t length = 0;
  buffer[length++] = '\n';
  size_t title_length = strlen(g_product_table.titles[0]);
  for (int column = 0; column < g_column_count; ++column) {
    const char* value = record[column];
    // Title and value as shown, " : ", the line feed and a NUL.
    size_t room = con_shown_size(title_length + strlen(value)) + 4;
    if (length + room > sizeof buffer) {
      con_write_bytes(stdout, buffer, length);
      length = 0;
    }
    length = con_append_text(buffer, sizeof buffer, length, g_product_table.titles[column], true);
    length = con_append_text(buffer, sizeof buffer, length, " : ", false);
    length = con_append_text(buffer, sizeof buffer, length, value, true);
    buffer[length++] = '\n';
  }
  con_write_bytes(stdout, buffer, length);
}

// Writes a record to standard output in one piece: an empty line, then for
// each column its padded title, " : ", the value and a line feed. Only a
// record of very many columns takes more than one write.
void write_record(Record record) {
  if (con_is_terminal(stdout)) {
    write_record_shown(record);
    return;
  }
  char buffer[kRecordBufferSize];
  size_t length = 0;
  buffer[length++] = '\n';
  const char* title = g_title_text.text;
  const size_t title_length = g_title_text.length;
  const size_t stride = g_title_text.stride;
  const int columns = g_column_count;
  // A column's line, with what its copies write beyond it.
  const size_t line_room = stride + kColumnValueMax + 1;
  for (int column = 0; column < columns; ++column, title += stride) {
    if (length + line_room > sizeof buffer) {
      con_write_bytes(stdout, buffer, length);
      length = 0;
    }
    copy_units(buffer + length, title, stride);
    length += title_length;
    length += copy_value(buffer + length, record[column]);
    buffer[length++] = '\n';
  }
  con_write_bytes(stdout, buffer, length);
}

// Appends the decimal digits of a count to text and returns the new end.
char* append_count(char* text, int64_t count) {
  char digits[20];
  int length = 0;
  do {
    digits[length++] = static_cast<char>('0' + count % 10);
    count /= 10;
  } while (count > 0);
  while (length > 0) *text++ = digits[--length];
  return text;
}

// Writes the progress line ("[%lld %lld]\r") or the summary line (with a line
// feed), without printf: a progress line comes every 267 lines.
void write_counts(int64_t matches, int64_t lines, char end) {
  char text[48];
  char* at = text;
  *at++ = '[';
  at = append_count(at, matches);
  *at++ = ' ';
  at = append_count(at, lines);
  *at++ = ']';
  *at++ = end;
  con_write_bytes(stderr, text, static_cast<size_t>(at - text));
}

// Resolves the product filter: its column, kNoProductFilter, or
// kProductFilterReported.
int resolve_product_column() {
  const char* product = g_settings.product_argument;
  if (product[0] == '\0') return kNoProductFilter;
  int column = find_product(product);
  if (column == kProductAmbiguous) report_error(1, kMsgAmbiguousProduct, product);
  if (column == kProductUnknown) report_error(1, kMsgUnknownProduct, product);
  return column < 0 ? kProductFilterReported : column;
}

}  // namespace

int run_search(int argc, char** argv, int first_word, char* data_path) {
  int records_per_page = 0;  // with no console height: one poll, before the first record
  int height = console_height();
  if (height != 0) {
    records_per_page = height / g_column_count;
  } else {
    g_settings.paging_mode = 0;
  }

  if (first_word == argc) return report_error(1, kUsageText);

  SearchSpec search;
  if (build_search_text(&search, argc, argv, first_word) || build_search_pattern(&search))
    return report_error(1, kMsgSearchTooLong);

  int product_column = resolve_product_column();
  if (product_column == kProductFilterReported) return 1;

  DataFileView view;
  if (open_data_file(data_path, &view)) return 1;
  if (!build_title_text()) {
    close_data_file(&view);
    return report_error(1, kMsgMemory);
  }

  // The fast scan delivers the progress points and the lines that pass the
  // line test, in line order; every other line costs no copy.
  FastScan scan;
  fast_scan_begin(&scan, &search, view.start, view.end, kScanKernelAuto);
  fast_scan_set_window(&scan, kReleaseWindow);
  uint64_t released = 0;
  bool stop = false;
  int64_t quit_line = -1;  // the line of a quit key taken at a progress poll
  ScanEvent event;
  for (;;) {
    ScanEventKind kind = fast_scan_next(&scan, &event);
    if (plat_mapped_file_damaged()) {
      free_title_text();
      close_data_file(&view);
      return report_error(1, kMsgDataChanged, data_path);
    }
    if (kind == kScanEnd) break;
    if (kind == kScanWindow) {
      plat_release_mapped_range(&view.file, released, event.offset - released);
      released = event.offset;
      continue;
    }
    // After a quit key at a progress poll, the line just read is still tested
    // and reported; nothing after it.
    if (stop && event.line != quit_line) break;
    g_line_count = event.line + 1;
    if (kind == kScanProgress) {
      write_counts(g_match_count, g_line_count, '\r');
      if (poll_quit_key(kPageEraser)) {
        con_write(stderr, kQuitNotice);
        stop = true;
        quit_line = event.line;
      }
      continue;
    }

    g_current_record = split_bar_line(scan.raw, 0);
    if (!g_current_record) {
      free_title_text();
      close_data_file(&view);
      return report_error(1, kMsgMemory);
    }
    if (product_column == kNoProductFilter ||
        product_column_matches(&search, g_current_record, product_column)) {
      if (report_record(g_current_record, records_per_page)) {
        con_write(stderr, kQuitNotice);
        stop = true;
      }
    }
    free_record(g_current_record);
    g_current_record = nullptr;
    if (stop) break;
  }
  if (!stop) {
    g_line_count = event.line;
    write_counts(g_match_count, g_line_count, '\n');
  }
  free_title_text();
  close_data_file(&view);
  return 0;
}

int report_record(Record record, int records_per_page) {
  ++g_match_count;
  if (++g_page_counter == records_per_page) {
    if (prompt_and_wait(g_settings.paging_mode, kPagePrompt, kPageEraser)) return 1;
    g_page_counter = 0;
  }
  clear_progress_line();
  write_record(record);
  return 0;
}
