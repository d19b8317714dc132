// The multi-pattern engine and the fast engine against the plain engine,
// which reads every line with the search program's reader and gives every
// fragment its line test and product-column test: on many generated data
// sets and fragment sets, all must report the same lines, with the same
// numbers, the same text and the same fragments.
#include "query/lookup.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/lookup_collect.h"

namespace {

using lookup_collect::Found;
using lookup_collect::without_lines;

std::vector<Found> run(const FragmentSet& set, const std::string& data, int product_column,
                       LookupEngine engine, uint64_t chunk, size_t per_database = 0,
                       bool lines_wanted = true) {
  lookup_collect::Settings settings;
  settings.product_column = product_column;
  settings.engine = engine;
  settings.chunk = chunk;
  settings.per_database = per_database;
  settings.lines_wanted = lines_wanted;
  LookupResult result;
  std::string error;
  std::vector<Found> found =
      lookup_collect::run(set, data.data(), data.size(), settings, &result, &error);
  EXPECT_EQ(kLookupDone, result) << error;
  return found;
}

// Bytes above 127 fold to nothing: only A to Z have another case.
const char* const kWords[] = {"Troj", "zbot", "Win32", "W32/", "Gen",  "Sality",
                              ".",    "-",    "a",     "AT",   "!",    "^",
                              "$",    " ",    "b.c",   "\xe4", "\xc4", "\xfc"};
const int kWordCount = sizeof kWords / sizeof kWords[0];

std::string random_name(std::mt19937* random) {
  std::string name;
  int words = std::uniform_int_distribution<int>(0, 4)(*random);
  for (int i = 0; i < words; ++i) {
    std::string word = kWords[std::uniform_int_distribution<int>(0, kWordCount - 1)(*random)];
    for (char& c : word)
      if (std::uniform_int_distribution<int>(0, 2)(*random) == 0 && c >= 'a' && c <= 'z') c -= 32;
    name += word;
  }
  return name;
}

std::string random_data(std::mt19937* random, int columns) {
  std::string data;
  int lines = std::uniform_int_distribution<int>(0, 60)(*random);
  for (int i = 0; i < lines; ++i) {
    int kind = std::uniform_int_distribution<int>(0, 19)(*random);
    std::string line = kind == 0 ? "" : "|";
    int count = kind == 1 ? columns + 2 : kind == 2 ? columns - 1 : columns;
    for (int c = 0; c < count; ++c) line += random_name(random) + "|";
    if (kind == 3) line += std::string(500, 'x') + "|zbot|";  // past the reader's limit
    if (kind == 4) line[line.size() / 2] = '\0';
    if (kind == 5 && !line.empty()) line.pop_back();  // last column not closed
    static const char* kEnds[] = {"\r\n", "\n", "\r", "\n\n"};
    data += line + kEnds[std::uniform_int_distribution<int>(0, 3)(*random)];
  }
  return data;
}

// Fragments as people write them: pieces of the data (crossing bars too), with
// anchors and other case, and words of the vocabulary.
std::string random_fragment(std::mt19937* random, const std::string& data) {
  std::string fragment;
  if (!data.empty() && std::uniform_int_distribution<int>(0, 1)(*random)) {
    size_t from = std::uniform_int_distribution<size_t>(0, data.size() - 1)(*random);
    size_t length = std::uniform_int_distribution<size_t>(1, 12)(*random);
    fragment = data.substr(from, length);
    std::string cleaned;
    for (char c : fragment)
      if (c != '\r' && c != '\n' && c != '\0') cleaned.push_back(c);
    fragment = cleaned;
  } else {
    fragment = random_name(random);
  }
  for (char& c : fragment)
    if (std::uniform_int_distribution<int>(0, 3)(*random) == 0 && c >= 'A' && c <= 'Z') c += 32;
  switch (std::uniform_int_distribution<int>(0, 5)(*random)) {
    case 0:
      return "^" + fragment;
    case 1:
      return fragment + "$";
    case 2:
      return "!" + fragment + "$";
    default:
      return fragment;
  }
}

TEST(QueryLookup, EnginesAgreeWithThePlainReader) {
  std::mt19937 random(1919);
  int compared_lines = 0;
  for (int round = 0; round < 1500; ++round) {
    int columns = std::uniform_int_distribution<int>(1, 5)(random);
    g_column_count = static_cast<int16_t>(columns);
    std::string data = random_data(&random, columns);
    FragmentSet set;
    bool complete = std::uniform_int_distribution<int>(0, 4)(random) == 0;
    int fragments = std::uniform_int_distribution<int>(1, 12)(random);
    for (int i = 0; i < fragments; ++i) {
      std::string fragment = random_fragment(&random, data);
      if (fragment.empty()) fragment = "x";  // an empty one takes the plain engine
      ASSERT_EQ(kFragmentAdded, add_fragment(&set, fragment.data(), fragment.size(), complete));
    }
    int product_column = std::uniform_int_distribution<int>(-1, columns - 1)(random);
    uint64_t chunk = std::uniform_int_distribution<uint64_t>(1, 400)(random);

    std::vector<Found> reference = run(set, data, product_column, kEnginePlain, 0);
    compared_lines += static_cast<int>(reference.size());
    ASSERT_EQ(reference, run(set, data, product_column, kEngineMulti, chunk)) << "round " << round;
    ASSERT_EQ(reference, run(set, data, product_column, kEngineMulti, 0)) << "round " << round;
    size_t per_database = std::uniform_int_distribution<size_t>(1, 4)(random);
    ASSERT_EQ(reference, run(set, data, product_column, kEngineMulti, chunk, per_database))
        << "round " << round;
    ASSERT_EQ(without_lines(reference),
              run(set, data, product_column, kEngineMulti, chunk, 0, false))
        << "round " << round;
    if (fragments == 1) {
      ASSERT_EQ(reference, run(set, data, product_column, kEngineFast, 0)) << "round " << round;
    }
  }
  // The generated sets match often enough to mean something.
  EXPECT_GT(compared_lines, 5000);
}

// The matcher library has been seen to miss, with a small pattern set, a
// match that ends in the last bytes of what it scans; here the data ends
// a few bytes after the match, at every length up to a few vectors.
TEST(QueryLookup, FindsAMatchAtTheEndOfTheData) {
  g_column_count = 1;
  FragmentSet set;
  add_fragment(&set, "sality ", 7, false);
  add_fragment(&set, "win32", 5, false);
  for (size_t before = 0; before < 160; ++before) {
    for (size_t after : {0, 3, 8, 20}) {
      std::string data = "|" + std::string(before, 'a') + "WIN32" + std::string(after, 'a') + "|\n";
      std::vector<Found> found = run(set, data, -1, kEngineMulti, 0);
      ASSERT_EQ(1u, found.size()) << before << " " << after;
      EXPECT_EQ(std::vector<uint32_t>({1}), found[0].fragments);
    }
  }
}

TEST(QueryLookup, AnEmptyFragmentMatchesEveryLine) {
  g_column_count = 2;
  std::string data = "|a|b|\r\n|c|d|\r\n";
  FragmentSet set;
  add_fragment(&set, "", 0, false);
  add_fragment(&set, "c", 1, false);
  std::vector<Found> found = run(set, data, -1, kEngineAuto, 0);
  ASSERT_EQ(2u, found.size());
  EXPECT_EQ(std::vector<uint32_t>({0}), found[0].fragments);
  EXPECT_EQ(std::vector<uint32_t>({0, 1}), found[1].fragments);
}

TEST(QueryLookup, FragmentsAsTheSearchProgramBuildsThem) {
  struct Case {
    const char* given;
    bool complete_option;
    const char* text;
    const char* pattern;
    bool complete;
  } cases[] = {
      {"zbot", false, "ZBOT", "ZBOT", false},
      {"^zbot", false, "ZBOT", "|ZBOT", false},
      {"!zbot", false, "ZBOT", "|ZBOT", false},
      {"zbot$", false, "ZBOT", "ZBOT|", false},
      {"^zbot$", false, "ZBOT", "|ZBOT|", true},
      {"zbot", true, "ZBOT", "|ZBOT|", true},
      {"^zbot$", true, "^ZBOT$", "|^ZBOT$|", true},
      {"^", false, "", "|", false},
      {"^$", false, "", "||", true},
      {"a|b", false, "A|B", "A|B", false},
  };
  FragmentSet set;
  for (const Case& c : cases)
    ASSERT_EQ(kFragmentAdded, add_fragment(&set, c.given, strlen(c.given), c.complete_option));
  for (size_t i = 0; i < set.list.size(); ++i) {
    SearchSpec search;
    fragment_search(set, i, &search);
    EXPECT_STREQ(cases[i].given, fragment_given(set, i));
    EXPECT_STREQ(cases[i].text, search.text) << cases[i].given;
    EXPECT_STREQ(cases[i].pattern, search.pattern) << cases[i].given;
    EXPECT_EQ(cases[i].complete, set.list[i].complete) << cases[i].given;
  }
  std::string longest(kSearchTextMax, 'a');
  EXPECT_EQ(kFragmentAdded, add_fragment(&set, longest.data(), longest.size(), false));
  EXPECT_EQ(kFragmentTooLong, add_fragment(&set, longest.data(), longest.size(), true));
  longest.push_back('a');
  EXPECT_EQ(kFragmentTooLong, add_fragment(&set, longest.data(), longest.size(), false));
  EXPECT_EQ(kFragmentHasNul, add_fragment(&set, "a\0b", 3, false));
}

}  // namespace
