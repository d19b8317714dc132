#include "config/record.h"

#include <cstdlib>
#include <cstring>

#include "cmdline/cmdline.h"

int16_t g_column_count = 0;

Record split_bar_line(const char* line, int16_t title_line) {
  if (g_column_count == 0) {
    int bars = 0;
    for (const char* p = line; *p; ++p) bars += *p == '|';
    g_column_count = static_cast<int16_t>(g_settings.file_column_mode ? bars : bars - 1);
  }
  if (g_column_count < 1) return nullptr;

  Record record = static_cast<Record>(calloc(g_column_count, sizeof(char*)));
  if (!record) return nullptr;
  for (int i = 0; i < g_column_count; ++i) {
    record[i] = static_cast<char*>(calloc(kColumnValueMax + 1, 1));
    if (!record[i]) {
      free_record(record);
      return nullptr;
    }
  }

  int column = 0;
  if (title_line && g_settings.file_column_mode) {
    strcpy(record[0], "File");
    column = 1;
  }
  if (line[0] == '\0') return record;
  int position = 0;
  for (const char* p = line + 1; column < g_column_count; ++p) {
    char c = *p;
    if (c == '\0' || c == '\n' || c == '\r') break;
    if (c == '|') {
      ++column;
      position = 0;
    } else if (position < kColumnValueMax) {
      record[column][position++] = c;
    }
  }
  return record;
}

void free_record(Record record) {
  if (!record) return;
  for (int i = 0; i < g_column_count; ++i) free(record[i]);
  free(record);
}
