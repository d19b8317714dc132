// The search text, the search pattern and both match tests against their
// models. The input gives the flags, the search words and then the data.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>

#include "cmdline/cmdline.h"
#include "config/record.h"
#include "reference.h"
#include "search/match.h"

namespace {

struct SearchModel {
  bool refused = false;
  std::string text;
  std::string pattern;
  bool start_anchor = false;
  bool end_anchor = false;
  bool complete_match = false;
};

SearchModel build(const std::vector<std::string>& words, bool complete_match) {
  SearchModel model;
  model.complete_match = complete_match;
  for (size_t i = 0; i < words.size(); ++i) model.text += (i ? " " : "") + words[i];
  if (model.text.size() > kSearchTextMax) {
    model.refused = true;
    return model;
  }
  model.text = ref::fold(model.text);
  if (complete_match) {
    model.pattern = "|" + model.text + "|";
    if (model.pattern.size() > kSearchTextMax) model.refused = true;
    return model;
  }
  std::string& text = model.text;
  if (!text.empty() && (text[0] == '^' || text[0] == '!')) {
    model.start_anchor = true;
    text.erase(0, 1);
  }
  if (!text.empty() && text.back() == '$') {
    model.end_anchor = true;
    text.pop_back();
  }
  model.pattern = (model.start_anchor ? "|" : "") + text + (model.end_anchor ? "|" : "");
  if (model.start_anchor && model.end_anchor) {
    model.complete_match = true;
    model.start_anchor = model.end_anchor = false;
  }
  return model;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  bool complete_match = input.ConsumeBool();
  int columns = input.ConsumeIntegralInRange(1, 6);
  int filter_column = input.ConsumeIntegralInRange(0, columns - 1);
  int word_count = input.ConsumeIntegralInRange(1, 3);
  std::vector<std::string> words;
  for (int i = 0; i < word_count; ++i)
    words.push_back(ref::c_text(input.ConsumeRandomLengthString(300)));
  std::string data_text = input.ConsumeRemainingBytesAsString();

  memset(&g_settings, 0, sizeof g_settings);
  g_settings.complete_match = complete_match;
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(&word[0]);

  SearchModel expected = build(words, complete_match);
  SearchSpec search;
  memset(&search, 0, sizeof search);
  int refused = build_search_text(&search, word_count, argv.data(), 0);
  if (!refused) refused = build_search_pattern(&search);
  REF_CHECK(refused == expected.refused);
  if (refused) return 0;
  REF_CHECK(expected.text == search.text);
  REF_CHECK(expected.pattern == search.pattern);
  REF_CHECK(expected.start_anchor == (search.start_anchor != 0));
  REF_CHECK(expected.end_anchor == (search.end_anchor != 0));
  REF_CHECK(expected.complete_match == (g_settings.complete_match != 0));

  g_column_count = static_cast<int16_t>(columns);
  bool anchored = expected.complete_match || expected.start_anchor || expected.end_anchor;
  const std::string& needle = anchored ? expected.pattern : expected.text;
  for (const std::string& line : ref::data_lines(data_text)) {
    std::string upper = ref::fold(line);
    REF_CHECK(line_matches(&search, upper.c_str()) ==
              (ref::c_text(upper).find(needle) != std::string::npos));

    Record record = split_bar_line(ref::c_text(line).c_str(), 0);
    REF_CHECK(record != nullptr);
    std::string value =
        ref::fold(ref::split_bar_line(ref::c_text(line), columns, false, false)[filter_column]);
    bool matches = expected.complete_match ? value == expected.text
                                           : value.find(expected.text) != std::string::npos;
    REF_CHECK(product_column_matches(&search, record, filter_column) == matches);
    free_record(record);
  }
  return 0;
}
