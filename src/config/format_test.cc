#include "config/format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "search/dataline.h"

namespace {

using namespace std::string_literals;

std::vector<std::string> values(Record record, int columns) {
  std::vector<std::string> out;
  for (int i = 0; i < columns; ++i) out.push_back(record[i]);
  return out;
}

std::vector<std::string> split(const std::string& line, int columns, bool title, bool files) {
  Record record = split_record(line.c_str(), columns, title, files);
  std::vector<std::string> out = values(record, columns);
  free_record(record);
  return out;
}

TEST(ConfigLines, KeptTextAndRawLength) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
    std::vector<uint64_t> raw;
  } cases[] = {
      {"", {}, {}},
      {"a\nb", {"a", "b"}, {2, 1}},
      {"a\r\nb\r\n", {"a", "b"}, {3, 3}},
      {"a\rb\n", {"a\rb"}, {4}},  // a CR inside a line stays
      {"a\r", {"a"}, {2}},        // and one at the end of the file goes
      {"\n\n", {"", ""}, {1, 1}},
      {"A\0B\nC"s, {"A", "C"}, {4, 1}},  // a NUL ends the text, not the line
      {std::string(600, 'x') + "\nnext", {std::string(499, 'x'), "next"}, {601, 4}},
      {std::string(498, 'x') + "\r\n", {std::string(498, 'x')}, {500}},
      // The 499th character is a CR: dropped as if it ended the line.
      {std::string(498, 'x') + "\ry\n", {std::string(498, 'x')}, {501}},
  };
  for (const Case& c : cases) {
    const char* p = c.bytes.data();
    const char* end = p + c.bytes.size();
    ConfigLine line;
    std::vector<std::string> lines;
    std::vector<uint64_t> raw;
    while (read_config_line(&p, end, &line)) {
      lines.push_back(line.text);
      raw.push_back(line.raw_length);
    }
    EXPECT_EQ(lines, c.lines) << c.bytes;
    EXPECT_EQ(raw, c.raw) << c.bytes;
  }
}

TEST(ConfigLines, VersionLine) {
  char text[kVersionTextMax + 1];
  EXPECT_TRUE(parse_version_line("Version: 1.0 test", text));
  EXPECT_STREQ(text, "1.0 test");
  EXPECT_FALSE(parse_version_line("version: 1.0", text));
  EXPECT_FALSE(parse_version_line("Version:1.0", text));
  std::string long_line = "Version: " + std::string(150, 'v');
  EXPECT_TRUE(parse_version_line(long_line.c_str(), text));
  EXPECT_EQ(std::string(text), std::string(kVersionTextMax, 'v'));
}

TEST(Records, ProductLineShape) {
  struct Case {
    std::string line;
    bool files;
    int columns;
  } cases[] = {
      {"|A|B|C|", false, 3}, {"|A|B|C|", true, 4}, {"|A|B\0|C|"s, false, 1}, {"|", false, 0},
      {"|", true, 1},        {"Alpha", false, -1}, {"|A|B\r|C|", false, 3},  // bars past a CR
                                                                             // count, though the
                                                                             // split stops there
  };
  for (const Case& c : cases)
    EXPECT_EQ(columns_of_product_line(c.line.c_str(), c.files), c.columns) << c.line;
  EXPECT_EQ(split("|A|B\r|C|", 3, true, false), (std::vector<std::string>{"A", "B", ""}));
  EXPECT_EQ(split("|A|B|", 3, true, true), (std::vector<std::string>{"File", "A", "B"}));
  EXPECT_EQ(nullptr, split_record("|A|", 0, false, false));
}

TEST(Records, DataLineSplitForAGivenShape) {
  struct Case {
    std::string line;
    int columns;
    std::vector<std::string> out;
  } cases[] = {
      {"|a|b|c|", 3, {"a", "b", "c"}},
      {"|a|b|", 3, {"a", "b", ""}},
      {"|a|b|c|d|", 3, {"a", "b", "c"}},
      {"|a|b|c", 3, {"a", "b", "c"}},
      {"Xa|b|", 2, {"a", "b"}},
      {"|a\rb|c|", 2, {"a", ""}},
      {"", 2, {"", ""}},
      {"|" + std::string(300, 'v') + "|w|", 2, {std::string(256, 'v'), "w"}},
  };
  for (const Case& c : cases) EXPECT_EQ(split(c.line, c.columns, false, false), c.out) << c.line;
}

