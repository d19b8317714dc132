#include "search/scan.h"

#include <cstdio>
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

// Writes a record to standard output in one piece: an empty line, then for
// each column its padded title, " : ", the value and a line feed. A column
// takes at most 4 * kColumnValueMax + 5 bytes, so only a record of very many
// columns takes more than one write. Titles and values come from files: on a
// terminal their control bytes are shown, not obeyed.
void write_record(Record record) {
  char buffer[kRecordBufferSize];
  const bool to_terminal = con_is_terminal(stdout);
  size_t length = 0;
  buffer[length++] = '\n';
  // The titles are padded to one width.
  size_t title_length = strlen(g_product_table.titles[0]);
  for (int column = 0; column < g_column_count; ++column) {
    const char* title = g_product_table.titles[column];
    const char* value = record[column];
    size_t value_length = strlen(value);
    // " : ", the line feed and a NUL; on a terminal a control byte takes two.
    size_t room = (to_terminal ? 2 : 1) * (title_length + value_length) + 5;
    if (length + room > sizeof buffer) {
      con_write_bytes(stdout, buffer, length);
      length = 0;
    }
    if (to_terminal) {
      length = con_append_text(buffer, sizeof buffer, length, title, true);
      length = con_append_text(buffer, sizeof buffer, length, " : ", false);
      length = con_append_text(buffer, sizeof buffer, length, value, true);
    } else {
      memcpy(buffer + length, title, title_length);
      length += title_length;
      memcpy(buffer + length, " : ", 3);
      length += 3;
      memcpy(buffer + length, value, value_length);
      length += value_length;
    }
    buffer[length++] = '\n';
  }
  con_write_bytes(stdout, buffer, length);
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
      con_printf(stderr, "[%lld %lld]\r", static_cast<long long>(g_match_count),
                 static_cast<long long>(g_line_count));
      if (poll_quit_key(kPageEraser)) {
        con_write(stderr, kQuitNotice);
        stop = true;
        quit_line = event.line;
      }
      continue;
    }

    g_current_record = split_bar_line(scan.raw, 0);
    if (!g_current_record) {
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
    con_printf(stderr, "[%lld %lld]\n", static_cast<long long>(g_match_count),
               static_cast<long long>(g_line_count));
  }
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
