// Counts of names per column for a summary. Every name is kept once, each
// ended by a NUL, back to back in one buffer; the counts sit in an
// open-addressing table (16 bytes a slot) with part of the hash, so that a
// name already counted costs one table read and one compare. Clearing keeps the memory for the next
// fragment. A summary adds millions of names, so this takes no allocation per
// name.
#ifndef NOMYX_QUERY_TALLY_H_
#define NOMYX_QUERY_TALLY_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct TallySlot {
  uint32_t tag;     // the high half of the name's hash
  uint32_t offset;  // of the name in the buffer
  uint32_t count;
  uint16_t length;  // 0 for a free slot: names are never empty
  uint16_t column;
};

struct NameTally {
  std::string names;
  std::vector<TallySlot> slots;
  std::vector<uint32_t> taken;  // the slots in use
};

// One name of a column in a ranking.
struct TalliedName {
  const char* name;  // ended by a NUL
  uint32_t length;
  int64_t count;
};

// Forgets every name; the memory stays for the next use.
void tally_clear(NameTally* tally);

// Counts one more of name (1 to 65,535 bytes) in column (0 to 65,535).
void tally_add(NameTally* tally, int column, const char* name, size_t length);

// The same for count names at once, names[k] of lengths[k] in column
// first + k, skipping empty ones; the table reads of all are started first.
void tally_add_row(NameTally* tally, int first, int count, const char* const* names,
                   const size_t* lengths);

// Per column (columns of them), the names most frequent first, then in byte
// order; at most top of them unless top is 0. The names point into the tally,
// valid until it changes.
void tally_rank(const NameTally& tally, int columns, long top,
                std::vector<std::vector<TalliedName>>* ranked);

#endif  // NOMYX_QUERY_TALLY_H_
