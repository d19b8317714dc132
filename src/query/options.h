// The command line of nomyx-query: GNU-style options (long options, their
// unique abbreviations, --long=value, combined short options, --) and the
// fragments.
#ifndef NOMYX_QUERY_OPTIONS_H_
#define NOMYX_QUERY_OPTIONS_H_

#include <string>
#include <vector>

#include "query/lookup.h"

enum OutputFormat { kFormatText, kFormatJson, kFormatTsv, kFormatCsv };
enum OutputMode { kModeRecords, kModeSummary, kModeCount };

struct QueryOptions {
  bool complete = false;
  bool file_column = false;
  bool product_given = false;
  std::string product;
  bool from_given = false;
  std::string from;  // "-" for standard input
  bool data_given = false;
  std::string data;
  OutputFormat format = kFormatText;
  OutputMode mode = kModeRecords;
  long top = 5;  // 0: every name
  LookupEngine engine = kEngineAuto;
  bool help = false;
  bool version = false;
  std::vector<std::string> fragments;  // from the command line
};

// Fills options from the arguments. False with a message in *error when they
// are wrong.
bool parse_query_options(int argc, char** argv, QueryOptions* options, std::string* error);

extern const char kQueryUsage[];

#endif  // NOMYX_QUERY_OPTIONS_H_