// The vector form of the block masks must agree with the plain one.
TEST(Records, BlockMasksAgreeWithThePlainLoop) {
  std::mt19937 random(7);
  const char alphabet[] = {'|', '\r', '\n', 'a', '\0', '\xfc', ' '};
  char block[kBarLineBlock];
  for (int round = 0; round < 5000; ++round) {
    for (char& c : block) c = alphabet[random() % sizeof alphabet];
    uint64_t bars, ends, plain_bars, plain_ends;
    bar_line_masks(block, &bars, &ends);
    bar_line_masks_plain(block, &plain_bars, &plain_ends);
    ASSERT_EQ(bars, plain_bars);
    ASSERT_EQ(ends, plain_ends);
  }
}

TEST(ProductLookup, ArgumentRules) {
  EXPECT_EQ(check_product_argument("Avast"), kProductArgumentOk);
  EXPECT_EQ(check_product_argument(""), kProductArgumentOk);
  EXPECT_EQ(check_product_argument("-x"), kProductArgumentIsOption);
  EXPECT_EQ(check_product_argument("/Foo"), kProductArgumentIsOption);
  EXPECT_EQ(check_product_argument(std::string(111, 'a').c_str()), kProductArgumentOk);
  EXPECT_EQ(check_product_argument(std::string(112, 'a').c_str()), kProductArgumentTooLong);
}

TEST(ProductLookup, PaddedTitlesAndLookup) {
  std::vector<std::string> padded = padded_titles({"Alpha", "Alphabet", "/Foo"});
  EXPECT_EQ(padded[0], "Alpha   ");
  EXPECT_EQ(padded[1], "Alphabet");
  EXPECT_EQ(lookup_product(padded, "alpha"), kProductAmbiguous);
  EXPECT_EQ(lookup_product(padded, "alpha "), 0);
  EXPECT_EQ(lookup_product(padded, "BET"), 1);
  EXPECT_EQ(lookup_product(padded, "omega"), kProductUnknown);
  EXPECT_EQ(lookup_product(padded, "/Foo"), kProductUnknown);  // refused before the lookup
  EXPECT_EQ(lookup_product(padded, "foo"), 2);
  // The record form starts at a given column: the File column is never hit.
  const char* titles[] = {"File    ", "Alpha   ", "Alphabet"};
  EXPECT_EQ(lookup_product(titles, 1, 3, "file"), kProductUnknown);
  EXPECT_EQ(lookup_product(titles, 0, 3, "file"), 0);
}

TEST(ProductLookup, CheckFindsTheSpellingThatReachesATitle) {
  struct Case {
    std::vector<std::string> titles;
    size_t index;
    TitleReach reach;
    std::string spelling;
    std::string also;
  } cases[] = {
      {{"TrendMicro", "TrendMicro-HouseCall"},
       0,
       kReachBySpelling,
       "TrendMicro ",
       "TrendMicro-HouseCall"},
      {{"TrendMicro", "TrendMicro-HouseCall"}, 1, kReachByName, "", ""},
      // The longest title has no padding, so nothing reaches one inside another.
      {{"K7AntiVirus", "K7GW"}, 1, kReachByName, "", ""},
      {{"Avast", "Avast Mobile", "Avast  Pro"}, 0, kReachBySpelling, "Avast   ", "Avast Mobile"},
      {{"Foo", "foo"}, 0, kReachNever, "", "foo"},
      {{"Foo", "XFoo"}, 0, kReachBySpelling, "Foo ", "XFoo"},
      {{"Foo", "Foo Bar"}, 0, kReachBySpelling, "Foo  ", "Foo Bar"},
      {{"", "Beta"}, 0, kReachNever, "", ""},
      {{std::string(112, 'x'), "Beta"}, 0, kReachNever, "", ""},
      // A leading - or / is refused; the rest of the name may still reach it.
      {{"/Foo", "Beta"}, 0, kReachBySpelling, "Foo", ""},
      {{"-Foo", "Foo"}, 0, kReachNever, "", ""},
      {{"--", "Beta"}, 0, kReachNever, "", ""},
  };
  for (const Case& c : cases) {
    TitleCheck check = check_title(c.titles, c.index);
    EXPECT_EQ(check.reach, c.reach) << c.titles[c.index];
    EXPECT_EQ(check.spelling, c.spelling) << c.titles[c.index];
    EXPECT_EQ(check.also_matches, c.also) << c.titles[c.index];
  }
}

