// The layout of an imported data set: which products become columns, and how
// a report's labels become a line that the search program reads whole.
#ifndef NOMYX_IMPORT_LAYOUT_H_
#define NOMYX_IMPORT_LAYOUT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Products labelling fewer of the reports than this share are not chosen.
const double kMinCoverage = 0.30;
// Products are dropped until at least this share of the lines fits whole.
const double kMinFitting = 0.99;
// A file name longer than this is not used as the file column.
const size_t kMaxFileName = 128;

struct ProductStats {
  std::string title;
  uint64_t labelled = 0;     // reports it gave a usable label
  uint64_t label_bytes = 0;  // the length of those labels together
};

// The products that label at least kMinCoverage of the reports that have a
// label, in the order they are dropped when lines do not fit: the longest mean
// label first (then the lower coverage, then the title).
std::vector<int> candidates_in_drop_order(const std::vector<ProductStats>& stats, uint64_t reports);

// For each number k of candidates dropped (0 to all), how many lines would be
// written and how many of them would fit whole.
struct FitTally {
  std::vector<int> rank;  // per engine: its place in the drop order, -1 when no candidate
  size_t candidates = 0;
  std::vector<uint64_t> lines;
  std::vector<uint64_t> fitting;
  std::vector<uint64_t> sums;  // scratch, per rank
};
void tally_start(FitTally* tally, const std::vector<int>& drop_order, size_t engines);
// Adds one report: its file column's length, and for each usable label its
// engine and length.
void tally_report(FitTally* tally, size_t file_length, const int* engines, const uint32_t* lengths,
                  size_t count);
// The fewest candidates to drop so that kMinFitting of the lines fit.
size_t tally_choice(const FitTally& tally);

// Drops the products of lowest coverage until the product line fits its read
// of 499 characters with CR LF; then puts the rest in order of their titles,
// ignoring case. Returns the products dropped, in the order they went.
std::vector<int> fit_product_line(const std::vector<ProductStats>& stats,
                                  std::vector<int>* products);
std::string product_line(const std::vector<ProductStats>& stats, const std::vector<int>& products);
void sort_by_title(const std::vector<ProductStats>& stats, std::vector<int>* products);

// One column of a line.
struct Cell {
  const char* text;
  uint32_t length;  // 0: empty
};

// The length of |file|cells...| (without the file column and its bar when
// with_file is false), line end not counted.
size_t line_length(const std::vector<Cell>& cells, size_t file_length, bool with_file);

// The rule for a line that does not fit: the longest label (the rightmost of
// equal ones) is left out, and again, until the line with its file column fits
// in 503 characters. A label is never cut, since a cut name is a wrong name.
// Returns how many labels were left out.
size_t fit_line(std::vector<Cell>* cells, size_t file_length);

// Writes |file|cells...| and CR LF at out, which has room for
// line_length(cells, file.size(), true) + 2 characters; returns the length.
// The line without its file column (the NOMYX.DAT line) starts at
// out + 1 + file.size().
size_t format_line(char* out, std::string_view file, const std::vector<Cell>& cells);

// The file column of a report: its file name when it has one of at most
// kMaxFileName characters, else its hash, else its name cut to kMaxFileName
// characters (at a character boundary).
std::string_view file_column(const std::string& name, const std::string& hash);

#endif  // NOMYX_IMPORT_LAYOUT_H_
