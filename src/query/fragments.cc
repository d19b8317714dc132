#include "query/fragments.h"

#include <cstring>

namespace {

uint32_t append_text(std::string* pool, const char* text, size_t length) {
  uint32_t offset = static_cast<uint32_t>(pool->size());
  pool->append(text, length);
  pool->push_back('\0');
  return offset;
}

}  // namespace

FragmentResult add_fragment(FragmentSet* set, const char* given, size_t length,
                            bool complete_option) {
  if (memchr(given, '\0', length)) return kFragmentHasNul;
  if (length > static_cast<size_t>(kSearchTextMax)) return kFragmentTooLong;
  // The pool's offsets are 32 bits; three texts of at most 260 bytes each.
  if (set->pool.size() + 3 * (kSearchTextMax + 1) > UINT32_MAX) return kFragmentTooMany;

  // One search word, as the search program takes it from its command line.
  SearchSpec search;
  std::string word(given, length);
  char* argv[] = {&word[0]};
  int16_t complete = complete_option ? 1 : 0;
  if (build_search_text(&search, 1, argv, 0) || build_search_pattern_with(&search, &complete))
    return kFragmentTooLong;

  Fragment fragment;
  fragment.given = append_text(&set->pool, given, length);
  fragment.text_length = static_cast<uint32_t>(strlen(search.text));
  fragment.text = append_text(&set->pool, search.text, fragment.text_length);
  fragment.pattern_length = static_cast<uint32_t>(strlen(search.pattern));
  fragment.pattern = append_text(&set->pool, search.pattern, fragment.pattern_length);
  fragment.complete = complete != 0;
  set->list.push_back(fragment);
  return kFragmentAdded;
}

void fragment_search(const FragmentSet& set, size_t index, SearchSpec* search) {
  const Fragment& fragment = set.list[index];
  memcpy(search->text, set.pool.data() + fragment.text, fragment.text_length + 1);
  memcpy(search->pattern, set.pool.data() + fragment.pattern, fragment.pattern_length + 1);
  // The line test reads only the pattern; no anchor is needed beside it.
  search->start_anchor = search->end_anchor = 0;
}

int64_t read_fragment_list(FILE* stream, FragmentSet* set, bool complete_option,
                           FragmentResult* result) {
  // A line longer than any fragment can be is refused whole, without keeping
  // it: the buffer holds one more byte than a fragment and a CR.
  char line[kSearchTextMax + 3];
  int64_t number = 0;
  for (;;) {
    size_t length = 0;
    bool too_long = false;
    int c;
    while ((c = getc_unlocked(stream)) != EOF && c != '\n') {
      if (length < sizeof line) {
        line[length++] = static_cast<char>(c);
      } else {
        too_long = true;
      }
    }
    if (c == EOF && length == 0 && !too_long) break;
    ++number;
    if (length > 0 && line[length - 1] == '\r' && !too_long) --length;
    if (length == 0 && !too_long) continue;
    FragmentResult added =
        too_long ? kFragmentTooLong : add_fragment(set, line, length, complete_option);
    if (added != kFragmentAdded) {
      *result = added;
      return number;
    }
    if (c == EOF) break;
  }
  if (ferror(stream)) return -1;
  *result = kFragmentAdded;
  return 0;
}
