#include "query/format.h"

#include <unordered_set>

namespace {

// Length of the valid UTF-8 sequence at text (at most length bytes), or 0.
size_t utf8_sequence(const unsigned char* text, size_t length) {
  unsigned char lead = text[0];
  size_t size;
  unsigned char low = 0x80, high = 0xBF;  // range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    size = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    size = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    size = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (size > length) return 0;
  if (text[1] < low || text[1] > high) return 0;
  for (size_t i = 2; i < size; ++i)
    if (text[i] < 0x80 || text[i] > 0xBF) return 0;
  return size;
}

const char kHex[] = "0123456789abcdef";

// Appends the backslash escape of a tab, LF, CR or backslash, which JSON and
// our TSV write alike; false for any other byte.
bool append_common_escape(std::string* out, char c) {
  switch (c) {
    case '\t':
      out->append("\\t");
      return true;
    case '\n':
      out->append("\\n");
      return true;
    case '\r':
      out->append("\\r");
      return true;
    case '\\':
      out->append("\\\\");
      return true;
    default:
      return false;
  }
}

}  // namespace

void json_append_string(std::string* out, const char* text, size_t length) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
  out->push_back('"');
  for (size_t i = 0; i < length;) {
    unsigned char c = bytes[i];
    if (c >= 0x80) {
      size_t size = utf8_sequence(bytes + i, length - i);
      if (size) {
        out->append(text + i, size);
        i += size;
        continue;
      }
      // Latin-1: U+0080 to U+00FF in two UTF-8 bytes.
      out->push_back(static_cast<char>(0xC0 | (c >> 6)));
      out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
      ++i;
      continue;
    }
    if (c == '"') {
      out->append("\\\"");
    } else if (!append_common_escape(out, static_cast<char>(c))) {
      if (c < 0x20 || c == 0x7F) {
        out->append("\\u00");
        out->push_back(kHex[c >> 4]);
        out->push_back(kHex[c & 15]);
      } else {
        out->push_back(static_cast<char>(c));
      }
    }
    ++i;
  }
  out->push_back('"');
}

void csv_append_field(std::string* out, const char* text, size_t length) {
  bool quote = false;
  for (size_t i = 0; i < length && !quote; ++i)
    quote = text[i] == ',' || text[i] == '"' || text[i] == '\r' || text[i] == '\n';
  if (!quote) {
    out->append(text, length);
    return;
  }
  out->push_back('"');
  for (size_t i = 0; i < length; ++i) {
    if (text[i] == '"') out->push_back('"');
    out->push_back(text[i]);
  }
  out->push_back('"');
}

void tsv_append_field(std::string* out, const char* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (!append_common_escape(out, text[i])) out->push_back(text[i]);
  }
}

std::vector<std::string> product_names(const char* const* titles, int columns) {
  std::vector<std::string> names;
  std::unordered_set<std::string> taken;
  for (int column = 0; column < columns; ++column) {
    std::string name = titles[column];
    while (!name.empty() && name.back() == ' ') name.pop_back();
    std::string shown = name;
    for (int copy = 2; taken.count(shown); ++copy) shown = name + " (" + std::to_string(copy) + ")";
    taken.insert(shown);
    names.push_back(shown);
  }
  return names;
}
