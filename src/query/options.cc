#include "query/options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

const char kQueryUsage[] =
    "Usage: nomyx-query [OPTION]... [--] FRAGMENT...\n"
    "       nomyx-query [OPTION]... --from FILE\n"
    "Looks up every fragment in one pass over the Nomyx data set, matching as\n"
    "nomyx does: case is ignored, a leading ^ (or !) ties a fragment to the start\n"
    "of a name, a trailing $ to its end, both to the whole name.\n"
    "\n"
    "  -c, --complete         every fragment must be a whole name (nomyx -c)\n"
    "  -p, --product=NAME     only lines where that product's name matches (nomyx -p)\n"
    "  -f, --file-column      search NOMYX.PRV, whose lines start with a file name\n"
    "      --from=FILE        read the fragments from FILE, one a line (- for stdin)\n"
    "  -d, --data=DIR         the data set's directory (default: NOMYX, else the\n"
    "                         program's own directory)\n"
    "  -j, --json             JSON lines\n"
    "      --tsv              tab-separated values with a header\n"
    "      --csv              comma-separated values (RFC 4180) with a header\n"
    "  -s, --summary          per fragment and product, the most frequent names\n"
    "  -n, --top=N            names per product in the summary (default 5, 0: all)\n"
    "      --count            per fragment, the number of matching lines\n"
    "  -h, --help             show this help\n"
    "  -V, --version          show the version\n"
    "\n"
    "Exit status: 0 when some fragment matched, 1 when none did, 2 on an error.\n";

namespace {

enum OptionId {
  kOptComplete,
  kOptProduct,
  kOptFileColumn,
  kOptFrom,
  kOptData,
  kOptJson,
  kOptTsv,
  kOptCsv,
  kOptSummary,
  kOptTop,
  kOptCount,
  kOptEngine,
  kOptHelp,
  kOptVersion,
};

struct OptionSpec {
  const char* long_name;
  char short_name;  // 0: none
  bool takes_value;
  OptionId id;
};

const OptionSpec kOptions[] = {
    {"complete", 'c', false, kOptComplete},
    {"product", 'p', true, kOptProduct},
    {"file-column", 'f', false, kOptFileColumn},
    {"from", 0, true, kOptFrom},
    {"data", 'd', true, kOptData},
    {"json", 'j', false, kOptJson},
    {"tsv", 0, false, kOptTsv},
    {"csv", 0, false, kOptCsv},
    {"summary", 's', false, kOptSummary},
    {"top", 'n', true, kOptTop},
    {"count", 0, false, kOptCount},
    {"engine", 0, true, kOptEngine},
    {"help", 'h', false, kOptHelp},
    {"version", 'V', false, kOptVersion},
};

bool set_format(QueryOptions* options, OutputFormat format, std::string* error) {
  if (options->format != kFormatText && options->format != format) {
    *error = "choose one of --json, --tsv and --csv";
    return false;
  }
  options->format = format;
  return true;
}

bool set_mode(QueryOptions* options, OutputMode mode, std::string* error) {
  if (options->mode != kModeRecords && options->mode != mode) {
    *error = "choose one of --summary and --count";
    return false;
  }
  options->mode = mode;
  return true;
}

bool apply(const OptionSpec& search, const std::string& value, QueryOptions* options,
           std::string* error) {
  switch (search.id) {
    case kOptComplete:
      options->complete = true;
      return true;
    case kOptProduct:
      options->product_given = true;
      options->product = value;
      return true;
    case kOptFileColumn:
      options->file_column = true;
      return true;
    case kOptFrom:
      options->from_given = true;
      options->from = value;
      return true;
    case kOptData:
      options->data_given = true;
      options->data = value;
      return true;
    case kOptJson:
      return set_format(options, kFormatJson, error);
    case kOptTsv:
      return set_format(options, kFormatTsv, error);
    case kOptCsv:
      return set_format(options, kFormatCsv, error);
    case kOptSummary:
      return set_mode(options, kModeSummary, error);
    case kOptCount:
      return set_mode(options, kModeCount, error);
    case kOptTop: {
      char* end = nullptr;
      errno = 0;
      long top = value.empty() ? -1 : strtol(value.c_str(), &end, 10);
      if (top < 0 || errno || (end && *end) || top > 1000000000) {
        *error = "--top wants a number from 0 up, not '" + value + "'";
        return false;
      }
      options->top = top;
      return true;
    }
    case kOptEngine:
      if (value == "auto") {
        options->engine = kEngineAuto;
      } else if (value == "plain") {
        options->engine = kEnginePlain;
      } else if (value == "multi") {
        options->engine = kEngineMulti;
      } else if (value == "fast") {
        options->engine = kEngineFast;
      } else {
        *error = "--engine is one of auto, plain, multi, fast, not '" + value + "'";
        return false;
      }
      return true;
    case kOptHelp:
      options->help = true;
      return true;
    case kOptVersion:
      options->version = true;
      return true;
  }
  return true;
}

// The option a long name stands for: an exact name, or the start of exactly
// one name. Null, with a message, otherwise.
const OptionSpec* find_long(const std::string& name, std::string* error) {
  const OptionSpec* found = nullptr;
  int prefixes = 0;
  for (const OptionSpec& search : kOptions) {
    if (name == search.long_name) return &search;
    if (strncmp(search.long_name, name.c_str(), name.size()) == 0) {
      found = &search;
      ++prefixes;
    }
  }
  if (prefixes == 1) return found;
  *error = (prefixes == 0 ? "unknown option '--" : "ambiguous option '--") + name + "'";
  return nullptr;
}

const OptionSpec* find_short(char name) {
  for (const OptionSpec& search : kOptions)
    if (search.short_name == name) return &search;
  return nullptr;
}

}  // namespace

bool parse_query_options(int argc, char** argv, QueryOptions* options, std::string* error) {
  bool options_over = false;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    if (options_over || argument.size() < 2 || argument[0] != '-') {
      // A lone "-" is a fragment too.
      options->fragments.push_back(argument);
      continue;
    }
    if (argument == "--") {
      options_over = true;
      continue;
    }
    if (argument[1] == '-') {
      size_t equals = argument.find('=');
      std::string name =
          argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
      const OptionSpec* search = find_long(name, error);
      if (!search) return false;
      std::string value;
      if (search->takes_value) {
        if (equals != std::string::npos) {
          value = argument.substr(equals + 1);
        } else if (i + 1 < argc) {
          value = argv[++i];
        } else {
          *error = std::string("option '--") + search->long_name + "' needs a value";
          return false;
        }
      } else if (equals != std::string::npos) {
        *error = std::string("option '--") + search->long_name + "' takes no value";
        return false;
      }
      if (!apply(*search, value, options, error)) return false;
      continue;
    }
    // Short options, perhaps several in one argument; one that takes a value
    // takes the rest of the argument, or else the next argument.
    for (size_t k = 1; k < argument.size(); ++k) {
      const OptionSpec* search = find_short(argument[k]);
      if (!search) {
        *error = std::string("unknown option '-") + argument[k] + "'";
        return false;
      }
      std::string value;
      if (search->takes_value) {
        if (k + 1 < argument.size()) {
          value = argument.substr(k + 1);
        } else if (i + 1 < argc) {
          value = argv[++i];
        } else {
          *error = std::string("option '-") + search->short_name + "' needs a value";
          return false;
        }
        if (!apply(*search, value, options, error)) return false;
        break;
      }
      if (!apply(*search, value, options, error)) return false;
    }
  }
  return true;
}