TEST(ProductLookup, DescriptionNamesTheClashAndTheWayOut) {
  std::vector<std::string> titles{"TrendMicro", "TrendMicro-HouseCall"};
  EXPECT_EQ(describe_title("TrendMicro", check_title(titles, 0)),
            "-p TrendMicro also matches TrendMicro-HouseCall; -p \"TrendMicro \" picks it");
  std::vector<std::string> twins{"Foo", "foo"};
  EXPECT_EQ(describe_title("Foo", check_title(twins, 0)),
            "-p Foo also matches foo, and no spelling of the name picks it alone");
  std::vector<std::string> slash{"/Foo", "-Foo"};
  EXPECT_EQ(describe_title("/Foo", check_title(slash, 0)),
            "-p refuses an argument that begins with - or /, so the title cannot be given whole");
}

TEST(Values, ControlCharacters) {
  struct Case {
    std::string text;
    size_t at;
    size_t width;
    uint32_t code;
  } cases[] = {
      {"a\tb", 1, 1, 9},
      {"\x7f", 0, 1, 0x7f},
      {"a", 0, 0, 0},
      {"\xc2\x9b", 0, 2, 0x9b},        // U+009B, CSI
      {"\xc2\x9b", 1, 0, 0},           // its second byte alone is part of it
      {"\xc2\xa0", 0, 0, 0},           // U+00A0 is no control
      {"\xe2\x80\xae", 0, 3, 0x202e},  // right-to-left override
      {"\xe2\x81\xa6", 0, 3, 0x2066},  // left-to-right isolate
      {"\xe2\x80\xa9", 0, 0, 0},       // U+2029 is not one of them
      {"\xe2\x82\xac", 1, 0, 0},       // inside a euro sign
      {"a\x9b", 1, 1, 0x9b},           // a raw C1 byte
      {"\xc3\xa9\x85", 2, 1, 0x85},    // after a whole character
      {"\xf0\x9f\x98\x80", 1, 0, 0},   // inside a four-byte character
  };
  for (const Case& c : cases) {
    uint32_t code = 0;
    EXPECT_EQ(control_at(c.text.data(), c.text.size(), c.at, &code), c.width) << c.text;
    if (c.width) {
      EXPECT_EQ(code, c.code) << c.text;
    }
  }
}

