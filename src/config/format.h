// The bar-separated records of a data set and its configuration file, as the
// search program reads them: the limits, the configuration lines, the split of
// a line for a given shape, the padded titles and the product lookup, cleaning
// a value, and writing the lines back. Pure functions: they take what they
// need as arguments, keep no program-wide state and print nothing, so that
// nomyx, nomyx-check and nomyx-import read and write the format the same way.
#ifndef NOMYX_CONFIG_FORMAT_H_
#define NOMYX_CONFIG_FORMAT_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// ---- Limits and names ----

// A column value holds at most this many characters; the reader drops the
// rest.
const int kColumnValueMax = 256;
// A configuration line is read up to this many characters, its line feed
// included; the reader passes over the rest.
const int kConfigLineMax = 499;
const int kConfigLineBufferSize = kConfigLineMax + 1;
// The first line of the configuration file begins with this text; the
// version text follows it and is kept up to kVersionTextMax characters.
const char kVersionPrefix[] = "Version: ";
const size_t kVersionPrefixLength = sizeof kVersionPrefix - 1;
const int kVersionTextMax = 102;
// The argument of -p holds at most this many characters.
const int kProductArgumentMax = 111;
// The configuration file's name in a data set directory.
const char kConfigFileName[] = "NOMYX.CFG";
// The journal nomyx-import keeps in a data set's directory while it renames
// the new files into place; it is there only while a commit is unfinished.
const char kCommitJournal[] = ".nomyx-commit";
// The title of the File column that file-column mode puts first.
const char kFileColumnTitle[] = "File";

// The same limits as sizes, for the programs that build data sets.
const size_t kMaxValue = kColumnValueMax;
const size_t kMaxConfigLineRead = kConfigLineMax;
const size_t kMaxVersionText = kVersionTextMax;
const size_t kMaxProductArgument = kProductArgumentMax;

// ---- Configuration lines ----

// One line of the configuration file as the reader keeps it.
struct ConfigLine {
  char text[kConfigLineBufferSize];  // the kept characters, NUL-ended
  int length;                        // characters kept, before the line end is dropped
  uint64_t raw_length;               // bytes of the line in the file, line end included
};

// The reader takes a configuration line a byte at a time: it keeps up to
// kConfigLineMax characters, line feed included, and passes over the rest; a
// line runs to its line feed whatever bytes it holds (a NUL ends its text,
// not the line). config_line_take returns true once the line feed is taken.
void config_line_start(ConfigLine* line);
bool config_line_take(ConfigLine* line, char c);
// Drops the line end that the kept characters end with: a line feed, then a
// carriage return (also one at the end of the file).
void config_line_finish(ConfigLine* line);

// The same over bytes in memory: reads the line at *position and moves
// *position past it. False at the end of the bytes.
bool read_config_line(const char** position, const char* end, ConfigLine* line);

// Takes the version text out of the first line into text (kVersionTextMax + 1
// bytes, cut at kVersionTextMax characters). False when the line does not
// begin with kVersionPrefix.
bool parse_version_line(const char* line, char* text);

// ---- Records ----

// One split line: `columns` values of at most kColumnValueMax characters, all
// in one allocation with the pointers. Every value can be read
// kColumnValueMax + 1 bytes from its start, whatever its length. The product
// line's values are zero-filled buffers of that size, so that its titles can
// be padded in place; a data line's values lie in one copy of its text, each
// ended with a NUL.
using Record = char**;

// The columns that a product line gives the run: its bars less one, or in
// file-column mode its bars (the File column comes first). Every bar up to
// the line's NUL counts, beyond a carriage return too.
int16_t columns_of_product_line(const char* line, bool file_column_mode);

// Splits a bar-separated line into `columns` values (at least 1). The first
// character is skipped whatever it is; a NUL, line feed or carriage return
// ends the line. A title line in file-column mode has "File" in column 0 and
// fills the columns from 1. Text past kColumnValueMax characters in a column
// is dropped, and so is every column past the last. Returns null when memory
// runs out, with nothing left allocated.
Record split_record(const char* line, int columns, bool title_line, bool file_column_mode);
// The bars and the line ends (CR, LF) among the kBarLineBlock bytes at p:
// bit i is set when p[i] is one. bar_line_masks uses the processor's vector
// instructions where the build has them; the plain form is its reference.
const size_t kBarLineBlock = 64;
void bar_line_masks(const char* p, uint64_t* bars, uint64_t* ends);
void bar_line_masks_plain(const char* p, uint64_t* bars, uint64_t* ends);
// Releases a record. The memory of the last data record released is kept for
// the next split: a scan splits and releases one record per matching line.
void free_record(Record record);

// ---- Titles and the product lookup ----

// Pads the titles of a product line in place with blanks to one common width.
void pad_titles(Record titles, int columns);

enum ProductArgumentCheck {
  kProductArgumentOk,
  kProductArgumentTooLong,   // longer than kProductArgumentMax characters
  kProductArgumentIsOption,  // begins with '-' or '/', so it is never looked up
};
ProductArgumentCheck check_product_argument(const char* argument);

// Results of lookup_product besides a column index.
const int kProductUnknown = -1;    // no title contains the argument
const int kProductAmbiguous = -2;  // more than one title contains it

// Column of the one padded title among columns first to count - 1 that
// contains the argument, ignoring ASCII case; kProductUnknown when the
// argument is refused by check_product_argument or found in none,
// kProductAmbiguous when found in more than one.
int lookup_product(const char* const* padded_titles, int first, int count, const char* argument);

