// The search text, the search pattern and the two match tests.
#ifndef NOMYX_SEARCH_MATCH_H_
#define NOMYX_SEARCH_MATCH_H_

#include <cstdint>

#include "config/record.h"

const int kSearchTextMax = 259;

struct SearchSpec {
  char text[kSearchTextMax + 1];     // folded to capitals
  char pattern[kSearchTextMax + 1];  // the text with its bars
  int16_t start_anchor;
  int16_t end_anchor;
};

// Joins the search words with one blank and folds them. 1 when the text would
// not fit its buffer, else 0.
int build_search_text(SearchSpec* search, int argc, char** argv, int first_word);

// Takes the anchors "^" or "!" at the start and "$" at the end off the text
// and builds the pattern; both anchors together turn complete match on. 1 when
// the pattern would not fit its buffer, else 0.
int build_search_pattern(SearchSpec* search);
// The same with the complete-match flag given and updated through
// complete_match in place of the run's setting, for a caller that searches
// several texts in one run.
int build_search_pattern_with(SearchSpec* search, int16_t* complete_match);

// Whether the uppercased line contains the pattern, which without anchors or
// complete match is the text.
bool line_matches(const SearchSpec* search, const char* upper_line);

// Whether the record's value in column contains the text, or with complete
// match equals it, ignoring case.
bool product_column_matches(const SearchSpec* search, Record record, int column);
// The same with the complete-match flag given in place of the run's setting.
bool product_column_matches_with(const SearchSpec* search, bool complete_match, Record record,
                                 int column);

#endif  // NOMYX_SEARCH_MATCH_H_
