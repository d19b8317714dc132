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

// The longest text the listing shows: the configuration path; the version
// text and the titles are shorter.
const int kListedTextMax = 259;

// Reads one configuration line from the file (see config_line_take). False at
// the end of the file.
bool read_config_line(FILE* file, ConfigLine* line) {
  int c = getc(file);
  if (c == EOF) return false;
  config_line_start(line);
  for (; c != EOF; c = getc(file))
    if (config_line_take(line, static_cast<char>(c))) break;
  config_line_finish(line);
  return true;
}

int first_product_column() {
  return g_settings.file_column_mode ? 1 : 0;
}

}  // namespace

int load_configuration(char* path) {
  FILE* file = plat_open_text_file(path);
  if (!file) return kConfigCannotOpen;

  ConfigLine line;
  if (!read_config_line(file, &line) ||
      !parse_version_line(line.text, g_product_table.version_text)) {
    fclose(file);
    return kConfigNoVersion;
  }

  bool have_product_line = read_config_line(file, &line);
  fclose(file);
  if (!have_product_line) return kConfigCorrupt;

  g_product_table.titles = split_bar_line(line.text, 1);
  if (g_column_count < 1) return kConfigCorrupt;
  if (!g_product_table.titles) return kConfigOutOfMemory;
  pad_titles(g_product_table.titles, g_column_count);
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
  return lookup_product(g_product_table.titles, first_product_column(), g_column_count,
                        product_argument);
}
