#include "search/match.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "cmdline/cmdline.h"

namespace {

struct MatchCase {
  std::vector<std::string> words;
  bool complete;  // -c given
  const char* text;
  const char* pattern;
  bool line;    // line test on the example line
  bool column;  // product-column test on its second column
};

// The case as test names and failures show it: its words and the text.
void PrintTo(const MatchCase& c, std::ostream* out) {
  *out << ::testing::PrintToString(c.words) << (c.complete ? " -c " : " ")
       << ::testing::PrintToString(std::string(c.text));
}

// The example data line |Foo.1234|Foo-1234.B|Big Foo|, split.
const char kUpperLine[] = "|FOO.1234|FOO-1234.B|BIG FOO|";
char kFirst[kColumnValueMax + 1] = "Foo.1234";
char kSecond[kColumnValueMax + 1] = "Foo-1234.B";
char kThird[kColumnValueMax + 1] = "Big Foo";
char* kRecord[] = {kFirst, kSecond, kThird};

int build(SearchSpec* search, std::vector<std::string> words, bool complete) {
  memset(&g_settings, 0, sizeof g_settings);
  g_settings.complete_match = complete;
  std::vector<char*> argv = {const_cast<char*>("nomyx")};
  for (auto& word : words) argv.push_back(&word[0]);
  int result = build_search_text(search, static_cast<int>(argv.size()), argv.data(), 1);
  return result ? result : build_search_pattern(search);
}

class MatchTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(MatchTest, ExampleLine) {
  const MatchCase& c = GetParam();
  SearchSpec search;
  ASSERT_EQ(0, build(&search, c.words, c.complete));
  EXPECT_STREQ(c.text, search.text);
  EXPECT_STREQ(c.pattern, search.pattern);
  EXPECT_EQ(c.line, line_matches(&search, kUpperLine));
  EXPECT_EQ(c.column, product_column_matches(&search, kRecord, 1));
}

INSTANTIATE_TEST_SUITE_P(
    Table, MatchTest,
    ::testing::Values(MatchCase{{"foo"}, false, "FOO", "FOO", true, true},
                      MatchCase{{"^foo"}, false, "FOO", "|FOO", true, true},
                      MatchCase{{"^big"}, false, "BIG", "|BIG", true, false},
                      MatchCase{{"!big"}, false, "BIG", "|BIG", true, false},
                      MatchCase{{"1234$"}, false, "1234", "1234|", true, true},
                      MatchCase{{"^foo$"}, false, "FOO", "|FOO|", false, false},
                      MatchCase{{"^foo-1234.b$"}, false, "FOO-1234.B", "|FOO-1234.B|", true, true},
                      MatchCase{{"foo.1234"}, true, "FOO.1234", "|FOO.1234|", true, false},
                      MatchCase{{"^foo.1234"}, true, "^FOO.1234", "|^FOO.1234|", false, false},
                      MatchCase{{"big", "foo"}, false, "BIG FOO", "BIG FOO", true, false},
                      MatchCase{{"foo", "^bar"}, false, "FOO ^BAR", "FOO ^BAR", false, false},
                      MatchCase{{"^"}, false, "", "|", true, true},
                      MatchCase{{"$"}, false, "", "|", true, true},
                      MatchCase{{"^$"}, false, "", "||", false, false},
                      MatchCase{{""}, false, "", "", true, true},
                      MatchCase{{"^^abc"}, false, "^ABC", "|^ABC", false, false},
                      MatchCase{{"abc$$"}, false, "ABC$", "ABC$|", false, false},
                      MatchCase{{"^abc$"}, true, "^ABC$", "|^ABC$|", false, false},
                      MatchCase{{"^1234|foo"}, false, "1234|FOO", "|1234|FOO", false, false},
                      MatchCase{
                          {"^foo.1234|foo"}, false, "FOO.1234|FOO", "|FOO.1234|FOO", true, false}),
    [](const ::testing::TestParamInfo<MatchCase>& info) {
      // The case's number, then its text with every other character as "_".
      std::string name = std::to_string(info.index) + "_";
      for (unsigned char c : info.param.words.empty() ? std::string() : info.param.words[0])
        name += std::isalnum(c) ? static_cast<char>(c) : '_';
      return name;
    });

TEST(Match, BothAnchorsTurnCompleteMatchOn) {
  SearchSpec search;
  ASSERT_EQ(0, build(&search, {"^foo$"}, false));
  EXPECT_EQ(1, g_settings.complete_match);
  EXPECT_EQ(0, search.start_anchor);
  EXPECT_EQ(0, search.end_anchor);
}

TEST(Match, EmptyFilterColumnUnderCompleteMatch) {
  SearchSpec search;
  ASSERT_EQ(0, build(&search, {"^$"}, false));
  char empty[kColumnValueMax + 1] = "";
  char* record[] = {kFirst, empty};
  EXPECT_TRUE(line_matches(&search, "|A||B|"));
  EXPECT_TRUE(product_column_matches(&search, record, 1));
  EXPECT_FALSE(product_column_matches(&search, record, 0));
}

TEST(Match, BytesAboveAsciiCompareOnlyWithThemselves) {
  SearchSpec search;
  ASSERT_EQ(0, build(&search, {"caf\xe9"}, false));
  EXPECT_STREQ("CAF\xe9", search.text);
  EXPECT_TRUE(line_matches(&search, "|CAF\xe9|"));
  EXPECT_FALSE(line_matches(&search, "|CAF\xc9|"));
}

TEST(Match, UnclosedLastColumnIsNotFoundByAnEndAnchor) {
  SearchSpec search;
  ASSERT_EQ(0, build(&search, {"bar$"}, false));
  EXPECT_FALSE(line_matches(&search, "|FOO|BAR"));
  EXPECT_TRUE(line_matches(&search, "|FOO|BAR|"));
}

TEST(Match, SearchTextLimits) {
  SearchSpec search;
  std::string longest(kSearchTextMax, 'a');
  EXPECT_EQ(0, build(&search, {longest}, false));
  EXPECT_EQ(0, build(&search, {"^" + longest.substr(2) + "$"}, false));
  EXPECT_STREQ(("|" + std::string(kSearchTextMax - 2, 'A') + "|").c_str(), search.pattern);
  EXPECT_EQ(1, build(&search, {longest + "a"}, false));
  EXPECT_EQ(1, build(&search, {longest.substr(100), longest.substr(100)}, false));
  EXPECT_EQ(0, build(&search, {longest.substr(2)}, true));
  EXPECT_EQ(1, build(&search, {longest.substr(1)}, true));
}

}  // namespace
