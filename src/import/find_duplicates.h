// Duplicates: reports with the hash of an earlier one are taken once, and
// with --unique, reports whose NOMYX.DAT line an earlier one has share it.
// Both are found with bounded memory by sorting, and kept as queues of report
// ordinals that the later passes over the spill take out in order.
#ifndef NOMYX_IMPORT_FIND_DUPLICATES_H_
#define NOMYX_IMPORT_FIND_DUPLICATES_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "import/extsort.h"
#include "import/spill.h"

struct ProductChoice;
struct ProductStats;

// Memory for each sort before it goes to temporary files.
const size_t kSortMemory = 8 << 20;

// The spill once every input is read.
struct Spilled {
  int fd = -1;
  uint64_t size = 0;
  std::string temp_dir;  // where sorts go beyond their memory
  OrdinalQueue duplicates;
  OrdinalQueue merged;  // --unique: reports whose DAT line an earlier one has
};

// Walks the reports that are not duplicates.
struct Walk {
  SpillCursor cursor;
  std::string_view file;
  uint32_t count = 0;
  const uint8_t* labels = nullptr;
};
void walk_start(Walk* walk, Spilled* spilled);
// The next report; false at the end, or on a failure or an interrupt, with
// *error set then.
bool walk_next(Walk* walk, Spilled* spilled, std::string* error);

// Builds the queue of duplicate reports from the sorted hashes (and frees
// them); *count receives how many there are.
bool find_duplicates(Sorter* hashes, Spilled* spilled, uint64_t* count, std::string* error);

// Takes the duplicates' labels back out of the counts made while reading.
bool remove_duplicates_from_stats(Spilled* spilled, std::vector<ProductStats>* stats,
                                  uint64_t* reports_with_label, std::string* error);

// --unique: builds the queue of reports whose DAT line an earlier report has.
bool find_merged_lines(Spilled* spilled, const ProductChoice& choice, uint64_t* merged,
                       std::string* error);

// A 128-bit fingerprint of a line, with its length, in key[0, 24).
void fingerprint(std::string_view line, uint8_t* key);

void free_spilled(Spilled* spilled);

#endif  // NOMYX_IMPORT_FIND_DUPLICATES_H_
