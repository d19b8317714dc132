// One import: read the reports, choose the products, write the data set.
#ifndef NOMYX_IMPORT_IMPORTER_H_
#define NOMYX_IMPORT_IMPORTER_H_

#include <cstdint>
#include <string>
#include <vector>

struct ImportSettings {
  std::string output_dir;
  std::string version_text;
  bool version_text_given = false;
  std::vector<std::string> products;  // --products, in column order
  bool products_given = false;
  bool unique = false;
  bool strict = false;
  std::vector<std::string> inputs;  // "-" is the standard input
};

extern ImportSettings g_import;

// What the import met, for the summary.
struct ImportCounters {
  uint64_t bytes = 0;    // JSON bytes read
  uint64_t reports = 0;  // reports found, recognised or not
  uint64_t bad_json = 0;
  uint64_t unknown_format = 0;
  std::vector<std::string> bad_json_at;  // FILE:LINE, the first few
  std::vector<std::string> unknown_format_at;
  uint64_t without_label = 0;  // no label in any kept product
  uint64_t duplicates = 0;
  uint64_t merged = 0;  // DAT lines saved by --unique
  uint64_t dat_lines = 0;
  uint64_t prv_lines = 0;
  size_t longest_dat = 0;
  size_t longest_prv = 0;
  uint64_t shortened_lines = 0;
  uint64_t labels_left_out = 0;  // by the rule for lines that do not fit
  uint64_t labels_too_long = 0;  // over 256 characters, in kept products
  size_t products_seen = 0;
};

extern ImportCounters g_counts;

// The default version text, naming the import date.
std::string default_version_text();

// Runs the import that g_import describes. 0 on success; 1 after writing one
// "nomyx-import: " message, with the data set in the output directory as it
// was.
int run_import();

#endif  // NOMYX_IMPORT_IMPORTER_H_
