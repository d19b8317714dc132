#include "import/importer.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/format.h"
#include "import/engines.h"
#include "import/extsort.h"
#include "import/input.h"
#include "import/layout.h"
#include "import/reports.h"
#include "import/spill.h"
#include "import/writer.h"
#include "platform/files.h"
#include "search/dataline.h"

ImportSettings g_import;
ImportCounters g_counts;

namespace {

const char* const kFileNames[] = {kConfigFileName, kDataFileName, kFileColumnDataFileName};
enum { kCfg, kDat, kPrv, kFileCount };

// How many places of each kind of skip the warnings and the summary name.
const size_t kPlacesShown = 10;
// Memory for each sort before it goes to temporary files.
const size_t kSortMemory = 8 << 20;
const size_t kWriteBuffer = 1 << 20;

// The state of the run that the failure path must undo.
struct Run {
  bool created_dir = false;
  std::string temp_paths[kFileCount];
  int temp_fds[kFileCount] = {-1, -1, -1};
  bool progress_shown = false;
  bool show_progress = false;
  double started = 0;
  double last_progress = 0;
  uint64_t bytes_before = 0;  // from the inputs already read
  std::string current_input;
};

Run g_run;

void clear_progress() {
  if (!g_run.progress_shown) return;
  fprintf(stderr, "\r%79s\r", "");
  g_run.progress_shown = false;
}

void warn(const char* format, ...) {
  clear_progress();
  va_list args;
  va_start(args, format);
  fputs("nomyx-import: warning: ", stderr);
  vfprintf(stderr, format, args);
  fputc('\n', stderr);
  va_end(args);
}

// Ends the run: removes what it wrote, says why in one line, exit status 1.
[[noreturn]] void fail(const char* format, ...) {
  clear_progress();
  for (int i = 0; i < kFileCount; ++i) {
    if (g_run.temp_fds[i] >= 0) plat_close(g_run.temp_fds[i]);
    if (!g_run.temp_paths[i].empty()) plat_remove(g_run.temp_paths[i]);
  }
  if (g_run.created_dir) plat_remove_directory(g_import.output_dir);
  va_list args;
  va_start(args, format);
  fputs("nomyx-import: ", stderr);
  vfprintf(stderr, format, args);
  fputc('\n', stderr);
  va_end(args);
  fflush(stderr);
  // Ends at once: the writing thread and what the run holds go with the
  // process, and nothing half-done is cleaned up on the way out.
  plat_exit_now(1);
}

std::string input_name(const std::string& path) {
  return path == "-" ? "standard input" : path;
}

void show_progress(uint64_t bytes) {
  if (!g_run.show_progress) return;
  double now = plat_seconds();
  if (now - g_run.last_progress < 0.25) return;
  g_run.last_progress = now;
  double seconds = now - g_run.started;
  double megabytes = static_cast<double>(g_run.bytes_before + bytes) / 1e6;
  fprintf(stderr, "\rnomyx-import: reading: %llu reports, %.0f MB, %.0f MB/s   ",
          static_cast<unsigned long long>(g_counts.reports), megabytes,
          seconds > 0 ? megabytes / seconds : 0.0);
  g_run.progress_shown = true;
}

// --- Reading ---

struct Reading {
  SpillWriter spill;
  Sorter hashes;
  std::vector<ProductStats> stats;  // per engine, duplicates still counted
  uint64_t reports_with_label = 0;
};

void on_report(void* context, const Report& report) {
  Reading* reading = static_cast<Reading*>(context);
  ++g_counts.reports;
  if (report.labels.empty()) {
    ++g_counts.without_label;
    return;
  }
  bool usable = false;
  for (const ReportLabel& label : report.labels) {
    if (label.length == kLabelTooLong) continue;
    if (reading->stats.size() <= static_cast<size_t>(label.engine))
      reading->stats.resize(label.engine + 1);
    ProductStats& product = reading->stats[label.engine];
    ++product.labelled;
    product.label_bytes += label.length;
    usable = true;
  }
  reading->reports_with_label += usable;
  std::string_view file = file_column(report.name, report.hash_text);
  uint64_t ordinal = reading->spill.reports;
  if (!spill_add(&reading->spill, file, report)) fail("%s", reading->spill.error.c_str());
  if (report.hash_kind != kNoHash) {
    SortRecord record;
    memset(&record, 0, sizeof record);
    record.key[0] = report.hash_kind;
    memcpy(record.key + 1, report.digest, sizeof report.digest);
    record.ordinal = ordinal;
    if (!sorter_add(&reading->hashes, record)) fail("%s", reading->hashes.error.c_str());
  }
}

void on_skip(void*, SkipReason reason, uint64_t line, const std::string& detail) {
  ++g_counts.reports;
  bool bad = reason == kSkipBadJson;
  uint64_t& count = bad ? g_counts.bad_json : g_counts.unknown_format;
  std::vector<std::string>& places = bad ? g_counts.bad_json_at : g_counts.unknown_format_at;
  ++count;
  std::string place = input_name(g_run.current_input) + ":" + std::to_string(line);
  if (places.size() < kPlacesShown) places.push_back(place);
  if (count <= kPlacesShown) {
    warn("%s: %s; report skipped%s", place.c_str(),
         bad ? detail.c_str() : ("unknown format: " + detail).c_str(),
         count == kPlacesShown ? " (further ones are only counted)" : "");
  }
}

void on_bytes(void*, uint64_t bytes) {
  show_progress(bytes);
}

// --- Passes over the spill ---

struct Spilled {
  int fd = -1;
  uint64_t size = 0;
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

void walk_start(Walk* walk, Spilled* spilled) {
  spill_cursor_file(&walk->cursor, spilled->fd, spilled->size);
  queue_rewind(&spilled->duplicates);
}

bool walk_next(Walk* walk, Spilled* spilled) {
  while (spill_next(&walk->cursor, &walk->file, &walk->count, &walk->labels)) {
    if ((walk->cursor.ordinal & 4095) == 0 && plat_interrupted()) fail("interrupted");
    if (!queue_take(&spilled->duplicates, walk->cursor.ordinal)) return true;
  }
  spill_cursor_end(&walk->cursor);
  if (!walk->cursor.error.empty()) fail("%s", walk->cursor.error.c_str());
  if (!spilled->duplicates.sorter.error.empty())
    fail("%s", spilled->duplicates.sorter.error.c_str());
  return false;
}

// Builds the queue of duplicate reports from the sorted hashes.
void find_duplicates(Reading* reading, Spilled* spilled) {
  if (!sorter_finish(&reading->hashes)) fail("%s", reading->hashes.error.c_str());
  sorter_init(&spilled->duplicates.sorter, g_import.output_dir, kSortMemory);
  g_counts.duplicates = collect_duplicates(&reading->hashes, &spilled->duplicates.sorter);
  if (!reading->hashes.error.empty()) fail("%s", reading->hashes.error.c_str());
  if (!spilled->duplicates.sorter.error.empty())
    fail("%s", spilled->duplicates.sorter.error.c_str());
  sorter_free(&reading->hashes);
  queue_start(&spilled->duplicates);
}

// --- Products ---

struct Layout {
  std::vector<ProductStats> stats;  // per engine, then products only --products names
  std::vector<int> products;        // in column order
  std::vector<int> column;          // per engine: its column, or -1
  std::vector<int> dropped_for_lines;
  std::vector<int> dropped_for_product_line;
  uint64_t reports_with_label = 0;
};

// Takes the duplicates' labels back out of the counts made while reading.
void remove_duplicates_from_stats(Spilled* spilled, Layout* layout) {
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
      ProductStats& product = layout->stats[label.engine];
      --product.labelled;
      product.label_bytes -= label.length;
      usable = true;
    }
    layout->reports_with_label -= usable;
  }
  spill_cursor_end(&cursor);
  if (!cursor.error.empty()) fail("%s", cursor.error.c_str());
}