// The titles of a product line as the reader holds them, padded, from titles
// given unpadded; and the lookup over them (-1, -2 as above).
std::vector<std::string> padded_titles(const std::vector<std::string>& titles);
int lookup_product(const std::vector<std::string>& padded, const std::string& argument);

// How the title at index can be picked out with -p.
enum TitleReach {
  kReachByName,      // -p with the title itself
  kReachBySpelling,  // only with another spelling, given in `spelling`
  kReachNever,       // by no spelling tried
};
struct TitleCheck {
  TitleReach reach;
  std::string spelling;      // kReachBySpelling: the argument that reaches it
  std::string also_matches;  // another title that the plain name hits
  bool refused;              // -p refuses the name itself (too long, or a leading - or /)
};
TitleCheck check_title(const std::vector<std::string>& titles, size_t index);
// One sentence on a title that -p cannot pick out by its name, such as
// "-p TrendMicro also matches TrendMicro-HouseCall; -p "TrendMicro " picks it".
std::string describe_title(const std::string& title, const TitleCheck& check);

// ---- Values ----

// The control character at text[i], if any: C0 controls and DEL (one byte),
// C1 controls encoded in UTF-8 (C2 80 to C2 9F, two bytes) and the
// bidirectional formatting characters U+202A to U+202E and U+2066 to U+2069
// (three bytes). Returns its width in bytes and its code point in *code, or
// 0 when text[i] begins no control character. A byte 0x80 to 0x9F that is no
// part of a UTF-8 character is a raw C1 control: width 1.
size_t control_at(const char* text, size_t length, size_t i, uint32_t* code);

// Cleans a label, an engine name or a file name for use as a column value:
// every run of bars and control characters (see control_at) becomes one
// blank, then blanks at either end are removed. out must have room for length
// bytes (the text never grows). Returns the length of the cleaned text.
inline size_t clean_value(const char* text, size_t length, char* out);
std::string clean_value(const std::string& text);
// The same, a byte at a time: clean_value copies clean values faster and
// leaves the rest to this one.
size_t clean_value_plain(const char* text, size_t length, char* out);

// Why a version text would not be read as written: nullptr when it is fine.
const char* version_text_flaw(const std::string& text);

// ---- Writing ----

// The line end the writers use.
const char kLineEnd[] = "\r\n";

// A product line of text_length characters, written with a line end of
// end_length characters (2 for CR LF), is read whole.
inline bool product_line_fits(size_t text_length, size_t end_length) {
  return text_length + end_length <= kMaxConfigLineRead;
}

// True when the value is read back as written: at most kColumnValueMax
// characters, no bar, no NUL, CR or LF.
bool value_reads_back(const std::string& value);

// Appends "|v1|v2|...|vn|" and kLineEnd to out. False, with nothing
// appended, when a value would not read back (value_reads_back) or the line
// would be longer than max_length characters without its line end.
bool write_bar_line(const std::vector<std::string>& values, size_t max_length, std::string* out);
// The configuration file: the version line and the product line. False, with
// nothing appended, when the version text is longer than kVersionTextMax or
// holds a line end or NUL, or the product line would not be read whole.
bool write_configuration(const std::string& version_text, const std::vector<std::string>& titles,
                         std::string* out);

// ---- The fast path of clean_value, inline: it runs once for every label read

// True when a byte of the word is below 0x20, a bar, or 0x7f and above (DEL,
// and every byte of a character beyond ASCII, controls among them). It may
// flag a word that is clean after all, never misses one.
inline bool word_needs_cleaning(uint64_t word) {
  const uint64_t kOnes = 0x0101010101010101ULL;
  const uint64_t kHigh = 0x8080808080808080ULL;
  uint64_t below_space = (word - kOnes * 0x20) & ~word;
  uint64_t high_or_del = (word + kOnes) | word;
  uint64_t bar = word ^ (kOnes * '|');
  return ((below_space | high_or_del | ((bar - kOnes) & ~bar)) & kHigh) != 0;
}

// Copies a text that needs no cleaning, eight bytes at a time, the last word
// overlapping the one before; false (with out in any state) when it may need
// cleaning. Text beyond ASCII takes the plain loop.
inline bool copy_if_clean(const char* text, size_t length, char* out) {
  if (length == 0) return true;
  if (text[0] == ' ' || text[length - 1] == ' ') return false;
  if (length < 8) {
    for (size_t i = 0; i < length; ++i) {
      unsigned char c = static_cast<unsigned char>(text[i]);
      if (c < 0x20 || c >= 0x7f || c == '|') return false;
      out[i] = static_cast<char>(c);
    }
    return true;
  }
  uint64_t word;
  for (size_t i = 0; i + 8 < length; i += 8) {
    memcpy(&word, text + i, 8);
    if (word_needs_cleaning(word)) return false;
    memcpy(out + i, &word, 8);
  }
  memcpy(&word, text + length - 8, 8);
  if (word_needs_cleaning(word)) return false;
  memcpy(out + length - 8, &word, 8);
  return true;
}

inline size_t clean_value(const char* text, size_t length, char* out) {
  if (copy_if_clean(text, length, out)) return length;
  return clean_value_plain(text, length, out);
}

#endif  // NOMYX_CONFIG_FORMAT_H_
