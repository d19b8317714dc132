// Laying out lines: how a report's labels in the kept products become a
// line that the search program reads whole, and the bytes of the data and
// product lines.
#ifndef NOMYX_IMPORT_LAYOUT_H_
#define NOMYX_IMPORT_LAYOUT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct ImportCounts;

// A file name longer than this is not used as the file column.
const size_t kMaxFileName = 128;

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

// The cells of one report's line: its labels (as the spill holds them, count
// of them at labels) put in their products' columns (column: per engine, its
// column or -1), after the rule for lines that do not fit. False when no kept
// product has a label left for it. With counts, the labels left out are
// counted there.
bool lay_out(const std::vector<int>& column, size_t columns, const uint8_t* labels, uint32_t count,
             size_t file_length, std::vector<Cell>* cells, ImportCounts* counts);

// The bytes of the data set's lines, formatted here and nowhere else: the
// importer's fast form of the format's write_bar_line, which the tests hold
// it to.
//
// Writes |file|cells...| and CR LF at out, which has room for
// line_length(cells, file.size(), true) + 2 characters; returns the length.
// The line without its file column (the NOMYX.DAT line) starts at
// out + 1 + file.size().
size_t format_line(char* out, std::string_view file, const std::vector<Cell>& cells);
// The product line |A|B|C|, without its line end, as the format's writer
// writes it; empty when a title would not read back.
std::string product_line(const std::vector<std::string>& titles);
// Appends the whole of NOMYX.CFG, the version line and the product line with
// CR LF each, through the format's writer; false, with nothing appended, when
// the search program would not read it back as written.
bool config_text(const std::string& version_text, const std::vector<std::string>& titles,
                 std::string* out);

// The file column of a report: its file name when it has one of at most
// kMaxFileName characters, else its hash, else its name cut to kMaxFileName
// characters (at a character boundary).
std::string_view file_column(const std::string& name, const std::string& hash);

#endif  // NOMYX_IMPORT_LAYOUT_H_
