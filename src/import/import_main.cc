// nomyx-import: makes a Nomyx data set from anti-virus scan reports.
#include <cstdio>
#include <string>
#include <vector>

#include "import/importer.h"
#include "import/options.h"
#include "platform/files.h"

int main(int argc, char** argv) {
  ImportSettings settings;
  std::string error;
  switch (
      parse_import_options(std::vector<std::string>(argv + 1, argv + argc), &settings, &error)) {
    case kShowHelp:
      fputs(kImportUsage, stdout);
      return fflush(stdout) == 0 && !ferror(stdout) ? 0 : 1;
    case kShowVersion:
      printf("nomyx-import %s\n", NOMYX_VERSION);
      return fflush(stdout) == 0 && !ferror(stdout) ? 0 : 1;
    case kUsageError:
      fprintf(stderr, "nomyx-import: %s; see nomyx-import --help\n", error.c_str());
      return 1;
    case kRunImport:
      break;
  }
  settings.show_progress = plat_fd_is_terminal(2);
  return run_import(settings, real_file_system());
}
