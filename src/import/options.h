// The command line of nomyx-import.
#ifndef NOMYX_IMPORT_OPTIONS_H_
#define NOMYX_IMPORT_OPTIONS_H_

#include <string>
#include <vector>

#include "import/importer.h"

extern const char kImportUsage[];

enum ImportCommand { kRunImport, kShowHelp, kShowVersion, kUsageError };

// Reads the arguments (without the program name) into *settings; on
// kUsageError *error says what is wrong.
ImportCommand parse_import_options(const std::vector<std::string>& args, ImportSettings* settings,
                                   std::string* error);

#endif  // NOMYX_IMPORT_OPTIONS_H_
