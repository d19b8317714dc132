#include "import/options.h"

const char kImportUsage[] =
    "Usage: nomyx-import [options] -o DIR REPORT...\n"
    "Makes a Nomyx data set (NOMYX.CFG, NOMYX.DAT, NOMYX.PRV) in DIR from scan\n"
    "reports: label dumps, VirusTotal v2 and v3 reports, MetaDefender reports, as\n"
    "JSON lines, one report, a JSON array or {\"data\": [...]}, plain or gzip.\n"
    "A REPORT of - is the standard input.\n"
    "\n"
    "Options:\n"
    "  -o, --output DIR        the directory to write (made when missing)\n"
    "  --version-text TEXT     the data set's version text (default: the date)\n"
    "  --products A,B,C        these products as the columns, in this order\n"
    "                          (default: those labelling the most reports, as many\n"
    "                          as let the lines fit)\n"
    "  --unique                one NOMYX.DAT line for reports with the same labels\n"
    "  --skip-bad              leave out reports of bad JSON or of no known format\n"
    "                          and write the others (default: fail, writing nothing)\n"
    "  --strict                fail on such reports (the default)\n"
    "  -h, --help              show this text\n"
    "  --version               show the version of nomyx-import\n";

namespace {

bool split_products(const std::string& list, ImportSettings* settings, std::string* error) {
  size_t start = 0;
  for (;;) {
    size_t comma = list.find(',', start);
    std::string name = list.substr(start, comma == std::string::npos ? comma : comma - start);
    size_t first = name.find_first_not_of(' ');
    size_t last = name.find_last_not_of(' ');
    name = first == std::string::npos ? "" : name.substr(first, last - first + 1);
    if (name.empty()) {
      *error = "--products " + list + " holds an empty name";
      return false;
    }
    settings->products.push_back(name);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  settings->products_given = true;
  return true;
}

}  // namespace

ImportCommand parse_import_options(const std::vector<std::string>& args, ImportSettings* settings,
                                   std::string* error) {
  bool options_done = false;
  bool output_given = false;
  bool strict = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    if (options_done || arg == "-" || arg.empty() || arg[0] != '-') {
      settings->inputs.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_done = true;
      continue;
    }
    // --name=value, or --name value, or -oDIR.
    std::string name = arg;
    std::string value;
    bool has_value = false;
    size_t equals = arg.find('=');
    if (arg.compare(0, 2, "--") == 0 && equals != std::string::npos) {
      name = arg.substr(0, equals);
      value = arg.substr(equals + 1);
      has_value = true;
    } else if (arg.size() > 2 && arg.compare(0, 2, "-o") == 0) {
      name = "-o";
      value = arg.substr(2);
      has_value = true;
    }
    bool takes_value =
        name == "-o" || name == "--output" || name == "--version-text" || name == "--products";
    if (takes_value && !has_value) {
      if (i + 1 >= args.size()) {
        *error = name + " needs a value";
        return kUsageError;
      }
      value = args[++i];
    } else if (!takes_value && has_value) {
      if (name == "--help" || name == "--version" || name == "--unique" || name == "--skip-bad" ||
          name == "--strict") {
        *error = name + " takes no value";
        return kUsageError;
      }
    }
    if (name == "-h" || name == "--help") return kShowHelp;
    if (name == "--version") return kShowVersion;
    if (name == "-o" || name == "--output") {
      if (output_given) {
        *error = "-o (--output) is given twice";
        return kUsageError;
      }
      if (value.empty()) {
        *error = name + " needs a directory";
        return kUsageError;
      }
      settings->output_dir = value;
      output_given = true;
    } else if (name == "--version-text") {
      settings->version_text = value;
      settings->version_text_given = true;
    } else if (name == "--products") {
      if (!split_products(value, settings, error)) return kUsageError;
    } else if (name == "--unique") {
      settings->unique = true;
    } else if (name == "--skip-bad") {
      settings->skip_bad = true;
    } else if (name == "--strict") {
      strict = true;
    } else {
      *error = "unknown option " + name;
      return kUsageError;
    }
  }
  if (strict && settings->skip_bad) {
    *error = "--skip-bad and --strict contradict each other";
    return kUsageError;
  }
  if (settings->output_dir.empty()) {
    *error = "no output directory (-o DIR)";
    return kUsageError;
  }
  if (settings->inputs.empty()) {
    *error = "no report file";
    return kUsageError;
  }
  while (settings->output_dir.size() > 1 && settings->output_dir.back() == '/')
    settings->output_dir.pop_back();
  return kRunImport;
}
