#include "reference.h"

#include <cstdio>

namespace ref {

void fail(const char* what, const char* file, int line) {
  fprintf(stderr, "%s:%d: reference model disagrees: %s\n", file, line, what);
  abort();
}

std::string c_text(const std::string& bytes) {
  return bytes.substr(0, bytes.find('\0'));
}

std::string fold(const std::string& text) {
  std::string folded = text;
  for (char& c : folded)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return folded;
}

int column_count(const std::string& line, bool file_column_mode) {
  int bars = 0;
  for (char c : c_text(line)) bars += c == '|';
  return file_column_mode ? bars : bars - 1;
}

std::vector<std::string> split_bar_line(const std::string& line, int columns, bool title_line,
                                        bool file_column_mode) {
  std::vector<std::string> values(columns);
  size_t column = 0;
  if (title_line && file_column_mode) {
    values[0] = "File";
    column = 1;
  }
  for (size_t i = 1; i < line.size() && column < values.size(); ++i) {
    char c = line[i];
    if (c == '\0' || c == '\n' || c == '\r') break;
    if (c == '|') {
      ++column;
    } else if (values[column].size() < 256) {
      values[column] += c;
    }
  }
  return values;
}

std::vector<std::string> data_lines(const std::string& data) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < data.size()) {
    size_t end = data.find_first_of("\r\n", at);
    if (end == std::string::npos) end = data.size();
    lines.push_back(data.substr(at, std::min<size_t>(end - at, 503)));
    at = end;
    if (at < data.size()) ++at;
    if (at < data.size() && data[at] == '\n') ++at;
  }
  return lines;
}

}  // namespace ref
