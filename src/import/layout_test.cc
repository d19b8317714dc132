#include "import/layout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "config/format.h"
#include "import/spill.h"
#include "search/dataline.h"

namespace {

TEST(Lines, TheLongestLabelsAreLeftOutUntilTheLineFits) {
  std::string a(200, 'a'), b(200, 'b'), c(150, 'c'), d(10, 'd');
  std::vector<Cell> cells = {{a.data(), 200}, {b.data(), 200}, {c.data(), 150}, {d.data(), 10}};
  // |file(64)|a|b|c|d| = 1 + 65 + 564 = 630 characters.
  EXPECT_EQ(line_length(cells, 64, true), 630u);
  EXPECT_EQ(fit_line(&cells, 64), 1u);
  EXPECT_EQ(cells[0].length, 200u);  // of two equal ones the rightmost goes
  EXPECT_EQ(cells[1].length, 0u);
  EXPECT_EQ(cells[2].length, 150u);
  EXPECT_LE(line_length(cells, 64, true), kMaxDataLine);

  std::vector<Cell> fits = {{a.data(), 200}, {c.data(), 150}};
  EXPECT_EQ(fit_line(&fits, 64), 0u);
}

TEST(Lines, LineTextHasBarsAndCrLf) {
  std::vector<Cell> cells = {{"A", 1}, {"", 0}, {"Ccc", 3}};
  std::string out(line_length(cells, 5, true) + 2, '?');
  EXPECT_EQ(format_line(&out[0], "f.exe", cells), out.size());
  EXPECT_EQ(out, "|f.exe|A||Ccc|\r\n");
  std::string config;
  EXPECT_TRUE(config_text("v 1", {"A", "Bb"}, &config));
  EXPECT_EQ(config, "Version: v 1\r\n|A|Bb|\r\n");
  EXPECT_EQ(line_length({{"A", 1}, {"", 0}, {"Ccc", 3}}, 5, false), 8u);
  EXPECT_EQ(line_length({{"A", 1}, {"", 0}, {"Ccc", 3}}, 5, true), 14u);
}

// format_line is the fast form of the format's writer: on many generated
// lines both give the same bytes.
TEST(Lines, FormatLineWritesWhatTheFormatWriterWrites) {
  std::mt19937 random(7);
  const char alphabet[] = "abcXYZ019 ./:!-_\xc3\xa9";
  for (int round = 0; round < 2000; ++round) {
    std::vector<std::string> texts(1 + random() % 20);
    for (std::string& text : texts) {
      size_t length = random() % 4 == 0 ? 0 : random() % 40;
      for (size_t i = 0; i < length; ++i) text += alphabet[random() % (sizeof alphabet - 1)];
    }
    std::string file = texts.back();
    texts.pop_back();
    std::vector<Cell> cells;
    for (const std::string& text : texts)
      cells.push_back(Cell{text.data(), static_cast<uint32_t>(text.size())});
    std::string fast(line_length(cells, file.size(), true) + 2, '?');
    ASSERT_EQ(format_line(&fast[0], file, cells), fast.size());

    std::vector<std::string> values = texts;
    values.insert(values.begin(), file);
    std::string written;
    ASSERT_TRUE(write_bar_line(values, SIZE_MAX, &written));
    ASSERT_EQ(fast, written);
  }
}

TEST(Lines, FileColumnIsTheNameElseTheHash) {
  std::string hash(64, 'e');
  EXPECT_EQ(file_column("sample.exe", hash), "sample.exe");
  EXPECT_EQ(file_column("", hash), hash);
  EXPECT_EQ(file_column(std::string(129, 'n'), hash), hash);
  EXPECT_EQ(file_column(std::string(128, 'n'), hash), std::string(128, 'n'));
  EXPECT_EQ(file_column(std::string(130, 'n'), ""), std::string(128, 'n'));
  // Cut at a character boundary: the two bytes of an e-acute stay together.
  std::string accented = std::string(127, 'n') + "\xc3\xa9" + "tail";
  EXPECT_EQ(file_column(accented, ""), std::string(127, 'n'));
  EXPECT_EQ(file_column("", ""), "");
}

}  // namespace
