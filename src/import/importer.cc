#include "import/importer.h"

#include <cstdio>

#include "config/format.h"
#include "import/choose_products.h"
#include "import/commit.h"
#include "import/engines.h"
#include "import/find_duplicates.h"
#include "import/read_reports.h"
#include "import/summary.h"
#include "import/write_dataset.h"
#include "platform/files.h"
#include "search/dataline.h"

std::string default_version_text() {
  return "imported by nomyx-import on " + plat_today();
}

namespace {

// What a run holds until it ends, whichever way.
struct Run {
  OutputDir dir;
  Writer* writer = nullptr;
  Reading reading;
  Spilled spilled;
  Output output;
};

void end_run(const FileSystem& fs, Run* run, bool failed) {
  if (run->writer) writer_stop(run->writer);  // waits for what it still has
  run->writer = nullptr;
  if (failed) discard_outputs(fs, &run->output);
  free_output_buffers(&run->output);
  spill_close(&run->reading.spill);
  sorter_free(&run->reading.hashes);
  free_spilled(&run->spilled);
  release_directory(fs, &run->dir, failed);
}

}  // namespace

int run_import(const ImportSettings& given, const FileSystem& fs) {
  ImportSettings settings = given;
  if (!settings.version_text_given) settings.version_text = default_version_text();
  StatusLine status;
  status.enabled = settings.show_progress;
  status.started = plat_seconds();
  ImportCounts counts;
  Run run;
  std::string error;
  // Every failure ends here: what the run made is removed, the data set in
  // the directory stays as it was, and one line says why.
  auto fail = [&](const std::string& message) {
    end_run(fs, &run, true);
    clear_status(&status);
    fprintf(stderr, "nomyx-import: %s\n", message.c_str());
    return 1;
  };
  if (const char* flaw = version_text_flaw(settings.version_text))
    return fail(std::string("the version text ") + flaw);

  plat_catch_interrupts();
  if (!prepare_directory(fs, settings.output_dir, &run.dir, &status, &error)) return fail(error);

  // Read the reports, naming the engines as they come, into the spill.
  EngineRegistry registry;
  run.writer = writer_start(fs);
  if (!read_reports(settings, &registry, run.writer, &run.reading, &counts, &status, &error))
    return fail(error);
  uint64_t skipped = counts.bad_json + counts.unknown_format;
  if (skipped && !settings.skip_bad)
    return fail(count_of(skipped, "report is", "reports are") +
                " bad JSON or of no known format: " + skipped_places(counts) +
                "; nothing written (--skip-bad writes the other reports)");

  // Reports with the hash of an earlier one are taken once.
  run.spilled.fd = run.reading.spill.fd;
  run.spilled.size = run.reading.spill.size;
  run.spilled.temp_dir = settings.output_dir;
  if (!find_duplicates(&run.reading.hashes, &run.spilled, &counts.duplicates, &error))
    return fail(error);

  // Choose the products.
  ProductChoice choice;
  choice.stats.swap(run.reading.stats);
  choice.stats.resize(registry.engines.size());
  for (size_t i = 0; i < registry.engines.size(); ++i)
    choice.stats[i].title = registry.engines[i].name;
  choice.reports_with_label = run.reading.reports_with_label;
  if (counts.duplicates && !remove_duplicates_from_stats(&run.spilled, &choice.stats,
                                                         &choice.reports_with_label, &error))
    return fail(error);
  for (const ProductStats& product : choice.stats) counts.products_seen += product.labelled > 0;
  if (choice.reports_with_label == 0) return fail("no report has a label; nothing to write");
  if (settings.products_given) {
    if (!name_products(registry, settings.products, &choice, &error)) return fail(error);
  } else {
    if (!choose_products(&run.spilled, &choice, &error)) return fail(error);
  }
  settle_columns(&choice, &status);

  // With --unique, lay out every line once to find the equal ones.
  if (settings.unique && !find_merged_lines(&run.spilled, choice, &counts.merged, &error))
    return fail(error);

  // Write the three files beside their final names, then put them in place.
  if (!open_outputs(fs, settings.output_dir, &run.output, &error)) return fail(error);
  run.output.writer = run.writer;
  if (!write_lines(settings, &run.spilled, choice, &run.output, &counts, &error))
    return fail(error);
  if (!commit_new_files(fs, settings.output_dir, &run.output.files, &error)) return fail(error);
  end_run(fs, &run, false);

  print_summary(&status, settings, counts, choice, plat_seconds() - status.started);
  return 0;
}
