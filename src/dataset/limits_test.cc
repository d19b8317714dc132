#include "dataset/limits.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

TEST(CleanValue, ReplacesEachRunOfBadCharactersWithOneBlankAndTrims) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"Trojan.Win32.Agent", "Trojan.Win32.Agent"},
      {"W32/Foo|Bar", "W32/Foo Bar"},
      {"a||b", "a b"},
      {"line\r\nbreak", "line break"},
      {"nul\0inside"s, "nul inside"},
      {"tab\tand\x7f"
       "del",
       "tab and del"},
      {"c1\xc2\x85next", "c1 next"},       // U+0085, a C1 control
      {"e\xc2\xa0nbsp", "e\xc2\xa0nbsp"},  // U+00A0 is no control: kept
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"  padded  ", "padded"},
      {"|lead and trail|", "lead and trail"},
      {"a | b", "a   b"},  // blanks of the label itself stay
      {"\r\n", ""},
      {"", ""},
      {"lone \xc2", "lone \xc2"},  // a lead byte alone is no control character
  };
  for (const Case& c : cases) EXPECT_EQ(clean_value(c.in), c.out) << "input: " << c.in;
}

// The fast copy must agree with the plain loop, whatever the bytes and
// wherever they fall relative to the eight-byte words.
TEST(CleanValue, FastPathAgreesWithThePlainLoop) {
  std::mt19937 random(10);
  const char alphabet[] = {'a',    'Z',    '.',    ' ',    '|',    '\r',   '\n',   '\0',   '\t',
                           '\x7f', '\xc2', '\x85', '\x9f', '\xa0', '\xc3', '\xff', '\x1f', '!'};
  for (int round = 0; round < 20000; ++round) {
    size_t length = random() % 40;
    std::string text;
    // Mostly clean text, so that the fast path is taken often.
    bool clean = random() % 2;
    for (size_t i = 0; i < length; ++i)
      text += clean ? static_cast<char>('A' + random() % 26) : alphabet[random() % sizeof alphabet];
    std::string fast(length, '?'), plain(length, '?');
    fast.resize(clean_value(text.data(), length, &fast[0]));
    plain.resize(clean_value_plain(text.data(), length, &plain[0]));
    ASSERT_EQ(fast, plain) << "input of " << length << " bytes, round " << round;
  }
}

TEST(Limits, VersionTextAndProductLine) {
  EXPECT_EQ(version_text_flaw(std::string(102, 'v')), nullptr);
  EXPECT_NE(version_text_flaw(std::string(103, 'v')), nullptr);
  EXPECT_NE(version_text_flaw("tab\there"), nullptr);
  EXPECT_TRUE(product_line_fits(497, 2));
  EXPECT_FALSE(product_line_fits(498, 2));
  EXPECT_TRUE(product_line_fits(498, 1));
}

TEST(Titles, PaddedTitlesAndLookupFollowTheSearchProgram) {
  std::vector<std::string> padded = padded_titles({"Alpha", "Alphabet"});
  EXPECT_EQ(padded[0], "Alpha   ");
  EXPECT_EQ(padded[1], "Alphabet");
  EXPECT_EQ(lookup_product(padded, "alpha"), -2);
  EXPECT_EQ(lookup_product(padded, "alpha "), 0);
  EXPECT_EQ(lookup_product(padded, "BET"), 1);
  EXPECT_EQ(lookup_product(padded, "omega"), -1);
}

TEST(Titles, CheckFindsTheSpellingThatReachesATitle) {
  struct Case {
    std::vector<std::string> titles;
    size_t index;
    TitleReach reach;
    std::string spelling;
    std::string also;
  } cases[] = {
      {{"TrendMicro", "TrendMicro-HouseCall"},
       0,
       kReachByPadding,
       "TrendMicro ",
       "TrendMicro-HouseCall"},
      {{"TrendMicro", "TrendMicro-HouseCall"}, 1, kReachByName, "", ""},
      // The longest title has no padding, so nothing reaches one inside another.
      {{"K7AntiVirus", "K7GW"}, 1, kReachByName, "", ""},
      {{"Avast", "Avast Mobile", "Avast  Pro"}, 0, kReachByPadding, "Avast   ", "Avast Mobile"},
      {{"Foo", "foo"}, 0, kReachNever, "", "foo"},
      {{"Foo", "XFoo"}, 0, kReachByPadding, "Foo ", "XFoo"},
      {{"Foo", "Foo Bar"}, 0, kReachByPadding, "Foo  ", "Foo Bar"},
      {{"", "Beta"}, 0, kReachNever, "", ""},
      {{std::string(112, 'x'), "Beta"}, 0, kReachNever, "", ""},
  };
  for (const Case& c : cases) {
    TitleCheck check = check_title(c.titles, c.index);
    EXPECT_EQ(check.reach, c.reach) << c.titles[c.index];
    EXPECT_EQ(check.spelling, c.spelling) << c.titles[c.index];
    EXPECT_EQ(check.also_matches, c.also) << c.titles[c.index];
  }
}

TEST(Titles, DescriptionNamesTheClashAndTheWayOut) {
  std::vector<std::string> titles{"TrendMicro", "TrendMicro-HouseCall"};
  EXPECT_EQ(describe_title("TrendMicro", check_title(titles, 0)),
            "-p TrendMicro also matches TrendMicro-HouseCall; -p \"TrendMicro \" picks it");
  std::vector<std::string> twins{"Foo", "foo"};
  EXPECT_EQ(describe_title("Foo", check_title(twins, 0)),
            "-p Foo also matches foo, and no spelling of the name picks it alone");
}

TEST(DataLines, ColumnsAsTheReaderSplitsThem) {
  struct Case {
    std::string line;
    size_t columns;
  } cases[] = {
      {"|A|B|C|", 3}, {"|A|B|C", 3}, {"|A||C|", 3}, {"|", 0}, {"", 0}, {"|A", 1}, {"XA|B|", 2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(columns_of_line(c.line.data(), c.line.size()), c.columns) << c.line;
}

TEST(DataLines, FlawsOfOneLine) {
  auto flaws = [](const std::string& line, size_t expected) {
    std::string text;
    for (const LineFlaw& flaw : data_line_flaws(line.data(), line.size(), expected))
      text += std::to_string(flaw.kind) + ":" + std::to_string(flaw.column) + ":" +
              std::to_string(flaw.amount) + " ";
    return text;
  };
  EXPECT_EQ(flaws("|A|B|", 2), "");
  EXPECT_EQ(flaws("", 2), "");
  std::string x250(250, 'x');
  EXPECT_EQ(flaws("|" + x250 + "|" + x250 + "|", 2), "");  // 503 characters fit
  EXPECT_EQ(flaws("|" + x250 + "|" + x250 + "x|", 2), "0:0:504 ");
  EXPECT_EQ(flaws("|A|" + std::string(257, 'y') + "|", 2), "1:1:257 ");
  EXPECT_EQ(flaws("|A|" + std::string(256, 'y') + "|", 2), "");
  EXPECT_EQ(flaws("|A|B|", 3), "3:0:2 ");
  EXPECT_EQ(flaws("|A\tx|B\x01|", 2), "2:0:9 2:1:1 ");
  EXPECT_EQ(flaws("XA|B|", 2), "4:0:88 ");
}

}  // namespace
