// nomyx-query: looks up many fragments at once in a Nomyx data set, in one
// pass over the data file, and writes the matching records, JSON lines, TSV
// or CSV rows, a summary of the names per product, or counts.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/text.h"
#include "cmdline/cmdline.h"
#include "config/config.h"
#include "console/console.h"
#include "console/messages.h"
#include "platform/platform.h"
#include "query/fragments.h"
#include "query/lookup.h"
#include "query/options.h"
#include "query/report.h"
#include "search/dataline.h"

namespace {

const int kExitMatched = 0;
const int kExitNoMatch = 1;
const int kExitError = 2;
const size_t kPathLimit = 259;

const char kGetData[] =
    "nomyx-query: name a data set directory with --data DIR or the environment\n"
    "variable NOMYX, or make a data set from scan reports with nomyx-import\n";

int fail(const std::string& message) {
  fprintf(stderr, "nomyx-query: %s\n", message.c_str());
  return kExitError;
}

// A message of the search program's catalogue, with its argument, under this
// program's name.
int fail_catalogue(const char* format, const char* argument) {
  char text[1024];
  format_message(text, sizeof text, format, argument);
  const char* prefix = "Nomyx error: ";
  const char* body = strncmp(text, prefix, strlen(prefix)) == 0 ? text + strlen(prefix) : text;
  fprintf(stderr, "nomyx-query: %s", body);
  return kExitError;
}

const char* fragment_problem(FragmentResult result) {
  switch (result) {
    case kFragmentTooLong:
      return "fragment longer than nomyx searches for (259 characters, 257 with --complete)";
    case kFragmentHasNul:
      return "fragment with a NUL byte";
    case kFragmentTooMany:
      return "too many fragments";
    default:
      return "bad fragment";
  }
}

int read_fragments(const QueryOptions& options, FragmentSet* set) {
  for (size_t i = 0; i < options.fragments.size(); ++i) {
    const std::string& given = options.fragments[i];
    FragmentResult result = add_fragment(set, given.data(), given.size(), options.complete);
    if (result != kFragmentAdded)
      return fail("fragment " + std::to_string(i + 1) +
                  " of the command line: " + fragment_problem(result));
  }
  if (!options.from_given) return 0;
  bool standard_input = options.from == "-";
  const char* name = standard_input ? "standard input" : options.from.c_str();
  FILE* stream = standard_input ? stdin : fopen(options.from.c_str(), "rb");
  if (!stream)
    return fail("cannot read the fragment list '" + options.from + "': " + strerror(errno));
  FragmentResult result;
  int64_t bad_line = read_fragment_list(stream, set, options.complete, &result);
  if (!standard_input) fclose(stream);
  if (bad_line < 0) return fail(std::string("cannot read the fragment list '") + name + "'");
  if (bad_line > 0)
    return fail(std::string(name) + ":" + std::to_string(bad_line) + ": " +
                fragment_problem(result));
  return 0;
}

// Whether the directory holds a configuration file, under any case of its
// name.
bool has_configuration(const std::string& directory) {
  if (directory.size() + 10 > kPathLimit) return false;
  char path[kPathLimit + 1];
  snprintf(path, sizeof path, "%s%cnomyx.cfg", directory.c_str(), kPathSeparator);
  FILE* file = plat_open_text_file(path);
  if (!file) return false;
  fclose(file);
  return true;
}

// The data set's directory: --data, else NOMYX, else the program's own (or,
// installed, the one of nomyx).
int find_directory(const QueryOptions& options, std::string* directory) {
  if (options.data_given) {
    *directory = options.data;
  } else if (const char* value = getenv("NOMYX")) {
    *directory = value;
  } else {
    char buffer[kPathLimit + 1];
    if (plat_program_directory(buffer, sizeof buffer) != kProgramPathOk)
      return fail("cannot find the program's own directory; use --data DIR");
    *directory = buffer;
    // Installed, the program lies in bin/ and the data set beside nomyx in
    // libexec/nomyx/.
    std::string installed = *directory + "/../libexec/nomyx";
    if (!has_configuration(*directory) && has_configuration(installed)) *directory = installed;
  }
  // One trailing separator goes, as nomyx takes NOMYX.
  if (!directory->empty() && directory->back() == kPathSeparator) directory->pop_back();
  if (directory->empty()) *directory = ".";
  return 0;
}

struct Progress {
  bool shown = false;
  int percent = -1;
};

void show_progress(void* context, uint64_t done, uint64_t total);

struct Run {
  Report report;
  MappedFile* file;
  uint64_t released = 0;
  Progress progress;
  bool show_progress = false;
};

void on_match(void* context, const LineMatch& match) {
  report_line(&static_cast<Run*>(context)->report, match);
}

void on_release(void* context, uint64_t length) {
  Run* run = static_cast<Run*>(context);
  if (length <= run->released) return;
  plat_release_mapped_range(run->file, run->released, length - run->released);
  run->released = length;
}

void show_progress(void* context, uint64_t done, uint64_t total) {
  Run* run = static_cast<Run*>(context);
  if (!run->show_progress || total == 0) return;
  int percent = static_cast<int>(done * 100 / total);
  if (percent == run->progress.percent) return;
  run->progress.percent = percent;
  run->progress.shown = true;
  fprintf(stderr, "\rnomyx-query: %3d%%", percent);
  fflush(stderr);
}

void clear_progress(Run* run) {
  if (!run->progress.shown) return;
  fputs("\r                  \r", stderr);
  fflush(stderr);
}

}  // namespace

