#include "check/check.h"

#include <cstring>
#include <vector>

#include "dataset/limits.h"
#include "dataset/sys.h"

namespace {

struct Checker {
  std::string dir;
  FILE* out;
  uint64_t flaws = 0;
  std::vector<std::string> titles;  // the product titles as read, unpadded
};

void flaw(Checker* checker, const std::string& where, const std::string& what) {
  fprintf(checker->out, "%s: %s\n", where.c_str(), what.c_str());
  ++checker->flaws;
}

bool same_ignoring_case(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 32) : a[i];
    char y = b[i] >= 'a' && b[i] <= 'z' ? static_cast<char>(b[i] - 32) : b[i];
    if (x != y) return false;
  }
  return true;
}

// The file mapped whole; false when it cannot be opened.
bool map_file(const std::string& path, int* fd, Mapping* mapping) {
  *fd = sys_open_read(path.c_str());
  if (*fd < 0) return false;
  if (!sys_is_regular_file(*fd) || !sys_map(*fd, mapping)) {
    sys_close(*fd);
    return false;
  }
  return true;
}

// One configuration line as the search program reads it: up to 499
// characters with its line feed, the rest of a longer line passed over, the
// line end dropped. *raw_length receives the line's whole length on disk with
// its line end. False at the end of the file.
bool config_line(const char** position, const char* end, std::string* line, size_t* raw_length) {
  const char* p = *position;
  if (p >= end) return false;
  const char* newline = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(end - p)));
  const char* stop = newline ? newline + 1 : end;
  *raw_length = static_cast<size_t>(stop - p);
  size_t taken = *raw_length < kMaxConfigLineRead ? *raw_length : kMaxConfigLineRead;
  line->assign(p, taken);
  if (!line->empty() && line->back() == '\n') line->pop_back();
  if (!line->empty() && line->back() == '\r') line->pop_back();
  *position = stop;
  return true;
}

std::string column_name(const Checker& checker, size_t column, bool file_column) {
  std::string name = "column " + std::to_string(column + 1);
  if (file_column) {
    if (column == 0) return name + " (File)";
    --column;
  }
  if (column < checker.titles.size()) name += " (" + checker.titles[column] + ")";
  return name;
}

std::string byte_text(size_t byte) {
  char text[8];
  snprintf(text, sizeof text, "0x%02zx", byte);
  return text;
}

// Splits the product line as the search program does: the first character is
// skipped, the column count is the number of bars less one, and each column
// runs to the next bar.
std::vector<std::string> split_titles(const std::string& line) {
  size_t bars = 0;
  for (char c : line) bars += c == '|';
  std::vector<std::string> titles(bars > 0 ? bars - 1 : 0);
  size_t column = 0;
  for (size_t i = 1; i < line.size() && column < titles.size(); ++i) {
    if (line[i] == '|')
      ++column;
    else
      titles[column] += line[i];
  }
  return titles;
}

// False when the set has no usable configuration.
bool check_config(Checker* checker) {
  std::string name = find_like_reader(checker->dir, "nomyx.cfg");
  std::string where = checker->dir + "/" + (name.empty() ? "NOMYX.CFG" : name);
  int fd;
  Mapping mapping;
  if (name.empty() || !map_file(where, &fd, &mapping)) {
    flaw(checker, where, "cannot be read: the search program stops at once");
    return false;
  }
  const char* position = mapping.data;
  const char* end = mapping.data + mapping.size;
  std::string line;
  size_t raw_length;
  bool ok = true;
  if (!config_line(&position, end, &line, &raw_length) || line.compare(0, 9, "Version: ") != 0) {
    flaw(checker, where + ":1",
         "no line beginning \"Version: \": the search program refuses the set");
    ok = false;
  } else if (const char* problem = version_text_flaw(line.substr(9))) {
    flaw(checker, where + ":1", std::string("the version text is ") + problem);
  }
  if (ok && !config_line(&position, end, &line, &raw_length)) {
    flaw(checker, where, "no product line: the search program refuses the set");
    ok = false;
  }
  if (ok) {
    if (raw_length > kMaxConfigLineRead) {
      std::string whole(position - raw_length, raw_length);
      size_t lost = split_titles(whole).size() - split_titles(line).size();
      flaw(checker, where + ":2",
           "the product line has " + std::to_string(raw_length) +
               " characters with its line end; the search program reads 499, which loses " +
               std::to_string(lost) + " product" + (lost == 1 ? "" : "s"));
    }
    if (!line.empty() && line[0] != '|')
      flaw(checker, where + ":2", "the product line does not begin with a bar");
    checker->titles = split_titles(line);
    if (checker->titles.empty()) {
      flaw(checker, where + ":2", "the product line names no product");
      ok = false;
    }
  }
  for (size_t i = 0; ok && i < checker->titles.size(); ++i) {
    const std::string& title = checker->titles[i];
    std::string product = where + ":2: product " + std::to_string(i + 1) + " (" + title + ")";
    if (title.size() > kMaxValue)
      flaw(checker, product, "longer than 256 characters; the search program cuts it");
    for (unsigned char c : title) {
      if (is_control_byte(c)) {
        flaw(checker, product, "holds the control byte " + byte_text(c));
        break;
      }
    }
    TitleCheck check = check_title(checker->titles, i);
    if (check.reach != kReachByName) flaw(checker, product, describe_title(title, check));
  }
  sys_unmap(&mapping);
  sys_close(fd);
  return ok;
}