void name_products(const EngineRegistry& registry, Layout* layout) {
  for (const std::string& wanted : g_import.products) {
    int engine = engine_find(registry, wanted);
    if (engine < 0) {
      std::string title = clean_value(wanted);
      const char* renamed = renamed_engine(title);
      if (renamed) title = renamed;
      for (size_t i = registry.engines.size(); i < layout->stats.size(); ++i)
        if (fold_lower(layout->stats[i].title) == fold_lower(title)) engine = static_cast<int>(i);
      if (engine < 0) {
        engine = static_cast<int>(layout->stats.size());
        layout->stats.push_back(ProductStats{title, 0, 0});
      }
    }
    for (int product : layout->products)
      if (product == engine) fail("--products names %s twice", layout->stats[engine].title.c_str());
    const std::string& title = layout->stats[engine].title;
    if (title.empty()) fail("--products holds an empty name");
    if (title.size() > kMaxValue)
      fail("product name %.40s... is longer than the 256 characters of a column", title.c_str());
    if (layout->stats[engine].labelled == 0)
      warn("no report has a label from %s; its column stays empty", title.c_str());
    layout->products.push_back(engine);
  }
  std::string line = product_line(layout->stats, layout->products);
  if (!product_line_fits(line.size(), 2))
    fail("the product line of --products has %zu characters; with CR LF at most %zu are read",
         line.size(), kMaxConfigLineRead - 2);
}

