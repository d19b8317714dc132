// The flaws of a data set: every place where the search program reads
// something other than what the files say. Each flaw is a difference between
// the raw bytes and what the format's reader (config/format.h,
// search/dataline.h) delivers from them; nothing here reads the format a
// second way.
#ifndef NOMYX_CHECK_CHECK_H_
#define NOMYX_CHECK_CHECK_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum FlawKind {
  kFlaw,     // the search program reads something else than the file says
  kNote,     // worth knowing, not a flaw
  kFailure,  // the file could not be checked
};

struct Flaw {
  FlawKind kind;
  std::string file;  // the file's name as found, empty for the directory itself
  uint64_t line;     // counted from 1 as the search program counts; 0: the whole file
  std::string text;
};

// What the configuration file makes of a data set.
struct ConfigFacts {
  bool usable;                      // the search program accepts it
  std::vector<std::string> titles;  // the products, unpadded, as the reader delivers them
};

// The flaws of a configuration file's bytes, named file. Returns what the
// reader delivers from them.
ConfigFacts find_config_flaws(const char* bytes, size_t size, const std::string& file,
                              std::vector<Flaw>* flaws);

// The bytes of a file as the C library's text mode reads them: CR LF becomes
// LF, and a byte 0x1A ends the file. The search program reads its
// configuration file so where kTextFilesTranslated says.
std::string as_text_mode(const char* bytes, size_t size);

// The flaws of the bytes of a data file (file_column: NOMYX.PRV, whose
// first column is the File column) under the given product titles.
void find_data_flaws(const char* bytes, size_t size, const std::vector<std::string>& titles,
                     bool file_column, const std::string& file, std::vector<Flaw>* flaws);

// The flaws of a whole data set given as bytes: config is NOMYX.CFG's, data
// NOMYX.DAT's and prv NOMYX.PRV's (null when the file is missing).
std::vector<Flaw> find_flaws(const std::string& config, const std::string* data,
                             const std::string* prv);

enum CheckOutcome {
  kCheckClean = 0,   // no flaw
  kCheckFlawed = 1,  // flaws found
  kCheckFailed = 2,  // some of the set could not be checked (missing or unreadable)
};

// Checks the data set in dir: finds its files as the search program does
// (any case of their names) and appends every flaw, note and failure.
CheckOutcome check_directory(const std::string& dir, std::vector<Flaw>* flaws);

// The outcome that a list of flaws gives.
CheckOutcome outcome_of(const std::vector<Flaw>& flaws);

#endif  // NOMYX_CHECK_CHECK_H_