TEST(Values, CleanReplacesEachRunOfBadCharactersWithOneBlankAndTrims) {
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
      {"c1\xc2\x85next", "c1 next"},  // U+0085, a C1 control
      {"rlo\xe2\x80\xae"
       "evil",
       "rlo evil"},                        // U+202E, bidirectional
      {"e\xc2\xa0nbsp", "e\xc2\xa0nbsp"},  // U+00A0 is no control: kept
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"raw\x9b", "raw\x9b"},  // a raw byte of another encoding stays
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
TEST(Values, FastCleanAgreesWithThePlainLoop) {
  std::mt19937 random(10);
  const char alphabet[] = {'a',    'Z',    '.',    ' ',    '|',    '\r',   '\n',
                           '\0',   '\t',   '\x7f', '\xc2', '\x85', '\x9f', '\xa0',
                           '\xc3', '\xff', '\x1f', '!',    '\xe2', '\x80', '\xae'};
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

TEST(Values, VersionTextAndProductLineLimits) {
  EXPECT_EQ(version_text_flaw(std::string(102, 'v')), nullptr);
  EXPECT_NE(version_text_flaw(std::string(103, 'v')), nullptr);
  EXPECT_NE(version_text_flaw("tab\there"), nullptr);
  EXPECT_NE(version_text_flaw("bidi\xe2\x80\xae"), nullptr);
  EXPECT_TRUE(product_line_fits(497, 2));
  EXPECT_FALSE(product_line_fits(498, 2));
  EXPECT_TRUE(product_line_fits(498, 1));
}

TEST(Writing, RefusesWhatWouldNotReadBack) {
  std::string out;
  EXPECT_TRUE(write_bar_line({"a", "", "c"}, kMaxDataLine, &out));
  EXPECT_EQ(out, "|a||c|\r\n");
  for (const std::string& bad : {"a|b"s, "a\rb"s, "a\nb"s, "a\0b"s, std::string(257, 'x')}) {
    out.clear();
    EXPECT_FALSE(write_bar_line({"ok", bad}, kMaxDataLine, &out)) << bad;
    EXPECT_EQ(out, "");
  }
  std::string x250(250, 'x');
  EXPECT_TRUE(write_bar_line({x250, x250}, kMaxDataLine, &out));  // 503 characters
  out.clear();
  EXPECT_FALSE(write_bar_line({x250, x250 + "x"}, kMaxDataLine, &out));
  EXPECT_TRUE(write_configuration("v1", {"A", "B"}, &out));
  EXPECT_EQ(out, "Version: v1\r\n|A|B|\r\n");
  out.clear();
  EXPECT_FALSE(write_configuration(std::string(103, 'v'), {"A"}, &out));
  EXPECT_FALSE(write_configuration("v", {}, &out));
  EXPECT_FALSE(write_configuration("v", {std::string(250, 'a'), std::string(250, 'b')}, &out));
  EXPECT_EQ(out, "");
}

// What the writers write, the readers read back whole: random data sets of
// values within the limits, written and read with the same code as the
// search program's.
TEST(Writing, RoundTrip) {
  std::mt19937 random(3);
  const char alphabet[] = "abcXYZ09 ./:-_!\t\x7f\xc3\xa9";
  for (int round = 0; round < 300; ++round) {
    auto value = [&](size_t most) {
      std::string text;
      size_t length = random() % 4 == 0 ? most : random() % (most + 1);
      for (size_t i = 0; i < length; ++i) text += alphabet[random() % (sizeof alphabet - 1)];
      return text;
    };
    int columns = 1 + static_cast<int>(random() % 12);
    std::vector<std::string> titles;
    for (int i = 0; i < columns; ++i) titles.push_back(value(480 / columns / 2 + 1));
    std::string version = value(kVersionTextMax);
    std::string config;
    ASSERT_TRUE(write_configuration(version, titles, &config));

    std::vector<std::vector<std::string>> rows;
    std::string data;
    for (int row = 0; row < 5; ++row) {
      std::vector<std::string> cells;
      for (int i = 0; i < columns; ++i)
        cells.push_back(value(std::min<size_t>(kMaxValue, (kDataLineMax - 1) / columns - 1)));
      ASSERT_TRUE(write_bar_line(cells, kMaxDataLine, &data));
      rows.push_back(cells);
    }

    const char* p = config.data();
    ConfigLine line;
    char version_read[kVersionTextMax + 1];
    ASSERT_TRUE(read_config_line(&p, config.data() + config.size(), &line));
    ASSERT_TRUE(parse_version_line(line.text, version_read));
    EXPECT_EQ(version_read, version);
    ASSERT_TRUE(read_config_line(&p, config.data() + config.size(), &line));
    ASSERT_EQ(columns_of_product_line(line.text, false), columns);
    EXPECT_EQ(split(line.text, columns, true, false), titles);

    const char* cursor = data.data();
    const char* end = data.data() + data.size();
    for (const std::vector<std::string>& cells : rows) {
      ASSERT_LT(cursor, end);
      DataLine read = take_data_line(cursor, end);
      ASSERT_LE(read.length, kMaxDataLine);
      EXPECT_EQ(split(std::string(read.text, read.length), columns, false, false), cells);
      cursor = read.next;
    }
    EXPECT_EQ(cursor, end);
  }
}

TEST(DataLines, LineEnds) {
  // Each line end takes one LF after it along: LF LF is one line end.
  std::string bytes = "|a1|\n\n|a2|\n\n\n|a3|\r\n|a4|\r\r|a5|";
  std::vector<std::string> lines;
  for (const char *p = bytes.data(), *end = p + bytes.size(); p < end;) {
    DataLine line = take_data_line(p, end);
    lines.emplace_back(line.text, line.length);
    p = line.next;
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"|a1|", "|a2|", "", "|a3|", "|a4|", "", "|a5|"}));
}

}  // namespace
