#include "search/match.h"

#include <cstring>

#include "base/text.h"
#include "cmdline/cmdline.h"

int build_search_text(SearchSpec* search, int argc, char** argv, int first_word) {
  size_t length = 0;
  for (int i = first_word; i < argc; ++i) {
    size_t word = strlen(argv[i]);
    size_t needed = length + (i > first_word) + word;
    if (needed > kSearchTextMax) return 1;
    if (i > first_word) search->text[length++] = ' ';
    memcpy(search->text + length, argv[i], word);
    length += word;
  }
  search->text[length] = '\0';
  fold_to_capitals(search->text);
  return 0;
}

int build_search_pattern(SearchSpec* search) {
  return build_search_pattern_with(search, &g_settings.complete_match);
}

int build_search_pattern_with(SearchSpec* search, int16_t* complete_match) {
  char* text = search->text;
  search->start_anchor = search->end_anchor = 0;
  if (*complete_match) {
    if (strlen(text) + 2 > kSearchTextMax) return 1;
    search->pattern[0] = '|';
    strcpy(search->pattern + 1, text);
    strcat(search->pattern, "|");
    return 0;
  }
  size_t length = strlen(text);
  if (text[0] == '^' || text[0] == '!') {
    search->start_anchor = 1;
    memmove(text, text + 1, length--);
  }
  if (length > 0 && text[length - 1] == '$') {
    search->end_anchor = 1;
    text[--length] = '\0';
  }
  // The anchors took one character each, so the pattern is no longer than the
  // text was.
  char* out = search->pattern;
  if (search->start_anchor) *out++ = '|';
  memcpy(out, text, length);
  out += length;
  if (search->end_anchor) *out++ = '|';
  *out = '\0';
  if (search->start_anchor && search->end_anchor) {
    *complete_match = 1;
    search->start_anchor = search->end_anchor = 0;
  }
  return 0;
}

bool line_matches(const SearchSpec* search, const char* upper_line) {
  // Without anchors or complete match the pattern is the text itself.
  return strstr(upper_line, search->pattern) != nullptr;
}

bool product_column_matches(const SearchSpec* search, Record record, int column) {
  return product_column_matches_with(search, g_settings.complete_match != 0, record, column);
}

bool product_column_matches_with(const SearchSpec* search, bool complete_match, Record record,
                                 int column) {
  char value[kSearchTextMax + 1];
  strcpy(value, record[column]);  // at most kColumnValueMax characters
  fold_to_capitals(value);
  if (complete_match) return strcmp(value, search->text) == 0;
  return strstr(value, search->text) != nullptr;
}