void choose_products(Spilled* spilled, Layout* layout) {
  std::vector<int> order = candidates_in_drop_order(layout->stats, layout->reports_with_label);
  if (order.empty())
    fail("no product labels %.0f%% of the reports; name the products with --products",
         kMinCoverage * 100);
  FitTally tally;
  tally_start(&tally, order, layout->stats.size());
  std::vector<int> engines;
  std::vector<uint32_t> lengths;
  Walk walk;
  walk_start(&walk, spilled);
  while (walk_next(&walk, spilled)) {
    engines.clear();
    lengths.clear();
    const uint8_t* p = walk.labels;
    for (uint32_t i = 0; i < walk.count; ++i) {
      SpillLabel label;
      spill_label(&p, &label);
      if (label.length == kLabelTooLong) continue;
      engines.push_back(label.engine);
      lengths.push_back(label.length);
    }
    tally_report(&tally, walk.file.size(), engines.data(), lengths.data(), engines.size());
  }
  size_t dropped = tally_choice(tally);
  layout->dropped_for_lines.assign(order.begin(), order.begin() + dropped);
  layout->products.assign(order.begin() + dropped, order.end());
  layout->dropped_for_product_line = fit_product_line(layout->stats, &layout->products);
}

void warn_about_titles(const Layout& layout) {
  std::vector<std::string> titles;
  for (int product : layout.products) titles.push_back(layout.stats[product].title);
  for (size_t i = 0; i < titles.size(); ++i) {
    TitleCheck check = check_title(titles, i);
    if (check.reach != kReachByName)
      warn("product %s: %s", titles[i].c_str(), describe_title(titles[i], check).c_str());
  }
}

// --- Lines ---

// The cells of a report's line after the rule for lines that do not fit;
// false when no kept product has a label for it.
bool lay_out(const Layout& layout, const Walk& walk, std::vector<Cell>* cells, bool count) {
  cells->assign(layout.products.size(), Cell{"", 0});
  const uint8_t* p = walk.labels;
  bool any = false;
  for (uint32_t i = 0; i < walk.count; ++i) {
    SpillLabel label;
    spill_label(&p, &label);
    int column =
        label.engine < static_cast<int>(layout.column.size()) ? layout.column[label.engine] : -1;
    if (column < 0) continue;
    if (label.length == kLabelTooLong) {
      if (count) ++g_counts.labels_too_long;
      continue;
    }
    (*cells)[column] = Cell{label.text, label.length};
    any = true;
  }
  if (!any) return false;
  size_t left_out = fit_line(cells, walk.file.size());
  if (count && left_out) {
    ++g_counts.shortened_lines;
    g_counts.labels_left_out += left_out;
  }
  for (const Cell& cell : *cells)
    if (cell.length) return true;
  return false;
}

