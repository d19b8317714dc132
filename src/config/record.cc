#include "config/record.h"

#include "cmdline/cmdline.h"

int16_t g_column_count = 0;

Record split_bar_line(const char* line, int16_t title_line) {
  bool file_column_mode = g_settings.file_column_mode != 0;
  if (g_column_count == 0) g_column_count = columns_of_product_line(line, file_column_mode);
  if (g_column_count < 1) return nullptr;
  return split_record(line, g_column_count, title_line != 0, file_column_mode);
}
