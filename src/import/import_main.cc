// nomyx-import: makes a Nomyx data set from anti-virus scan reports.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "import/importer.h"

namespace {

const char kUsage[] =
    "Usage: nomyx-import [options] -o DIR REPORT...\n"
    "Makes a Nomyx data set (NOMYX.CFG, NOMYX.DAT, NOMYX.PRV) in DIR from scan\n"
    "reports: label dumps, VirusTotal v2 and v3 reports, MetaDefender reports, as\n"
    "JSON lines, one report, a JSON array or {\"data\": [...]}, plain or gzip.\n"
    "A REPORT of - is the standard input.\n"
    "\n"
    "Options:\n"
    "  -o DIR                the directory to write (made when missing)\n"
    "  --version-text TEXT   the data set's version text (default: the date)\n"
    "  --products A,B,C      these products as the columns, in this order\n"
    "                        (default: chosen by coverage to fit the lines)\n"
    "  --unique              one NOMYX.DAT line for reports with the same labels\n"
    "  --strict              fail when a report is skipped\n"
    "  -h, --help            show this text\n";

[[noreturn]] void usage_error(const char* format, const char* argument) {
  fputs("nomyx-import: ", stderr);
  fprintf(stderr, format, argument);
  fputs("; see nomyx-import --help\n", stderr);
  exit(1);
}

void split_products(const std::string& list) {
  size_t start = 0;
  for (;;) {
    size_t comma = list.find(',', start);
    std::string name = list.substr(start, comma == std::string::npos ? comma : comma - start);
    size_t first = name.find_first_not_of(' ');
    size_t last = name.find_last_not_of(' ');
    name = first == std::string::npos ? "" : name.substr(first, last - first + 1);
    if (name.empty()) usage_error("--products %s holds an empty name", list.c_str());
    g_import.products.push_back(name);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  g_import.products_given = true;
}

}  // namespace

int main(int argc, char** argv) {
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](const char* option) -> std::string {
      if (i + 1 >= argc) usage_error("%s needs a value", option);
      return argv[++i];
    };
    if (options_done || arg == "-" || arg.empty() || arg[0] != '-') {
      g_import.inputs.push_back(arg);
    } else if (arg == "--") {
      options_done = true;
    } else if (arg == "-h" || arg == "--help") {
      fputs(kUsage, stdout);
      return 0;
    } else if (arg == "-o") {
      g_import.output_dir = value("-o");
    } else if (arg == "--version-text") {
      g_import.version_text = value("--version-text");
      g_import.version_text_given = true;
    } else if (arg == "--products") {
      split_products(value("--products"));
    } else if (arg == "--unique") {
      g_import.unique = true;
    } else if (arg == "--strict") {
      g_import.strict = true;
    } else {
      usage_error("unknown option %s", arg.c_str());
    }
  }
  if (g_import.output_dir.empty()) usage_error("%sno output directory (-o DIR)", "");
  if (g_import.inputs.empty()) usage_error("%sno report file", "");
  while (g_import.output_dir.size() > 1 && g_import.output_dir.back() == '/')
    g_import.output_dir.pop_back();
  return run_import();
}
