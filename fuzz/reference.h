// Plain models of the program's text handling, written for clarity, not
// speed, from the rules of the formats. The fuzz targets compare the real
// code against them.
#ifndef NOMYX_FUZZ_REFERENCE_H_
#define NOMYX_FUZZ_REFERENCE_H_

#include <cstdlib>
#include <string>
#include <vector>

namespace ref {

// Ends the fuzz run with a finding when the condition fails.
#define REF_CHECK(condition)                                     \
  do {                                                           \
    if (!(condition)) ref::fail(#condition, __FILE__, __LINE__); \
  } while (0)
[[noreturn]] void fail(const char* what, const char* file, int line);

// The text of a C string: up to its first NUL.
std::string c_text(const std::string& bytes);

// Capitals for a to z only.
std::string fold(const std::string& text);

// The column count that a product line fixes: its bars up to the first NUL,
// less one unless in file-column mode.
int column_count(const std::string& line, bool file_column_mode);

// A bar-separated line split into exactly `columns` values: the first byte is
// skipped, a NUL, CR or LF ends the line, each bar opens the next column, a
// value keeps its first 256 characters. A title line in file-column mode puts
// "File" first.
std::vector<std::string> split_bar_line(const std::string& line, int columns, bool title_line,
                                        bool file_column_mode);

// The lines of a data file as the line reader delivers them: a line ends at a
// CR or a LF, one LF right after that line end goes with it, and a line keeps
// its first 503 bytes.
std::vector<std::string> data_lines(const std::string& data);

}  // namespace ref

#endif  // NOMYX_FUZZ_REFERENCE_H_
