// One import: read reports → name engines → choose products → lay out lines →
// find duplicates → write the data set → summary. Each stage has its own
// file; run_import runs them in turn, passing what each one needs.
#ifndef NOMYX_IMPORT_IMPORTER_H_
#define NOMYX_IMPORT_IMPORTER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "import/file_system.h"

struct ImportSettings {
  std::string output_dir;
  std::string version_text;
  bool version_text_given = false;
  std::vector<std::string> products;  // --products, in column order
  bool products_given = false;
  bool unique = false;
  bool skip_bad = false;            // go on past bad JSON and unknown formats
  std::vector<std::string> inputs;  // "-" is the standard input
  bool show_progress = false;       // a progress line on the error stream
};

// What the import met, for the summary.
struct ImportCounts {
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

// The default version text, naming the import date.
std::string default_version_text();

// Runs one import through fs. 0 when the data set was written; 1 after one
// last "nomyx-import: " line on the error stream saying why, with the data set
// in the output directory as it was and nothing of this run left there.
int run_import(const ImportSettings& settings, const FileSystem& fs);

#endif  // NOMYX_IMPORT_IMPORTER_H_
