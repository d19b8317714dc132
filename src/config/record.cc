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

  // The value pointers and the values in one zero-filled allocation.
  size_t count = static_cast<size_t>(g_column_count);
  Record record = static_cast<Record>(calloc(1, count * (sizeof(char*) + kColumnValueMax + 1)));
  if (!record) return nullptr;
  char* values = reinterpret_cast<char*>(record + count);
  for (size_t i = 0; i < count; ++i) record[i] = values + i * (kColumnValueMax + 1);

  int column = 0;
  if (title_line && g_settings.file_column_mode) {
    strcpy(record[0], "File");
    column = 1;
  }
  if (line[0] == '\0') return record;
  // A NUL, LF or CR ends the line; each value runs to the next bar.
  const char* end = line + 1 + strcspn(line + 1, "\n\r");
  for (const char* p = line + 1; column < g_column_count; ++column) {
    const char* bar = static_cast<const char*>(memchr(p, '|', static_cast<size_t>(end - p)));
    size_t length = static_cast<size_t>((bar ? bar : end) - p);
    memcpy(record[column], p, length < kColumnValueMax ? length : kColumnValueMax);
    if (!bar) break;
    p = bar + 1;
  }
  return record;
}

void free_record(Record record) {
  free(record);
}
