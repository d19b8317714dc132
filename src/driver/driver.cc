#include "driver/driver.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/text.h"
#include "cmdline/cmdline.h"
#include "config/format.h"
#include "console/console.h"
#include "console/messages.h"
#include "platform/platform.h"
#include "search/dataline.h"
#include "search/scan.h"

char g_config_path[kPathMax + 1];
char g_data_path[kPathMax + 1];
DirectoryOrigin g_directory_origin;

namespace {

// "/" plus the longest file name: as many bytes as that name with its NUL.
const size_t kFileNameRoom =
    std::max({sizeof kConfigFileName, sizeof kDataFileName, sizeof kFileColumnDataFileName});

void exit_cleanup() {
  free_record(g_product_table.titles);
  g_product_table.titles = nullptr;
  free_record(g_current_record);
  g_current_record = nullptr;
  free_interactive_arguments();
  clear_progress_line();
}

void lowercase(char* text) {
  for (; *text; ++text) *text = static_cast<char>(fold_small(static_cast<unsigned char>(*text)));
}

// Finds the configuration directory, from NOMYX or else the program's own
// directory. 0 on success; 1 after a reported failure.
int find_configuration_directory(char* directory, size_t size) {
  // A path is refused, never cut: a cut path would name another file.
  const char* value = getenv("NOMYX");
  if (!value) {
    g_directory_origin = kFromProgramDirectory;
    ProgramPathResult result = plat_program_directory(directory, size - kFileNameRoom);
    if (result == kProgramPathTooLong) return report_error(1, kMsgDirectoryTooLong);
    return result == kProgramPathOk ? 0 : report_error(1, kUsageText);
  }
  g_directory_origin = kFromEnvironment;
  size_t length = strlen(value);
  if (length > 0 && value[length - 1] == kPathSeparator) --length;  // just one
  if (length + kFileNameRoom >= size) return report_error(1, kMsgDirectoryTooLong);
  memcpy(directory, value, length);
  directory[length] = '\0';
  return 0;
}

// Writes directory, the separator and name into path; the directory's length
// has been checked to leave room for them.
void join_path(char* path, const char* directory, const char* name) {
  size_t length = strlen(directory);
  memcpy(path, directory, length);
  path[length] = kPathSeparator;
  strcpy(path + length + 1, name);
}

void build_paths(const char* directory) {
  const char* base = directory[0] ? directory : ".";
  join_path(g_config_path, base, kConfigFileName);
  join_path(g_data_path, base,
            g_settings.file_column_mode ? kFileColumnDataFileName : kDataFileName);
  lowercase(kLowercaseWholeConfigPath ? g_config_path : strrchr(g_config_path, kPathSeparator));
}

int load_configuration_or_report() {
  switch (load_configuration(g_config_path)) {
    case kConfigLoaded:
      return 0;
    case kConfigCannotOpen:
      return report_error(1, kMsgConfigOpen, g_config_path);
    case kConfigNoVersion:
      return report_error(1, kMsgConfigNoVersion, g_config_path);
    case kConfigCorrupt:
      return report_error(1, kMsgConfigCorrupt, g_config_path);
    default:
      return report_error(1, kMsgMemory);
  }
}

}  // namespace

namespace {

int run_program(int argc, char** argv) {
  con_buffer_streams();
  atexit(exit_cleanup);
  memset(&g_settings, 0, sizeof g_settings);

  if (argc < 2) return report_error(1, kUsageText);

  if (interactive_entry(argc, argv)) return 1;
  if (g_settings.interactive_mode) {
    argc = g_interactive_argc;
    argv = g_interactive_argv;
  }
  int first_word;
  if (parse_options(argc, argv, &first_word)) return 1;
  if (g_settings.interactive_mode) g_settings.paging_mode = 1;

  char directory[kPathMax + 1];
  if (find_configuration_directory(directory, sizeof directory)) return 1;
  build_paths(directory);

  if (load_configuration_or_report()) return 1;

  if (g_settings.product_listing) {
    list_products(g_config_path, g_directory_origin);
    return 0;
  }

  if (run_search(argc, argv, first_word, g_data_path)) return 1;
  prompt_and_wait(g_settings.interactive_mode, kQuitPrompt, kQuitEraser);
  return g_match_count > 0 ? 1 : 0;
}

}  // namespace

int nomyx_main(int argc, char** argv) {
  plat_guard_standard_streams();
  return con_finish_output(run_program(argc, argv));
}
