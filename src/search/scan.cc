#include "search/scan.h"

#include <cstdio>

#include "cmdline/cmdline.h"
#include "config/config.h"
#include "console/console.h"
#include "console/messages.h"
#include "search/datafile.h"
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

  char raw[kDataLineBufferSize];
  char upper[kDataLineBufferSize];
  bool stop = false;
  while (!stop && next_data_line(&view, upper, raw) == 0) {
    if (plat_mapped_file_damaged()) {
      close_data_file(&view);
      return report_error(1, kMsgDataChanged, data_path);
    }
    if (g_line_count++ % kProgressInterval == 0) {
      con_printf(stderr, "[%lld %lld]\r", static_cast<long long>(g_match_count),
                 static_cast<long long>(g_line_count));
      if (poll_quit_key(kPageEraser)) {
        con_write(stderr, kQuitNotice);
        stop = true;
      }
    }
    if (!line_matches(&search, upper)) continue;

    g_current_record = split_bar_line(raw, 0);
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
  }
  if (plat_mapped_file_damaged()) {
    close_data_file(&view);
    return report_error(1, kMsgDataChanged, data_path);
  }
  if (!stop)
    con_printf(stderr, "[%lld %lld]\n", static_cast<long long>(g_match_count),
               static_cast<long long>(g_line_count));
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
  con_write(stdout, "\n");
  // Titles and values come from files: on a terminal their control bytes
  // are shown, not obeyed.
  const bool to_terminal = con_is_terminal(stdout);
  char line[2 * con_shown_size(kColumnValueMax) + sizeof " : \n"];
  for (int column = 0; column < g_column_count; ++column) {
    size_t length =
        con_append_text(line, sizeof line, 0, g_product_table.titles[column], to_terminal);
    length = con_append_text(line, sizeof line, length, " : ", false);
    length = con_append_text(line, sizeof line, length, record[column], to_terminal);
    con_append_text(line, sizeof line, length, "\n", false);
    con_write(stdout, line);
  }
  return 0;
}