int main(int argc, char** argv) {
  QueryOptions options;
  std::string error;
  if (!parse_query_options(argc, argv, &options, &error)) {
    fprintf(stderr, "nomyx-query: %s\nTry 'nomyx-query --help'.\n", error.c_str());
    return kExitError;
  }
  if (options.help) {
    fputs(kQueryUsage, stdout);
    return fflush(stdout) == 0 ? 0 : kExitError;
  }
  if (options.version) {
    fputs("nomyx-query (Nomyx) " NOMYX_VERSION "\n", stdout);
    return fflush(stdout) == 0 ? 0 : kExitError;
  }
  if (options.fragments.empty() && !options.from_given) {
    fprintf(stderr, "nomyx-query: no fragment given\nTry 'nomyx-query --help'.\n");
    return kExitError;
  }

  // The product argument is taken as nomyx takes the one of -p.
  memset(&g_settings, 0, sizeof g_settings);
  g_settings.file_column_mode = options.file_column ? 1 : 0;
  if (options.product.size() > static_cast<size_t>(kProductArgumentMax))
    return fail_catalogue(kMsgProductTooLong, nullptr);
  if (!options.product.empty() && (options.product[0] == '-' || options.product[0] == '/'))
    return fail_catalogue(kMsgUnknownProduct, options.product.c_str());
  strcpy(g_settings.product_argument, options.product.c_str());

  FragmentSet fragments;
  if (read_fragments(options, &fragments)) return kExitError;

  std::string directory;
  if (find_directory(options, &directory)) return kExitError;
  const char* data_name = options.file_column ? kFileColumnDataFileName : kDataFileName;
  if (directory.size() + 1 + strlen(data_name) > kPathLimit)
    return fail("the data set's directory '" + directory + "' is too long");
  // The configuration file's name in small letters, as the search program
  // looks it up.
  std::string config_name = kConfigFileName;
  for (char& c : config_name) c = static_cast<char>(fold_small(static_cast<unsigned char>(c)));
  char config_path[kPathLimit + 1];
  char data_path[kPathLimit + 1];
  snprintf(config_path, sizeof config_path, "%s%c%s", directory.c_str(), kPathSeparator,
           config_name.c_str());
  snprintf(data_path, sizeof data_path, "%s%c%s", directory.c_str(), kPathSeparator, data_name);

  switch (load_configuration(config_path)) {
    case kConfigLoaded:
      break;
    case kConfigCannotOpen:
      fail_catalogue(kMsgConfigOpen, config_path);
      fputs(kGetData, stderr);
      return kExitError;
    case kConfigNoVersion:
      return fail_catalogue(kMsgConfigNoVersion, config_path);
    case kConfigCorrupt:
      return fail_catalogue(kMsgConfigCorrupt, config_path);
    default:
      return fail_catalogue(kMsgMemory, nullptr);
  }
  if (g_column_count < 1)
    return fail(std::string("configuration file '") + config_path + "' names no product");

  int product_column = -1;
  if (!options.product.empty()) {
    product_column = find_product(g_settings.product_argument);
    if (product_column == kProductAmbiguous)
      return fail_catalogue(kMsgAmbiguousProduct, g_settings.product_argument);
    if (product_column == kProductUnknown)
      return fail_catalogue(kMsgUnknownProduct, g_settings.product_argument);
  }

  MappedFile file;
  switch (plat_map_file(data_path, &file)) {
    case kMapOk:
      break;
    case kMapCannotOpen:
      fail_catalogue(kMsgDataOpen, data_path);
      fputs(kGetData, stderr);
      return kExitError;
    case kMapNoInfo:
      return fail_catalogue(kMsgDataInfo, data_path);
    case kMapTooBig:
      return fail_catalogue(kMsgDataTooBig, data_path);
    case kMapNoMapping:
      // An empty file cannot be mapped, for nomyx either.
      return fail_catalogue(kMsgDataMapping, data_path);
    case kMapNoView:
      return fail_catalogue(kMsgDataView, data_path);
  }
  const char* start = file.start;
  const char* end = file.start + file.size;

  Run run;
  run.file = &file;
  run.show_progress = plat_is_terminal(stderr);
  ReportSettings settings;
  settings.out = stdout;
  settings.terminal = plat_is_terminal(stdout);
  settings.format = options.format;
  settings.mode = options.mode;
  settings.top = options.top;
  settings.file_column = options.file_column;
  settings.fragments = &fragments;
  settings.titles = g_product_table.titles;
  settings.columns = g_column_count;
  report_begin(&run.report, settings);

  Lookup lookup;
  lookup.fragments = &fragments;
  lookup.product_column = product_column;
  lookup.needs_record = report_wants_records(settings);
  lookup.chunk = 0;
  lookup.patterns_per_database = 0;
  lookup.engine = options.engine;
  // A summary reads its lines again where they start, which the fast scan
  // does not say.
  if (options.mode == kModeSummary &&
      (options.engine == kEngineAuto ? choose_engine(fragments) : options.engine) == kEngineFast)
    lookup.engine = kEngineMulti;
  lookup.on_match = on_match;
  lookup.on_progress = show_progress;
  lookup.on_release = on_release;
  lookup.context = &run;
  LookupResult result = run_lookup(lookup, start, end, &error);
  clear_progress(&run);
  int status = kExitError;
  switch (result) {
    case kLookupDone:
      if (!report_end(&run.report, start, end)) {
        status = plat_mapped_file_damaged() ? fail_catalogue(kMsgDataChanged, data_path)
                                            : fail("cannot write the output");
      } else {
        status = run.report.any ? kExitMatched : kExitNoMatch;
      }
      break;
    case kLookupNoMemory:
      fail("out of memory");
      break;
    case kLookupMatcherFailed:
      fail("the pattern matcher failed: " + error);
      break;
    case kLookupDataChanged:
      fail_catalogue(kMsgDataChanged, data_path);
      break;
  }
  plat_unmap_file(&file);
  free_record(g_product_table.titles);
  g_product_table.titles = nullptr;
  return status;
}
