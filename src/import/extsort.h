// A sort of fixed-size records in bounded memory: records beyond the memory
// budget go to sorted runs in temporary files, merged when read back. The
// importer finds duplicate reports and duplicate lines with it without holding
// every report.
#ifndef NOMYX_IMPORT_EXTSORT_H_
#define NOMYX_IMPORT_EXTSORT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct SortRecord {
  uint8_t key[33];   // compared byte by byte
  uint64_t ordinal;  // compared after the key
};

struct SortRun;

struct Sorter {
  std::string temp_dir;  // where runs go
  size_t memory_records = 0;
  std::vector<SortRecord> records;
  std::vector<SortRun*> runs;
  std::vector<size_t> heap;  // while merging: runs ordered by their next record
  size_t next = 0;           // while reading back a sort that stayed in memory
  bool merging = false;
  std::string error;  // set once something failed
};

void sorter_init(Sorter* sorter, const std::string& temp_dir, size_t memory_bytes);
// False once writing a run failed (sorter->error says why).
bool sorter_add(Sorter* sorter, const SortRecord& record);
// Ends the adding; the records then come back in order.
bool sorter_finish(Sorter* sorter);
// Goes back to the first record, to read them all in order once more.
bool sorter_rewind(Sorter* sorter);
// The next record in order; false at the end or on failure.
bool sorter_next(Sorter* sorter, SortRecord* record);
void sorter_free(Sorter* sorter);

// Ordinals in ascending order, taken out one at a time while a pass walks the
// reports in order.
struct OrdinalQueue {
  Sorter sorter;
  bool have = false;
  uint64_t head = 0;
};
// Ends the adding and goes to the first ordinal.
void queue_start(OrdinalQueue* queue);
// Goes back to the first ordinal, for another pass.
void queue_rewind(OrdinalQueue* queue);
// True when ordinal is the queue's next one (and takes it out).
bool queue_take(OrdinalQueue* queue, uint64_t ordinal);

// Finds the records of equal key after the first (by ordinal) in a finished
// sorter and adds their ordinals to duplicates. Returns how many it found.
uint64_t collect_duplicates(Sorter* keys, Sorter* duplicates);

#endif  // NOMYX_IMPORT_EXTSORT_H_
