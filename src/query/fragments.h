// The fragments of a query: each as given, and as the search program would
// search for it (its folded text, its pattern, whether it is a complete
// match), kept together in one pool so that a list of a million fragments
// takes little more than its own text.
#ifndef NOMYX_QUERY_FRAGMENTS_H_
#define NOMYX_QUERY_FRAGMENTS_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "search/match.h"

struct Fragment {
  uint32_t given;    // offsets into the pool, each text ended by a NUL
  uint32_t text;     // folded, without its anchors
  uint32_t pattern;  // what the line test looks for
  uint32_t pattern_length;
  uint32_t text_length;
  bool complete;  // from --complete or from both anchors
};

struct FragmentSet {
  std::string pool;
  std::vector<Fragment> list;
};

enum FragmentResult { kFragmentAdded, kFragmentTooLong, kFragmentHasNul, kFragmentTooMany };

// Adds a fragment, built as the search program builds one search word (with
// complete_option as its -c). The given text may hold any bytes; a NUL is
// refused, since no search word can hold one.
FragmentResult add_fragment(FragmentSet* set, const char* given, size_t length,
                            bool complete_option);

inline const char* fragment_given(const FragmentSet& set, size_t index) {
  return set.pool.data() + set.list[index].given;
}
inline const char* fragment_pattern(const FragmentSet& set, size_t index) {
  return set.pool.data() + set.list[index].pattern;
}

// Fills a SearchSpec for the fragment, as build_search_pattern left it.
void fragment_search(const FragmentSet& set, size_t index, SearchSpec* search);

// Reads fragments one per line: a CR before the LF is dropped, empty lines
// are skipped. On a bad line it stops and returns its number (from 1) with
// *result saying why; 0 when the whole stream was read. A read error gives -1.
int64_t read_fragment_list(FILE* stream, FragmentSet* set, bool complete_option,
                           FragmentResult* result);

#endif  // NOMYX_QUERY_FRAGMENTS_H_
