#include "config/record.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cmdline/cmdline.h"

namespace {

std::vector<std::string> values(Record record) {
  std::vector<std::string> out;
  for (int i = 0; i < g_column_count; ++i) out.push_back(record[i]);
  return out;
}

// Splits the product line, which fixes the column count, then a data line.
std::vector<std::string> split_after(const char* product_line, const char* line, bool files) {
  g_settings.file_column_mode = files;
  g_column_count = 0;
  Record titles = split_bar_line(product_line, 1);
  Record record = split_bar_line(line, 0);
  std::vector<std::string> out = values(record);
  free_record(record);
  free_record(titles);
  g_settings.file_column_mode = 0;
  return out;
}

TEST(SplitBarLine, ProductLineFixesColumnCount) {
  g_column_count = 0;
  Record titles = split_bar_line("|Alpha|Beta|Gamma|\n", 1);
  EXPECT_EQ(3, g_column_count);
  EXPECT_EQ((std::vector<std::string>{"Alpha", "Beta", "Gamma"}), values(titles));
  free_record(titles);

  g_settings.file_column_mode = 1;
  g_column_count = 0;
  titles = split_bar_line("|Alpha|Beta|Gamma|\n", 1);
  EXPECT_EQ(4, g_column_count);
  EXPECT_EQ((std::vector<std::string>{"File", "Alpha", "Beta", "Gamma"}), values(titles));
  Record data = split_bar_line("|x.com|A|B|C|", 0);
  EXPECT_EQ((std::vector<std::string>{"x.com", "A", "B", "C"}), values(data));
  free_record(data);
  free_record(titles);
  g_settings.file_column_mode = 0;
}

TEST(SplitBarLine, NoProductColumnGivesNoRecord) {
  for (const char* line : {"", "|", "Alpha"}) {
    g_column_count = 0;
    EXPECT_EQ(nullptr, split_bar_line(line, 1)) << line;
    EXPECT_LT(g_column_count, 1) << line;
  }
  g_settings.file_column_mode = 1;
  g_column_count = 0;
  EXPECT_EQ(nullptr, split_bar_line("Alpha", 1));
  g_settings.file_column_mode = 0;
}

struct LineCase {
  const char* line;
  std::vector<std::string> values;
};

// The case as test names and failures show it: its line, escaped.
void PrintTo(const LineCase& c, std::ostream* out) {
  *out << ::testing::PrintToString(std::string(c.line));
}

class DataLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(DataLineTest, ThreeColumns) {
  EXPECT_EQ(GetParam().values, split_after("|P|Q|R|", GetParam().line, false));
}

INSTANTIATE_TEST_SUITE_P(Table, DataLineTest,
                         ::testing::Values(LineCase{"|A|", {"A", "", ""}},
                                           LineCase{"|A|B|C", {"A", "B", "C"}},
                                           LineCase{"|A||C|", {"A", "", "C"}},
                                           LineCase{"XA|B|C|", {"A", "B", "C"}},
                                           LineCase{"", {"", "", ""}}, LineCase{"|", {"", "", ""}},
                                           LineCase{"|A|B|\rC|D|", {"A", "B", ""}},
                                           LineCase{"|A|B|\nC|", {"A", "B", ""}},
                                           LineCase{"|A|B|C|D|E|", {"A", "B", "C"}},
                                           LineCase{"|A|B|C|trailing", {"A", "B", "C"}}),
                         [](const ::testing::TestParamInfo<LineCase>& info) {
                           // The case's number, then its text with every other character as "_".
                           std::string name = std::to_string(info.index) + "_";
                           for (unsigned char c : std::string(info.param.line))
                             name += std::isalnum(c) ? static_cast<char>(c) : '_';
                           return name;
                         });

TEST(SplitBarLine, BlanksBelongToTheValue) {
  EXPECT_EQ((std::vector<std::string>{" A "}), split_after("|P|", "| A |", false));
}

TEST(SplitBarLine, OverlongValueIsCutAndNeighboursKept) {
  std::string long_value(300, 'x');
  std::string line = "|" + long_value + "|B|";
  std::vector<std::string> got = split_after("|P|Q|", line.c_str(), false);
  EXPECT_EQ(std::string(kColumnValueMax, 'x'), got[0]);
  EXPECT_EQ("B", got[1]);
}

// The split of a data line as the format defines it, byte by byte: the first
// byte is skipped whatever it is.
std::vector<std::string> reference_split(const std::string& line, int columns) {
  std::vector<std::string> values(columns);
  std::string text = line.substr(0, line.find_first_of(std::string("\0\r\n", 3), 1));
  int column = 0;
  for (size_t i = 1; i < text.size() && column < columns; ++i) {
    if (text[i] == '|') {
      ++column;
    } else if (values[column].size() < kColumnValueMax) {
      values[column] += text[i];
    }
  }
  return values;
}

std::string generated_line(std::mt19937* random) {
  auto below = [&](int n) { return static_cast<int>((*random)() % n); };
  if (below(40) == 0) return std::string(below(300), '|');  // a block of bars only
  std::string line = below(8) ? "|" : "";
  for (int columns = below(25); columns > 0; --columns) {
    int length = below(6) == 0 ? 250 + below(20) : below(6) == 0 ? 300 + below(300) : below(30);
    for (int i = 0; i < length; ++i) {
      int kind = below(300);
      line += kind == 0   ? '\0'
              : kind == 1 ? '\r'
              : kind == 2 ? '\n'
              : kind < 10 ? static_cast<char>(128 + below(128))
                          : "abXY .-1"[below(8)];
    }
    if (below(10)) line += '|';
  }
  return line;
}

// Data lines of every shape, split one by one and two at a time, against the
// byte-by-byte split: values cut at kColumnValueMax, lines ended by NUL, CR or
// LF, fewer and more bars than columns, lines longer than a data line.
TEST(SplitBarLine, DataLinesSplitAsTheFormatSays) {
  std::mt19937 random(2612);
  for (int columns : {1, 3, 18}) {
    g_column_count = static_cast<int16_t>(columns);
    Record held = nullptr;
    std::vector<std::string> held_values;
    for (int round = 0; round < 2000; ++round) {
      std::string line = generated_line(&random);
      SCOPED_TRACE("columns " + std::to_string(columns) + ", round " + std::to_string(round));
      Record record = split_bar_line(line.c_str(), 0);
      ASSERT_NE(nullptr, record);
      EXPECT_EQ(reference_split(line.c_str(), columns), values(record));
      // Each value can be read kColumnValueMax + 1 bytes far; the sanitizer
      // build sees any read beyond the record.
      for (int i = 0; i < columns; ++i) {
        char buffer[kColumnValueMax + 1];
        memcpy(buffer, record[i], sizeof buffer);
        EXPECT_NE(nullptr, memchr(buffer, '\0', sizeof buffer));
      }
      // Now and then a record stays while the next is split, and is
      // released before or after it.
      if (held) {
        EXPECT_EQ(held_values, values(held));
      }
      if (held && round % 2) {
        free_record(held);
        free_record(record);
        held = nullptr;
      } else if (held) {
        free_record(record);
        free_record(held);
        held = nullptr;
      } else if (round % 7 == 0) {
        held = record;
        held_values = values(record);
      } else {
        free_record(record);
      }
    }
    free_record(held);
  }
  g_column_count = 0;
}

TEST(FreeRecord, NullIsHarmless) {
  free_record(nullptr);
}

}  // namespace