uint64_t mix(uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

// A 128-bit fingerprint of a line, with its length.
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

void find_merged_lines(Spilled* spilled, const Layout& layout) {
  Sorter lines;
  sorter_init(&lines, g_import.output_dir, kSortMemory);
  std::vector<Cell> cells;
  std::string line;
  Walk walk;
  walk_start(&walk, spilled);
  while (walk_next(&walk, spilled)) {
    if (!lay_out(layout, walk, &cells, false)) continue;
    line.resize(line_length(cells, walk.file.size(), true) + 2);
    size_t length = format_line(&line[0], walk.file, cells);
    size_t file_part = 1 + walk.file.size();
    SortRecord record;
    memset(&record, 0, sizeof record);
    fingerprint(std::string_view(line).substr(file_part, length - file_part), record.key);
    record.ordinal = walk.cursor.ordinal;
    if (!sorter_add(&lines, record)) fail("%s", lines.error.c_str());
  }
  if (!sorter_finish(&lines)) fail("%s", lines.error.c_str());
  sorter_init(&spilled->merged.sorter, g_import.output_dir, kSortMemory);
  g_counts.merged = collect_duplicates(&lines, &spilled->merged.sorter);
  if (!lines.error.empty()) fail("%s", lines.error.c_str());
  sorter_free(&lines);
  queue_start(&spilled->merged);
}

// --- Writing ---

struct Output {
  Writer* writer;
  Chunk chunk[kFileCount];
};

void append_output(Output* output, int file, const char* text, size_t length) {
  Chunk& chunk = output->chunk[file];
  if (!chunk_reserve(&chunk, length)) fail("out of memory");
  memcpy(chunk.data + chunk.size, text, length);
  chunk.size += length;
}

void flush_output(Output* output, int file, size_t at_least) {
  if (output->chunk[file].size < at_least) return;
  writer_put(output->writer, g_run.temp_fds[file], &output->chunk[file], true);
}

// Waits until everything handed to the writer is written.
void wait_for_writer(Writer* writer) {
  int failed_fd;
  std::string reason;
  if (writer_wait(writer, &failed_fd, &reason)) return;
  for (int i = 0; i < kFileCount; ++i)
    if (g_run.temp_fds[i] == failed_fd)
      fail("cannot write '%s': %s", g_run.temp_paths[i].c_str(), reason.c_str());
  fail("cannot write a temporary file: %s", reason.c_str());
}

void open_outputs() {
  for (int i = 0; i < kFileCount; ++i) {
    std::string prefix = std::string(".") + kFileNames[i] + "-";
    g_run.temp_fds[i] = plat_temp_file(g_import.output_dir, prefix.c_str(), &g_run.temp_paths[i]);
    if (g_run.temp_fds[i] < 0 || !plat_use_default_mode(g_run.temp_fds[i]))
      fail("cannot write in '%s': %s", g_import.output_dir.c_str(), plat_error_text());
  }
}

void write_lines(Spilled* spilled, const Layout& layout, Output* output) {
  std::vector<Cell> cells;
  std::string line;
  Walk walk;
  walk_start(&walk, spilled);
  while (walk_next(&walk, spilled)) {
    if (!lay_out(layout, walk, &cells, true)) {
      ++g_counts.without_label;
      continue;
    }
    line.resize(line_length(cells, walk.file.size(), true) + 2);
    size_t prv_length = format_line(&line[0], walk.file, cells);
    size_t file_part = 1 + walk.file.size();
    append_output(output, kPrv, line.data(), prv_length);
    ++g_counts.prv_lines;
    g_counts.longest_prv = std::max(g_counts.longest_prv, prv_length - 2);
    if (!g_import.unique || !queue_take(&spilled->merged, walk.cursor.ordinal)) {
      append_output(output, kDat, line.data() + file_part, prv_length - file_part);
      ++g_counts.dat_lines;
      g_counts.longest_dat = std::max(g_counts.longest_dat, prv_length - file_part - 2);
    }
    flush_output(output, kDat, kWriteBuffer);
    flush_output(output, kPrv, kWriteBuffer);
  }
}

// Renames the three files into place together: the earlier data set stays
// whole until the new one is complete. Should a rename fail after another
// went through, the earlier files come back from links made beforehand.
void commit_outputs() {
  for (int i = 0; i < kFileCount; ++i) {
    if (!plat_sync(g_run.temp_fds[i]))
      fail("cannot write '%s': %s", g_run.temp_paths[i].c_str(), plat_error_text());
    bool closed = plat_close(g_run.temp_fds[i]);
    g_run.temp_fds[i] = -1;
    if (!closed) fail("cannot write '%s': %s", g_run.temp_paths[i].c_str(), plat_error_text());
  }
  plat_hold_interrupts(true);
  if (plat_interrupted()) fail("interrupted");
  std::string final_paths[kFileCount];
  std::string backups[kFileCount];
  for (int i = 0; i < kFileCount; ++i) {
    final_paths[i] = g_import.output_dir + "/" + kFileNames[i];
    std::string backup = g_import.output_dir + "/." + kFileNames[i] + "-earlier-" +
                         std::to_string(plat_process_id());
    if (plat_link(final_paths[i], backup)) backups[i] = backup;
  }
  // The configuration goes last: a reader that sees the new product line sees
  // the new lines too.
  const int order[] = {kPrv, kDat, kCfg};
  for (int step = 0; step < kFileCount; ++step) {
    int i = order[step];
    if (plat_rename(g_run.temp_paths[i], final_paths[i])) {
      g_run.temp_paths[i].clear();
      continue;
    }
    std::string reason = plat_error_text();
    for (int back = step - 1; back >= 0; --back) {
      int j = order[back];
      if (!backups[j].empty() && plat_rename(backups[j], final_paths[j])) backups[j].clear();
    }
    for (const std::string& backup : backups)
      if (!backup.empty()) plat_remove(backup);
    fail("cannot rename '%s' to '%s': %s", g_run.temp_paths[i].c_str(), final_paths[i].c_str(),
         reason.c_str());
  }
  for (const std::string& backup : backups)
    if (!backup.empty()) plat_remove(backup);
  plat_sync_directory(g_import.output_dir);
  plat_hold_interrupts(false);
}

// --- The output directory ---

void prepare_directory() {
  const std::string& dir = g_import.output_dir;
  switch (plat_directory_state(dir)) {
    case kDirectoryMissing:
      if (!plat_make_directory(dir))
        fail("cannot make directory '%s': %s", dir.c_str(), plat_error_text());
      g_run.created_dir = true;
      break;
    case kNotADirectory:
      fail("'%s' is no directory", dir.c_str());
    case kDirectoryPresent:
      break;
  }
  if (plat_lock_directory(dir) < 0) {
    if (plat_lock_is_held()) fail("another import is writing to '%s'", dir.c_str());
    fail("cannot lock '%s': %s", dir.c_str(), plat_error_text());
  }
  // The search program takes the first name that matches ignoring case when
  // the exact one is missing, and the exact one first: a nomyx.cfg beside a
  // new NOMYX.CFG would be read in its place.
  std::vector<std::string> names;
  if (!plat_list_directory(dir, &names))
    fail("cannot read directory '%s': %s", dir.c_str(), plat_error_text());
  for (const char* wanted : kFileNames)
    if (plat_entry_kind(dir + "/" + wanted) == kOtherEntry)
      fail("'%s/%s' is no regular file", dir.c_str(), wanted);
  for (const std::string& name : names)
    for (const char* wanted : kFileNames)
      if (name != wanted && fold_lower(name) == fold_lower(wanted))
        fail("'%s' holds %s, which the search program would take for %s; rename or remove it first",
             dir.c_str(), name.c_str(), wanted);
}

std::string list_titles(const Layout& layout, const std::vector<int>& products) {
  std::string list;
  for (int product : products) list += (list.empty() ? "" : ", ") + layout.stats[product].title;
  return list.empty() ? "none" : list;
}

std::string list_places(const std::vector<std::string>& places, uint64_t count) {
  std::string list;
  for (const std::string& place : places) list += (list.empty() ? "" : ", ") + place;
  if (count > places.size()) list += " and " + std::to_string(count - places.size()) + " more";
  return list;
}

void print_summary(const Layout& layout, double seconds) {
  clear_progress();
  double megabytes = static_cast<double>(g_counts.bytes) / 1e6;
  fprintf(stderr,
          "nomyx-import: read %llu reports from %zu input%s (%.1f MB in %.2f s, %.0f MB/s)\n",
          static_cast<unsigned long long>(g_counts.reports), g_import.inputs.size(),
          g_import.inputs.size() == 1 ? "" : "s", megabytes, seconds,
          seconds > 0 ? megabytes / seconds : 0.0);
  uint64_t skipped = g_counts.bad_json + g_counts.unknown_format;
  fprintf(stderr, "nomyx-import: skipped %llu report%s", static_cast<unsigned long long>(skipped),
          skipped == 1 ? "" : "s");
  if (g_counts.bad_json)
    fprintf(stderr, "; bad JSON at %s",
            list_places(g_counts.bad_json_at, g_counts.bad_json).c_str());
  if (g_counts.unknown_format)
    fprintf(stderr, "; unknown format at %s",
            list_places(g_counts.unknown_format_at, g_counts.unknown_format).c_str());
  fputc('\n', stderr);
  fprintf(stderr,
          "nomyx-import: left out %llu report%s with no label in the kept products, "
          "%llu duplicate%s (same hash)\n",
          static_cast<unsigned long long>(g_counts.without_label),
          g_counts.without_label == 1 ? "" : "s",
          static_cast<unsigned long long>(g_counts.duplicates),
          g_counts.duplicates == 1 ? "" : "s");
  fprintf(stderr, "nomyx-import: products seen %zu, kept %zu: %s\n", g_counts.products_seen,
          layout.products.size(), list_titles(layout, layout.products).c_str());
  if (!layout.dropped_for_lines.empty())
    fprintf(stderr, "nomyx-import: dropped so that lines fit (longest labels first): %s\n",
            list_titles(layout, layout.dropped_for_lines).c_str());
  if (!layout.dropped_for_product_line.empty())
    fprintf(stderr, "nomyx-import: dropped so that the product line fits: %s\n",
            list_titles(layout, layout.dropped_for_product_line).c_str());
  fprintf(stderr,
          "nomyx-import: wrote %llu lines to NOMYX.DAT and %llu to NOMYX.PRV in %s; "
          "longest %zu and %zu characters (at most %zu)\n",
          static_cast<unsigned long long>(g_counts.dat_lines),
          static_cast<unsigned long long>(g_counts.prv_lines), g_import.output_dir.c_str(),
          g_counts.longest_dat, g_counts.longest_prv, kMaxDataLine);
  if (g_import.unique)
    fprintf(stderr, "nomyx-import: --unique merged %llu lines into earlier equal ones\n",
            static_cast<unsigned long long>(g_counts.merged));
  if (g_counts.shortened_lines || g_counts.labels_too_long)
    fprintf(stderr,
            "nomyx-import: lines too long: %llu, labels left out of them: %llu; "
            "labels over 256 characters left out: %llu\n",
            static_cast<unsigned long long>(g_counts.shortened_lines),
            static_cast<unsigned long long>(g_counts.labels_left_out),
            static_cast<unsigned long long>(g_counts.labels_too_long));
}

}  // namespace

