#include "search/match.h"

#include <cstring>

#include "base/text.h"
#include "cmdline/cmdline.h"

int build_search_text(SearchSpec* spec, int argc, char** argv, int first_word) {
  size_t length = 0;
  for (int i = first_word; i < argc; ++i) {
    size_t word = strlen(argv[i]);
    size_t needed = length + (i > first_word) + word;
    if (needed > kSearchTextMax) return 1;
    if (i > first_word) spec->text[length++] = ' ';
    memcpy(spec->text + length, argv[i], word);
    length += word;
  }
  spec->text[length] = '\0';
  fold_to_capitals(spec->text);
  return 0;
}

int build_search_pattern(SearchSpec* spec) {
  char* text = spec->text;
  spec->start_anchor = spec->end_anchor = 0;
  if (g_settings.complete_match) {
    if (strlen(text) + 2 > kSearchTextMax) return 1;
    spec->pattern[0] = '|';
    strcpy(spec->pattern + 1, text);
    strcat(spec->pattern, "|");
    return 0;
  }
  size_t length = strlen(text);
  if (text[0] == '^' || text[0] == '!') {
    spec->start_anchor = 1;
    memmove(text, text + 1, length--);
  }
  if (length > 0 && text[length - 1] == '$') {
    spec->end_anchor = 1;
    text[--length] = '\0';
  }
  // The anchors took one character each, so the pattern is no longer than the
  // text was.
  char* out = spec->pattern;
  if (spec->start_anchor) *out++ = '|';
  memcpy(out, text, length);
  out += length;
  if (spec->end_anchor) *out++ = '|';
  *out = '\0';
  if (spec->start_anchor && spec->end_anchor) {
    g_settings.complete_match = 1;
    spec->start_anchor = spec->end_anchor = 0;
  }
  return 0;
}

bool line_matches(const SearchSpec* spec, const char* upper_line) {
  bool use_pattern = g_settings.complete_match || spec->start_anchor || spec->end_anchor;
  return strstr(upper_line, use_pattern ? spec->pattern : spec->text) != nullptr;
}

bool product_column_matches(const SearchSpec* spec, Record record, int column) {
  char value[kSearchTextMax + 1];
  strcpy(value, record[column]);  // at most kColumnValueMax characters
  fold_to_capitals(value);
  if (g_settings.complete_match) return strcmp(value, spec->text) == 0;
  return strstr(value, spec->text) != nullptr;
}
