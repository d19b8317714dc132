#include "import/read_reports.h"

#include <cstring>

#include "import/find_duplicates.h"
#include "import/input.h"
#include "import/layout.h"
#include "import/reports.h"

namespace {

void on_report(void* context, const Report& report) {
  Reading* reading = static_cast<Reading*>(context);
  ++reading->counts->reports;
  if (!reading->error.empty()) return;
  if (report.labels.empty()) {
    ++reading->counts->without_label;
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
  if (!spill_add(&reading->spill, file, report)) {
    reading->error = reading->spill.error;
    return;
  }
  if (report.hash_kind != kNoHash) {
    SortRecord record;
    memset(&record, 0, sizeof record);
    record.key[0] = report.hash_kind;
    memcpy(record.key + 1, report.digest, sizeof report.digest);
    record.ordinal = ordinal;
    if (!sorter_add(&reading->hashes, record)) reading->error = reading->hashes.error;
  }
}

void on_skip(void* context, SkipReason reason, uint64_t line, const std::string& detail) {
  Reading* reading = static_cast<Reading*>(context);
  ImportCounts* counts = reading->counts;
  ++counts->reports;
  bool bad = reason == kSkipBadJson;
  uint64_t& count = bad ? counts->bad_json : counts->unknown_format;
  std::vector<std::string>& places = bad ? counts->bad_json_at : counts->unknown_format_at;
  ++count;
  std::string place = input_name(reading->input) + ":" + std::to_string(line);
  if (places.size() < kPlacesShown) places.push_back(place);
  if (count <= kPlacesShown)
    warn(reading->status, "%s: %s%s", place.c_str(),
         bad ? detail.c_str() : ("unknown format: " + detail).c_str(),
         count == kPlacesShown ? " (further ones are only counted)" : "");
}

void on_bytes(void* context, uint64_t bytes) {
  Reading* reading = static_cast<Reading*>(context);
  show_progress(reading->status, reading->counts->reports, reading->bytes_before + bytes);
}

}  // namespace

std::string input_name(const std::string& path) {
  return path == "-" ? "standard input" : path;
}

bool read_reports(const ImportSettings& settings, EngineRegistry* registry, Writer* writer,
                  Reading* reading, ImportCounts* counts, StatusLine* status, std::string* error) {
  reading->counts = counts;
  reading->status = status;
  if (!spill_open(&reading->spill, settings.output_dir, writer)) {
    *error = reading->spill.error;
    return false;
  }
  sorter_init(&reading->hashes, settings.output_dir, kSortMemory);
  JsonReader* reader = new_json_reader(registry);
  ReportHandler handler{reading, on_report, on_skip};
  InputProgress progress{reading, on_bytes};
  bool ok = true;
  for (const std::string& input : settings.inputs) {
    reading->input = input;
    uint64_t bytes = 0;
    uint64_t reports_before = counts->reports;
    std::string reason;
    ok = read_input(input, reader, handler, progress, &bytes, &reason);
    reading->bytes_before += bytes;
    if (!ok) {
      *error = input_name(input) + ": " + reason;
      break;
    }
    if (!reading->error.empty()) {
      *error = reading->error;
      ok = false;
      break;
    }
    if (counts->reports == reports_before)
      warn(status, "%s holds no report", input_name(input).c_str());
  }
  counts->bytes = reading->bytes_before;
  free_json_reader(reader);
  if (ok && !spill_flush(&reading->spill)) {
    *error = reading->spill.error;
    ok = false;
  }
  return ok;
}