std::string default_version_text() {
  return "imported by nomyx-import on " + plat_today();
}

int run_import() {
  if (!g_import.version_text_given) g_import.version_text = default_version_text();
  if (const char* flaw = version_text_flaw(g_import.version_text))
    fail("the version text %s", flaw);

  plat_catch_interrupts();
  g_run.started = plat_seconds();
  g_run.show_progress = plat_fd_is_terminal(2);
  prepare_directory();

  // Read every input into the spill, and every hash into a sort.
  EngineRegistry registry;
  Writer* writer = writer_start();
  Reading reading;
  if (!spill_open(&reading.spill, g_import.output_dir, writer))
    fail("%s", reading.spill.error.c_str());
  sorter_init(&reading.hashes, g_import.output_dir, kSortMemory);
  JsonReader* reader = new_json_reader(&registry);
  ReportHandler handler{&reading, on_report, on_skip};
  InputProgress progress{nullptr, on_bytes};
  for (const std::string& input : g_import.inputs) {
    g_run.current_input = input;
    uint64_t bytes = 0;
    uint64_t reports_before = g_counts.reports;
    std::string error;
    if (!read_input(input, reader, handler, progress, &bytes, &error))
      fail("%s: %s", input_name(input).c_str(), error.c_str());
    g_run.bytes_before += bytes;
    if (g_counts.reports == reports_before) warn("%s holds no report", input_name(input).c_str());
  }
  g_counts.bytes = g_run.bytes_before;
  free_json_reader(reader);
  uint64_t skipped = g_counts.bad_json + g_counts.unknown_format;
  if (g_import.strict && skipped)
    fail("%llu report%s skipped, and --strict is given", static_cast<unsigned long long>(skipped),
         skipped == 1 ? "" : "s");
  if (!spill_flush(&reading.spill)) fail("%s", reading.spill.error.c_str());

  Spilled spilled;
  spilled.fd = reading.spill.fd;
  spilled.size = reading.spill.size;
  find_duplicates(&reading, &spilled);

  // Choose the products.
  Layout layout;
  layout.stats.swap(reading.stats);
  layout.stats.resize(registry.engines.size());
  for (size_t i = 0; i < registry.engines.size(); ++i)
    layout.stats[i].title = registry.engines[i].name;
  layout.reports_with_label = reading.reports_with_label;
  if (g_counts.duplicates) remove_duplicates_from_stats(&spilled, &layout);
  for (const ProductStats& product : layout.stats) g_counts.products_seen += product.labelled > 0;
  if (g_import.products_given) {
    name_products(registry, &layout);
  } else {
    if (layout.reports_with_label == 0) fail("no report has a label; nothing to write");
    choose_products(&spilled, &layout);
  }
  layout.column.assign(layout.stats.size(), -1);
  for (size_t i = 0; i < layout.products.size(); ++i)
    layout.column[layout.products[i]] = static_cast<int>(i);
  warn_about_titles(layout);
  if (g_import.unique) find_merged_lines(&spilled, layout);

  // Write the three files beside their final names, then put them in place.
  open_outputs();
  Output output;
  output.writer = writer;
  std::string config = kVersionPrefix + g_import.version_text + "\r\n" +
                       product_line(layout.stats, layout.products) + "\r\n";
  append_output(&output, kCfg, config.data(), config.size());
  write_lines(&spilled, layout, &output);
  if (g_counts.dat_lines == 0)
    fail("no report has a label in the chosen products; nothing to write");
  for (int i = 0; i < kFileCount; ++i) flush_output(&output, i, 0);
  wait_for_writer(writer);
  writer_stop(writer);
  for (Chunk& chunk : output.chunk) chunk_free(&chunk);
  spill_close(&reading.spill);
  commit_outputs();
  sorter_free(&spilled.duplicates.sorter);
  sorter_free(&spilled.merged.sorter);
  print_summary(layout, plat_seconds() - g_run.started);
  return 0;
}
