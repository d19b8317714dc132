#include "import/layout.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "config/format.h"
#include "import/importer.h"
#include "import/spill.h"
#include "search/dataline.h"

size_t line_length(const std::vector<Cell>& cells, size_t file_length, bool with_file) {
  size_t length = 1;
  if (with_file) length += file_length + 1;
  for (const Cell& cell : cells) length += cell.length + 1;
  return length;
}

size_t fit_line(std::vector<Cell>* cells, size_t file_length) {
  size_t left_out = 0;
  size_t length = line_length(*cells, file_length, true);
  while (length > kMaxDataLine) {
    size_t longest = cells->size();
    for (size_t i = 0; i < cells->size(); ++i)
      if ((*cells)[i].length > 0 &&
          (longest == cells->size() || (*cells)[i].length >= (*cells)[longest].length))
        longest = i;
    if (longest == cells->size()) break;  // nothing left to leave out
    length -= (*cells)[longest].length;
    (*cells)[longest].length = 0;
    ++left_out;
  }
  return left_out;
}

size_t format_line(char* out, std::string_view file, const std::vector<Cell>& cells) {
  char* p = out;
  *p++ = '|';
  memcpy(p, file.data(), file.size());
  p += file.size();
  *p++ = '|';
  for (const Cell& cell : cells) {
    memcpy(p, cell.text, cell.length);
    p += cell.length;
    *p++ = '|';
  }
  *p++ = '\r';
  *p++ = '\n';
  return static_cast<size_t>(p - out);
}

std::string product_line(const std::vector<std::string>& titles) {
  std::string line;
  if (!write_bar_line(titles, SIZE_MAX, &line)) return std::string();
  line.resize(line.size() - (sizeof kLineEnd - 1));
  return line;
}

bool config_text(const std::string& version_text, const std::vector<std::string>& titles,
                 std::string* out) {
  return write_configuration(version_text, titles, out);
}

bool lay_out(const std::vector<int>& column, size_t columns, const uint8_t* labels, uint32_t count,
             size_t file_length, std::vector<Cell>* cells, ImportCounts* counts) {
  cells->assign(columns, Cell{"", 0});
  bool any = false;
  for (uint32_t i = 0; i < count; ++i) {
    SpillLabel label;
    spill_label(&labels, &label);
    int at = label.engine < static_cast<int>(column.size()) ? column[label.engine] : -1;
    if (at < 0) continue;
    if (label.length == kLabelTooLong) {
      if (counts) ++counts->labels_too_long;
      continue;
    }
    (*cells)[at] = Cell{label.text, label.length};
    any = true;
  }
  if (!any) return false;
  size_t left_out = fit_line(cells, file_length);
  if (counts && left_out) {
    ++counts->shortened_lines;
    counts->labels_left_out += left_out;
  }
  for (const Cell& cell : *cells)
    if (cell.length) return true;
  return false;
}

std::string_view file_column(const std::string& name, const std::string& hash) {
  if (!name.empty() && name.size() <= kMaxFileName) return name;
  if (!hash.empty()) return hash;
  if (name.empty()) return name;
  size_t cut = kMaxFileName;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xc0) == 0x80) --cut;
  while (cut > 0 && name[cut - 1] == ' ') --cut;
  return std::string_view(name).substr(0, cut);
}
