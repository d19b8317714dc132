// The configuration file, the product table, the product listing and the
// product lookup.
#ifndef NOMYX_CONFIG_CONFIG_H_
#define NOMYX_CONFIG_CONFIG_H_

#include "config/format.h"
#include "config/record.h"

struct ProductTable {
  char version_text[kVersionTextMax + 1];
  Record titles;  // padded with blanks to one common width
};

extern ProductTable g_product_table;

enum ConfigResult {
  kConfigLoaded = 0,
  kConfigCannotOpen = 1,
  kConfigNoVersion = 2,
  kConfigCorrupt = 3,
  kConfigOutOfMemory = 4,
};

// Reads the version line and the product line. path may be rewritten to name
// the file actually found (see plat_open_text_file).
int load_configuration(char* path);

enum DirectoryOrigin { kFromEnvironment, kFromProgramDirectory };

// Prints the product listing, then performs the end-of-run wait.
void list_products(const char* config_path, DirectoryOrigin origin);

// Column of the one product whose padded title contains the argument, ignoring
// case; kProductUnknown or kProductAmbiguous otherwise (see lookup_product).
int find_product(const char* product_argument);

#endif  // NOMYX_CONFIG_CONFIG_H_
