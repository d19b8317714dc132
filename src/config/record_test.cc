#include "config/record.h"

#include <gtest/gtest.h>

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
                                           LineCase{"|A|B|C|trailing", {"A", "B", "C"}}));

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

TEST(FreeRecord, NullIsHarmless) {
  free_record(nullptr);
}

}  // namespace
