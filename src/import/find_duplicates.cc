#include "import/find_duplicates.h"

#include <cstring>

#include "import/choose_products.h"
#include "import/layout.h"
#include "import/reports.h"
#include "platform/files.h"

void walk_start(Walk* walk, Spilled* spilled) {
  spill_cursor_file(&walk->cursor, spilled->fd, spilled->size);
  queue_rewind(&spilled->duplicates);
}

bool walk_next(Walk* walk, Spilled* spilled, std::string* error) {
  while (spill_next(&walk->cursor, &walk->file, &walk->count, &walk->labels)) {
    if ((walk->cursor.ordinal & 4095) == 0 && plat_interrupted()) {
      *error = "interrupted";
      spill_cursor_end(&walk->cursor);
      return false;
    }
    if (!queue_take(&spilled->duplicates, walk->cursor.ordinal)) return true;
  }
  spill_cursor_end(&walk->cursor);
  if (!walk->cursor.error.empty()) *error = walk->cursor.error;
  if (!spilled->duplicates.sorter.error.empty()) *error = spilled->duplicates.sorter.error;
  return false;
}

bool find_duplicates(Sorter* hashes, Spilled* spilled, uint64_t* count, std::string* error) {
  if (!sorter_finish(hashes)) {
    *error = hashes->error;
    return false;
  }
  sorter_init(&spilled->duplicates.sorter, spilled->temp_dir, kSortMemory);
  *count = collect_duplicates(hashes, &spilled->duplicates.sorter);
  if (!hashes->error.empty()) *error = hashes->error;
  if (!spilled->duplicates.sorter.error.empty()) *error = spilled->duplicates.sorter.error;
  sorter_free(hashes);
  if (!error->empty()) return false;
  queue_start(&spilled->duplicates);
  return true;
}

bool remove_duplicates_from_stats(Spilled* spilled, std::vector<ProductStats>* stats,
                                  uint64_t* reports_with_label, std::string* error) {
  SpillCursor cursor;
  spill_cursor_file(&cursor, spilled->fd, spilled->size);
  queue_rewind(&spilled->duplicates);
  std::string_view file;
  uint32_t count;
  const uint8_t* labels;
  while (spill_next(&cursor, &file, &count, &labels)) {
    if (!queue_take(&spilled->duplicates, cursor.ordinal)) continue;
    bool usable = false;
    for (uint32_t i = 0; i < count; ++i) {
      SpillLabel label;
      spill_label(&labels, &label);
      if (label.length == kLabelTooLong) continue;
      ProductStats& product = (*stats)[label.engine];
      --product.labelled;
      product.label_bytes -= label.length;
      usable = true;
    }
    *reports_with_label -= usable;
  }
  spill_cursor_end(&cursor);
  if (!cursor.error.empty()) {
    *error = cursor.error;
    return false;
  }
  return true;
}

namespace {

uint64_t mix(uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

}  // namespace

void fingerprint(std::string_view line, uint8_t* key) {
  uint64_t a = 0xcbf29ce484222325ULL;
  uint64_t b = 0x9e3779b97f4a7c15ULL;
  for (unsigned char c : line) {
    a = (a ^ c) * 0x100000001b3ULL;
    b = mix(b + c);
  }
  uint64_t length = line.size();
  memcpy(key, &a, 8);
  memcpy(key + 8, &b, 8);
  memcpy(key + 16, &length, 8);
}

bool find_merged_lines(Spilled* spilled, const ProductChoice& choice, uint64_t* merged,
                       std::string* error) {
  Sorter lines;
  sorter_init(&lines, spilled->temp_dir, kSortMemory);
  std::vector<Cell> cells;
  std::string line;
  Walk walk;
  walk_start(&walk, spilled);
  while (walk_next(&walk, spilled, error)) {
    if (!lay_out(choice.column, choice.products.size(), walk.labels, walk.count, walk.file.size(),
                 &cells, nullptr))
      continue;
    line.resize(line_length(cells, walk.file.size(), true) + 2);
    size_t length = format_line(&line[0], walk.file, cells);
    size_t file_part = 1 + walk.file.size();
    SortRecord record;
    memset(&record, 0, sizeof record);
    fingerprint(std::string_view(line).substr(file_part, length - file_part), record.key);
    record.ordinal = walk.cursor.ordinal;
    if (!sorter_add(&lines, record)) {
      *error = lines.error;
      break;
    }
  }
  spill_cursor_end(&walk.cursor);  // the pass may have ended early
  if (error->empty() && !sorter_finish(&lines)) *error = lines.error;
  if (error->empty()) {
    sorter_init(&spilled->merged.sorter, spilled->temp_dir, kSortMemory);
    *merged = collect_duplicates(&lines, &spilled->merged.sorter);
    if (!lines.error.empty()) *error = lines.error;
    if (!spilled->merged.sorter.error.empty()) *error = spilled->merged.sorter.error;
  }
  sorter_free(&lines);
  if (!error->empty()) return false;
  queue_start(&spilled->merged);
  return true;
}

void free_spilled(Spilled* spilled) {
  sorter_free(&spilled->duplicates.sorter);
  sorter_free(&spilled->merged.sorter);
}
