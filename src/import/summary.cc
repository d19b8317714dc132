#include "import/summary.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "config/format.h"
#include "import/choose_products.h"
#include "platform/files.h"
#include "search/dataline.h"

void clear_status(StatusLine* status) {
  if (!status->shown) return;
  fprintf(stderr, "\r%79s\r", "");
  status->shown = false;
}

void show_progress(StatusLine* status, uint64_t reports, uint64_t bytes) {
  if (!status->enabled) return;
  double now = plat_seconds();
  if (now - status->last < 0.25) return;
  status->last = now;
  double seconds = now - status->started;
  double megabytes = static_cast<double>(bytes) / 1e6;
  fprintf(stderr, "\rnomyx-import: reading: %s, %.0f MB, %.0f MB/s   ",
          count_of(reports, "report", "reports").c_str(), megabytes,
          seconds > 0 ? megabytes / seconds : 0.0);
  status->shown = true;
}

void warn(StatusLine* status, const char* format, ...) {
  clear_status(status);
  va_list args;
  va_start(args, format);
  fputs("nomyx-import: warning: ", stderr);
  vfprintf(stderr, format, args);
  fputc('\n', stderr);
  va_end(args);
}

std::string count_of(uint64_t count, const char* singular, const char* plural) {
  return std::to_string(count) + " " + (count == 1 ? singular : plural);
}

std::string list_places(const std::vector<std::string>& places, uint64_t count) {
  std::string list;
  for (const std::string& place : places) list += (list.empty() ? "" : ", ") + place;
  if (count > places.size()) list += " and " + std::to_string(count - places.size()) + " more";
  return list;
}

std::string with_share(const ProductStats& product, uint64_t reports) {
  // In tenths of a percent, rounded down: a share shown as 30.0% or more is
  // never one under the 30 % that choosing needs.
  uint64_t tenths = reports ? product.labelled * 1000 / reports : 0;
  return product.title + " " + std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) +
         "%";
}

std::string skipped_places(const ImportCounts& counts) {
  std::string text;
  if (counts.bad_json) text += "bad JSON at " + list_places(counts.bad_json_at, counts.bad_json);
  if (counts.unknown_format)
    text += std::string(text.empty() ? "" : "; ") + "unknown format at " +
            list_places(counts.unknown_format_at, counts.unknown_format);
  return text;
}

namespace {

// Reports may name thousands of engines that label a few of them: the
// summary names the ones with the largest shares.
const size_t kBelowCoverageShown = 30;

// The products with their shares; at most `most` of them, then how many more.
std::string list_shares(const std::vector<ProductStats>& stats, const std::vector<int>& products,
                        uint64_t reports, size_t most = SIZE_MAX) {
  std::string list;
  for (size_t i = 0; i < products.size() && i < most; ++i)
    list += (list.empty() ? "" : ", ") + with_share(stats[products[i]], reports);
  if (products.size() > most) list += " and " + std::to_string(products.size() - most) + " more";
  return list.empty() ? "none" : list;
}

}  // namespace

void print_summary(StatusLine* status, const ImportSettings& settings, const ImportCounts& counts,
                   const ProductChoice& choice, double seconds) {
  const std::vector<ProductStats>& stats = choice.stats;
  clear_status(status);
  double megabytes = static_cast<double>(counts.bytes) / 1e6;
  fprintf(stderr, "nomyx-import: read %s from %s (%.1f MB in %.2f s, %.0f MB/s)\n",
          count_of(counts.reports, "report", "reports").c_str(),
          count_of(settings.inputs.size(), "input", "inputs").c_str(), megabytes, seconds,
          seconds > 0 ? megabytes / seconds : 0.0);
  uint64_t skipped = counts.bad_json + counts.unknown_format;
  fprintf(stderr, "nomyx-import: skipped %s%s%s\n", count_of(skipped, "report", "reports").c_str(),
          skipped ? "; " : "", skipped_places(counts).c_str());
  fprintf(stderr, "nomyx-import: left out %s with no label in the kept products, %s (same hash)\n",
          count_of(counts.without_label, "report", "reports").c_str(),
          count_of(counts.duplicates, "duplicate", "duplicates").c_str());
  uint64_t reports = choice.reports_with_label;
  fprintf(stderr, "nomyx-import: products seen %zu, kept %zu%s: %s\n", counts.products_seen,
          choice.products.size(), settings.products_given ? " (--products)" : "",
          list_shares(stats, choice.products, reports).c_str());
  if (!choice.dropped_for_lines.empty())
    fprintf(stderr, "nomyx-import: dropped so that lines fit (fewest reports first): %s\n",
            list_shares(stats, choice.dropped_for_lines, reports).c_str());
  if (!choice.dropped_for_product_line.empty())
    fprintf(stderr, "nomyx-import: dropped so that the product line fits: %s\n",
            list_shares(stats, choice.dropped_for_product_line, reports).c_str());
  if (!choice.below_coverage.empty())
    fprintf(stderr, "nomyx-import: not chosen, under %.0f%% of the reports: %s\n",
            kMinCoverage * 100,
            list_shares(stats, choice.below_coverage, reports, kBelowCoverageShown).c_str());
  fprintf(stderr,
          "nomyx-import: wrote %s to NOMYX.DAT and %llu to NOMYX.PRV in %s; "
          "longest %zu and %zu characters (at most %zu)\n",
          count_of(counts.dat_lines, "line", "lines").c_str(),
          static_cast<unsigned long long>(counts.prv_lines), settings.output_dir.c_str(),
          counts.longest_dat, counts.longest_prv, kMaxDataLine);
  if (settings.unique)
    fprintf(stderr, "nomyx-import: --unique merged %s into earlier equal ones\n",
            count_of(counts.merged, "line", "lines").c_str());
  if (counts.shortened_lines || counts.labels_too_long)
    fprintf(stderr,
            "nomyx-import: lines too long: %llu, labels left out of them: %llu; "
            "labels over 256 characters left out: %llu\n",
            static_cast<unsigned long long>(counts.shortened_lines),
            static_cast<unsigned long long>(counts.labels_left_out),
            static_cast<unsigned long long>(counts.labels_too_long));
}
