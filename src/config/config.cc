#include "config/config.h"

#include <cstdio>
#include <cstring>

#include "base/text.h"
#include "cmdline/cmdline.h"
#include "console/console.h"
#include "console/messages.h"
#include "platform/platform.h"

ProductTable g_product_table;

namespace {

const int kLineBufferSize = 500;
const int kLineMax = kLineBufferSize - 1;
const char kVersionPrefix[] = "Version: ";
const size_t kVersionPrefixLength = sizeof kVersionPrefix - 1;
// Room of the folded copies that find_product compares: any padded title and
// any product argument fit.
const int kProductCompareSize = 260;
// The longest text the listing shows: the configuration path; the version
// text and the titles are shorter.
const int kListedTextMax = 259;

// Reads one line of at most 499 characters, line feed included, and passes
// over the rest of a longer one. A line runs to its line feed whatever bytes
// it holds: a NUL ends its text, not the line. The line end (LF, CR LF, or a
// CR at the end of the file) is dropped. False at the end of the file.
bool read_config_line(FILE* file, char* line) {
  int length = 0;
  int c = getc(file);
  if (c == EOF) return false;
  for (; c != EOF; c = getc(file)) {
    if (length < kLineMax) line[length++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  if (length > 0 && line[length - 1] == '\n') --length;
  if (length > 0 && line[length - 1] == '\r') --length;
  line[length] = '\0';
  return true;
}

void pad_titles(Record titles) {
  size_t width = 0;
  for (int i = 0; i < g_column_count; ++i) {
    size_t length = strlen(titles[i]);
    if (length > width) width = length;
  }
  for (int i = 0; i < g_column_count; ++i) {
    size_t length = strlen(titles[i]);
    memset(titles[i] + length, ' ', width - length);
  }
}

int first_product_column() {
  return g_settings.file_column_mode ? 1 : 0;
}

}  // namespace

int load_configuration(char* path) {
  FILE* file = plat_open_text_file(path);
  if (!file) return kConfigCannotOpen;

  char line[kLineBufferSize];
  if (!read_config_line(file, line) || strncmp(line, kVersionPrefix, kVersionPrefixLength) != 0) {
    fclose(file);
    return kConfigNoVersion;
  }
  strncpy(g_product_table.version_text, line + kVersionPrefixLength, kVersionTextMax);
  g_product_table.version_text[kVersionTextMax] = '\0';

  bool have_product_line = read_config_line(file, line);
  fclose(file);
  if (!have_product_line) return kConfigCorrupt;

  g_product_table.titles = split_bar_line(line, 1);
  if (g_column_count < 1) return kConfigCorrupt;
  if (!g_product_table.titles) return kConfigOutOfMemory;
  pad_titles(g_product_table.titles);
  return kConfigLoaded;
}

void list_products(const char* config_path, DirectoryOrigin origin) {
  // The path, the version and the titles are shown, not obeyed, on a
  // terminal.
  const bool to_terminal = con_is_terminal(stdout);
  char shown[con_shown_size(kListedTextMax)];
  write_banner();
  con_append_text(shown, sizeof shown, 0, config_path, to_terminal);
  con_printf(stdout, "Configuration file: '%s' [found %s]\n", shown,
             origin == kFromEnvironment ? "by environment variable" : "in .EXE directory");
  con_append_text(shown, sizeof shown, 0, g_product_table.version_text, to_terminal);
  con_printf(stdout, "Data/Config file version: %s\n", shown);
  int first = first_product_column();
  for (int column = first; column < g_column_count; ++column) {
    int number = column - first + 1;
    con_append_text(shown, sizeof shown, 0, g_product_table.titles[column], to_terminal);
    con_printf(stdout, "(%d)%s : %s\n", number, number < 10 ? " " : "", shown);
  }
  prompt_and_wait(g_settings.interactive_mode, kQuitPrompt, kQuitEraser);
}

int find_product(const char* product_argument) {
  char wanted[kProductCompareSize];
  char title[kProductCompareSize];
  if (!copy_if_fits(wanted, sizeof wanted, product_argument)) return kProductUnknown;
  fold_to_capitals(wanted);
  int found = kProductUnknown;
  for (int column = first_product_column(); column < g_column_count; ++column) {
    if (!copy_if_fits(title, sizeof title, g_product_table.titles[column])) continue;
    fold_to_capitals(title);
    if (strstr(title, wanted)) {
      if (found >= 0) return kProductAmbiguous;
      found = column;
    }
  }
  return found;
}
