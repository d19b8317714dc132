#include "dataset/limits.h"

#include <cctype>
#include <cstdint>
#include <cstring>

namespace {

unsigned char fold(unsigned char c) {
  return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - ('a' - 'A')) : c;
}

std::string folded(const std::string& text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(fold(static_cast<unsigned char>(c)));
  return out;
}

// An argument as it has to be typed in a shell.
std::string shell_word(const std::string& word) {
  bool plain = !word.empty();
  for (unsigned char c : word)
    if (!(isalnum(c) || strchr("-_.+:,/@%", c))) plain = false;
  if (plain) return word;
  std::string out = "\"";
  for (char c : word) {
    if (strchr("\"$`\\", c)) out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

size_t clean_value_plain(const char* text, size_t length, char* out) {
  size_t written = 0;
  bool in_run = false;  // inside a run of characters that become one blank
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t width = 0;
    if (c == '|' || is_control_byte(c)) {
      width = 1;
    } else if (c == 0xc2 && i + 1 < length) {
      unsigned char next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9f) width = 2;
    }
    if (width) {
      if (!in_run) out[written++] = ' ';
      in_run = true;
      i += width - 1;
      continue;
    }
    in_run = false;
    out[written++] = static_cast<char>(c);
  }
  size_t start = 0;
  while (start < written && out[start] == ' ') ++start;
  while (written > start && out[written - 1] == ' ') --written;
  if (start) memmove(out, out + start, written - start);
  return written - start;
}

std::string clean_value(const std::string& text) {
  std::string out(text.size(), '\0');
  out.resize(clean_value(text.data(), text.size(), &out[0]));
  return out;
}

const char* version_text_flaw(const std::string& text) {
  if (text.size() > kMaxVersionText)
    return "longer than the 102 characters the search program keeps";
  for (unsigned char c : text)
    if (is_control_byte(c)) return "holds a control character";
  return nullptr;
}

std::vector<std::string> padded_titles(const std::vector<std::string>& titles) {
  size_t width = 0;
  for (const std::string& title : titles) width = title.size() > width ? title.size() : width;
  std::vector<std::string> padded(titles);
  for (std::string& title : padded) title.resize(width, ' ');
  return padded;
}

int lookup_product(const std::vector<std::string>& padded, const std::string& argument) {
  std::string wanted = folded(argument);
  int found = -1;
  for (size_t i = 0; i < padded.size(); ++i) {
    if (folded(padded[i]).find(wanted) == std::string::npos) continue;
    if (found >= 0) return -2;
    found = static_cast<int>(i);
  }
  return found;
}

TitleCheck check_title(const std::vector<std::string>& titles, size_t index) {
  TitleCheck check{kReachNever, "", ""};
  const std::string& name = titles[index];
  if (name.empty()) return check;
  std::vector<std::string> padded = padded_titles(titles);
  std::string wanted = folded(name);
  for (size_t i = 0; i < padded.size(); ++i) {
    if (i != index && folded(padded[i]).find(wanted) != std::string::npos) {
      check.also_matches = titles[i];
      break;
    }
  }
  if (name.size() > kMaxProductArgument) return check;
  if (lookup_product(padded, name) == static_cast<int>(index)) {
    check.reach = kReachByName;
    return check;
  }
  for (std::string spelling = name + ' ';
       spelling.size() <= padded[index].size() && spelling.size() <= kMaxProductArgument;
       spelling += ' ') {
    if (lookup_product(padded, spelling) == static_cast<int>(index)) {
      check.reach = kReachByPadding;
      check.spelling = spelling;
      return check;
    }
  }
  return check;
}

std::string describe_title(const std::string& title, const TitleCheck& check) {
  if (title.empty()) return "an empty title cannot be picked with -p";
  if (title.size() > kMaxProductArgument)
    return "-p takes at most 111 characters, so the title cannot be given whole";
  std::string plain = "-p " + shell_word(title) + " also matches " + check.also_matches;
  if (check.reach == kReachByPadding)
    return plain + "; -p " + shell_word(check.spelling) + " picks it";
  return plain + ", and no spelling of the name picks it alone";
}

size_t columns_of_line(const char* line, size_t length) {
  if (length <= 1) return 0;
  size_t columns = 0;
  bool open_text = false;  // text after the last bar
  for (size_t i = 1; i < length; ++i) {
    if (line[i] == '|') {
      ++columns;
      open_text = false;
    } else {
      open_text = true;
    }
  }
  return columns + (open_text ? 1 : 0);
}

std::vector<LineFlaw> data_line_flaws(const char* line, size_t length, size_t expected_columns) {
  std::vector<LineFlaw> flaws;
  if (length == 0) return flaws;
  if (length > kMaxDataLine) flaws.push_back({kFlawLineTooLong, 0, length});
  if (line[0] != '|') flaws.push_back({kFlawNoLeadingBar, 0, static_cast<unsigned char>(line[0])});
  size_t column = 0;
  size_t value_length = 0;
  bool control_seen = false;
  for (size_t i = 1; i <= length; ++i) {
    if (i == length || line[i] == '|') {
      if (value_length > kMaxValue) flaws.push_back({kFlawValueTooLong, column, value_length});
      ++column;
      value_length = 0;
      control_seen = false;
      continue;
    }
    unsigned char c = static_cast<unsigned char>(line[i]);
    if (is_control_byte(c) && !control_seen) {
      flaws.push_back({kFlawControlByte, column, c});
      control_seen = true;
    }
    ++value_length;
  }
  size_t columns = columns_of_line(line, length);
  if (columns != expected_columns) flaws.push_back({kFlawColumnCount, 0, columns});
  return flaws;
}
