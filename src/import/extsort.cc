#include "import/extsort.h"

#include <algorithm>
#include <cstring>

#include "platform/files.h"

struct SortRun {
  int fd = -1;
  std::vector<SortRecord> buffer;  // records read ahead
  size_t position = 0;
  bool done = false;
};

namespace {

// Records read ahead from each run while merging: the memory budget shared
// by the runs, but never fewer than this.
const size_t kMinRunReadRecords = 64;

// The first eight bytes of a key as a number in their order: most keys differ
// there, which spares the call of memcmp.
uint64_t key_head(const SortRecord& r) {
  uint64_t head;
  memcpy(&head, r.key, 8);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  head = __builtin_bswap64(head);
#endif
  return head;
}

bool record_less(const SortRecord& a, const SortRecord& b) {
  uint64_t head_a = key_head(a);
  uint64_t head_b = key_head(b);
  if (head_a != head_b) return head_a < head_b;
  int order = memcmp(a.key + 8, b.key + 8, sizeof a.key - 8);
  return order != 0 ? order < 0 : a.ordinal < b.ordinal;
}

bool fail(Sorter* sorter, const std::string& what) {
  if (sorter->error.empty()) sorter->error = what + ": " + plat_error_text();
  return false;
}

// Sorts what is in memory and writes it out as a run.
bool spill_run(Sorter* sorter) {
  std::sort(sorter->records.begin(), sorter->records.end(), record_less);
  std::string path;
  int fd = plat_temp_file(sorter->temp_dir, ".nomyx-import-sort-", &path);
  if (fd < 0) return fail(sorter, "cannot make a temporary file in '" + sorter->temp_dir + "'");
  plat_remove(path);  // the open file stays until it is closed, and never outlives the run
  SortRun* run = new SortRun;
  run->fd = fd;
  sorter->runs.push_back(run);
  const char* bytes = reinterpret_cast<const char*>(sorter->records.data());
  if (!plat_write_all(fd, bytes, sorter->records.size() * sizeof(SortRecord)))
    return fail(sorter, "cannot write a temporary file in '" + sorter->temp_dir + "'");
  sorter->records.clear();
  return true;
}

bool run_refill(Sorter* sorter, SortRun* run) {
  size_t records = sorter->memory_records / sorter->runs.size();
  if (records < kMinRunReadRecords) records = kMinRunReadRecords;
  run->buffer.resize(records);
  size_t wanted = records * sizeof(SortRecord);
  size_t got = 0;
  char* bytes = reinterpret_cast<char*>(run->buffer.data());
  while (got < wanted) {
    long n = plat_read(run->fd, bytes + got, wanted - got);
    if (n < 0) {
      if (plat_interrupted()) return fail(sorter, "interrupted");
      return fail(sorter, "cannot read a temporary file");
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  run->buffer.resize(got / sizeof(SortRecord));
  run->position = 0;
  run->done = run->buffer.empty();
  return true;
}

// The heap of runs keeps the run with the smallest next record on top.
bool heap_greater(Sorter* sorter, size_t a, size_t b) {
  const SortRun* ra = sorter->runs[a];
  const SortRun* rb = sorter->runs[b];
  return record_less(rb->buffer[rb->position], ra->buffer[ra->position]);
}

}  // namespace

void sorter_init(Sorter* sorter, const std::string& temp_dir, size_t memory_bytes) {
  sorter->temp_dir = temp_dir;
  sorter->memory_records = std::max<size_t>(memory_bytes / sizeof(SortRecord), 1024);
  sorter->records.clear();
  sorter->runs.clear();
  sorter->heap.clear();
  sorter->next = 0;
  sorter->merging = false;
  sorter->error.clear();
}

bool sorter_add(Sorter* sorter, const SortRecord& record) {
  if (!sorter->error.empty()) return false;
  if (sorter->records.size() >= sorter->memory_records && !spill_run(sorter)) return false;
  // The whole budget at once: growing by doubling would hold the old and the
  // new array together. Pages not yet filled take no memory.
  if (sorter->records.capacity() < sorter->memory_records)
    sorter->records.reserve(sorter->memory_records);
  sorter->records.push_back(record);
  return true;
}

bool sorter_finish(Sorter* sorter) {
  if (!sorter->error.empty()) return false;
  if (sorter->runs.empty()) {
    std::sort(sorter->records.begin(), sorter->records.end(), record_less);
    sorter->next = 0;
    return true;
  }
  if (!sorter->records.empty() && !spill_run(sorter)) return false;
  sorter->records.shrink_to_fit();
  sorter->merging = true;
  return sorter_rewind(sorter);
}

bool sorter_rewind(Sorter* sorter) {
  if (!sorter->error.empty()) return false;
  if (!sorter->merging) {
    sorter->next = 0;
    return true;
  }
  auto greater = [sorter](size_t a, size_t b) { return heap_greater(sorter, a, b); };
  sorter->heap.clear();
  for (size_t i = 0; i < sorter->runs.size(); ++i) {
    SortRun* run = sorter->runs[i];
    if (!plat_rewind(run->fd)) return fail(sorter, "cannot read a temporary file");
    if (!run_refill(sorter, run)) return false;
    if (!run->done) {
      sorter->heap.push_back(i);
      std::push_heap(sorter->heap.begin(), sorter->heap.end(), greater);
    }
  }
  return true;
}

bool sorter_next(Sorter* sorter, SortRecord* record) {
  if (!sorter->error.empty()) return false;
  if (!sorter->merging) {
    if (sorter->next >= sorter->records.size()) return false;
    *record = sorter->records[sorter->next++];
    return true;
  }
  if (sorter->heap.empty()) return false;
  auto greater = [sorter](size_t a, size_t b) { return heap_greater(sorter, a, b); };
  std::pop_heap(sorter->heap.begin(), sorter->heap.end(), greater);
  size_t index = sorter->heap.back();
  sorter->heap.pop_back();
  SortRun* run = sorter->runs[index];
  *record = run->buffer[run->position++];
  if (run->position == run->buffer.size() && !run_refill(sorter, run)) return false;
  if (!run->done) {
    sorter->heap.push_back(index);
    std::push_heap(sorter->heap.begin(), sorter->heap.end(), greater);
  }
  return true;
}

void sorter_free(Sorter* sorter) {
  for (SortRun* run : sorter->runs) {
    if (run->fd >= 0) plat_close(run->fd);
    delete run;
  }
  sorter->runs.clear();
  sorter->records.clear();
  sorter->records.shrink_to_fit();
  sorter->heap.clear();
}

namespace {

void queue_fetch(OrdinalQueue* queue) {
  SortRecord record;
  queue->have = sorter_next(&queue->sorter, &record);
  queue->head = queue->have ? record.ordinal : 0;
}

}  // namespace

void queue_start(OrdinalQueue* queue) {
  sorter_finish(&queue->sorter);
  queue_fetch(queue);
}

void queue_rewind(OrdinalQueue* queue) {
  sorter_rewind(&queue->sorter);
  queue_fetch(queue);
}

bool queue_take(OrdinalQueue* queue, uint64_t ordinal) {
  while (queue->have && queue->head < ordinal) queue_fetch(queue);
  if (!queue->have || queue->head != ordinal) return false;
  while (queue->have && queue->head == ordinal) queue_fetch(queue);
  return true;
}

uint64_t collect_duplicates(Sorter* keys, Sorter* duplicates) {
  uint64_t found = 0;
  SortRecord previous;
  SortRecord record;
  bool first = true;
  while (sorter_next(keys, &record)) {
    if (!first && memcmp(previous.key, record.key, sizeof record.key) == 0) {
      SortRecord duplicate;
      memset(&duplicate, 0, sizeof duplicate);
      duplicate.ordinal = record.ordinal;
      if (!sorter_add(duplicates, duplicate)) break;
      ++found;
    } else {
      previous = record;
    }
    first = false;
  }
  return found;
}