void check_data_file(Checker* checker, const char* file_name, bool file_column) {
  std::string name = find_like_reader(checker->dir, file_name);
  std::string where = checker->dir + "/" + (name.empty() ? file_name : name);
  if (name.empty()) {
    if (file_column)
      fprintf(checker->out, "%s: note: missing; file-column mode (-f) has nothing to read\n",
              where.c_str());
    else
      flaw(checker, where, "missing: the search program has nothing to read");
    return;
  }
  int fd;
  Mapping mapping;
  if (!map_file(where, &fd, &mapping)) {
    flaw(checker, where, std::string("cannot be read: ") + sys_error());
    return;
  }
  if (mapping.size == 0) flaw(checker, where, "empty: the search program cannot map it");
  if (static_cast<uint64_t>(mapping.size) >> 32)
    flaw(checker, where, "4 GiB or more: the search program refuses it");
  size_t expected = checker->titles.size() + (file_column ? 1 : 0);
  const char* p = mapping.data;
  const char* end = mapping.data + mapping.size;
  uint64_t number = 0;
  while (p < end) {
    ++number;
    const char* stop = p;
    while (stop < end && *stop != '\r' && *stop != '\n') ++stop;
    size_t length = static_cast<size_t>(stop - p);
    std::string here = where + ":" + std::to_string(number);
    for (const LineFlaw& line_flaw : data_line_flaws(p, length, expected)) {
      switch (line_flaw.kind) {
        case kFlawLineTooLong:
          flaw(checker, here,
               std::to_string(line_flaw.amount) + " characters; the search program reads 503");
          break;
        case kFlawValueTooLong:
          flaw(checker, here,
               column_name(*checker, line_flaw.column, file_column) + " holds " +
                   std::to_string(line_flaw.amount) + " characters; the search program keeps 256");
          break;
        case kFlawControlByte:
          flaw(checker, here,
               column_name(*checker, line_flaw.column, file_column) + " holds the control byte " +
                   byte_text(line_flaw.amount));
          break;
        case kFlawColumnCount:
          flaw(checker, here,
               std::to_string(line_flaw.amount) + " columns where " +
                   (file_column ? "the File column and the product line make "
                                : "the product line makes ") +
                   std::to_string(expected));
          break;
        case kFlawNoLeadingBar:
          flaw(checker, here,
               "does not begin with a bar; the search program drops its first character");
          break;
      }
    }
    p = stop;
    if (p < end && *p == '\r') ++p;
    if (p < end && *p == '\n') ++p;
  }
  sys_unmap(&mapping);
  sys_close(fd);
}

}  // namespace

std::string find_like_reader(const std::string& dir, const std::string& name) {
  std::vector<std::string> names;
  if (!sys_list_directory(dir, &names)) return "";
  for (const std::string& entry : names)
    if (entry == name) return entry;
  for (const std::string& entry : names)
    if (same_ignoring_case(entry, name)) return entry;
  return "";
}

uint64_t check_data_set(const std::string& dir, FILE* out) {
  Checker checker;
  checker.dir = dir;
  checker.out = out;
  if (sys_directory_state(dir) != kDirectoryPresent) {
    flaw(&checker, dir, "no such directory");
  } else if (check_config(&checker)) {
    check_data_file(&checker, "NOMYX.DAT", false);
    check_data_file(&checker, "NOMYX.PRV", true);
  }
  if (checker.flaws == 0)
    fprintf(out, "%s: no flaws\n", dir.c_str());
  else
    fprintf(out, "%s: %llu flaw%s\n", dir.c_str(), static_cast<unsigned long long>(checker.flaws),
            checker.flaws == 1 ? "" : "s");
  return checker.flaws;
}
