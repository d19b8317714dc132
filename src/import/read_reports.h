// Reading the reports: every input in turn, each report into the spill and
// its hash into a sort, with the labels counted per engine; bad JSON and
// unknown formats are counted with their places.
#ifndef NOMYX_IMPORT_READ_REPORTS_H_
#define NOMYX_IMPORT_READ_REPORTS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "import/choose_products.h"
#include "import/engines.h"
#include "import/extsort.h"
#include "import/importer.h"
#include "import/spill.h"
#include "import/summary.h"
#include "import/writer.h"

struct Reading {
  SpillWriter spill;
  Sorter hashes;
  std::vector<ProductStats> stats;  // per engine, duplicates still counted
  uint64_t reports_with_label = 0;
  // While reading: where the handlers put what they meet.
  ImportCounts* counts = nullptr;
  StatusLine* status = nullptr;
  std::string input;          // the input being read, for the places of skips
  uint64_t bytes_before = 0;  // JSON bytes of the inputs already read
  std::string error;          // set once the spill or the sort failed
};

// How many places of each kind of skip the messages name.
const size_t kPlacesShown = 10;

// The name of an input in messages.
std::string input_name(const std::string& path);

// Reads every input into reading (its spill opened with writer), the engines
// into registry. False on a failure that ends the run; skipped reports are
// only counted here.
bool read_reports(const ImportSettings& settings, EngineRegistry* registry, Writer* writer,
                  Reading* reading, ImportCounts* counts, StatusLine* status, std::string* error);

#endif  // NOMYX_IMPORT_READ_REPORTS_H_
