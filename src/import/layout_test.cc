#include "import/layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/format.h"
#include "search/dataline.h"

namespace {

std::vector<ProductStats> products(const std::vector<ProductStats>& list) {
  return list;
}

TEST(ProductChoice, CandidatesByCoverageInOrderOfLongestMeanLabel) {
  std::vector<ProductStats> stats = products({
      {"Short", 80, 80 * 10},
      {"Long", 90, 90 * 30},
      {"Rare", 29, 29 * 50},  // under 30 % of 100
      {"Edge", 30, 30 * 20},  // exactly 30 %
      {"Tie", 60, 60 * 30},   // same mean as Long, lower coverage: dropped before it
  });
  EXPECT_EQ(candidates_in_drop_order(stats, 100), (std::vector<int>{4, 1, 3, 0}));
}

// Lines of |file|a|b|c| with a file column of 64 characters: with every
// candidate the long labels make the line too long for most reports.
TEST(ProductChoice, DropsLongestLabelsUntilNearlyEveryLineFits) {
  std::vector<int> order = {0, 1, 2};  // drop order: 0 first
  FitTally tally;
  tally_start(&tally, order, 3);
  int engines[] = {0, 1, 2};
  for (int i = 0; i < 100; ++i) {
    uint32_t lengths[] = {250, i < 99 ? 150u : 250u, 20};
    tally_report(&tally, 64, engines, lengths, 3);
  }
  // All three: 2 + 64 + 3 + 420 = 489 fits for 99 of 100 reports.
  EXPECT_EQ(tally.lines[0], 100u);
  EXPECT_EQ(tally.fitting[0], 99u);
  EXPECT_EQ(tally_choice(tally), 0u);

  tally_start(&tally, order, 3);
  for (int i = 0; i < 100; ++i) {
    uint32_t lengths[] = {250, i < 90 ? 150u : 250u, 20};
    tally_report(&tally, 64, engines, lengths, 3);
  }
  EXPECT_EQ(tally.fitting[0], 90u);
  EXPECT_EQ(tally_choice(tally), 1u);  // without engine 0 every line fits
}

TEST(ProductChoice, LinesWithoutAnyKeptLabelAreNotCounted) {
  FitTally tally;
  tally_start(&tally, {0, 1}, 3);
  int only_first[] = {0};
  uint32_t length[] = {10};
  tally_report(&tally, 8, only_first, length, 1);
  int not_a_candidate[] = {2};
  tally_report(&tally, 8, not_a_candidate, length, 1);
  EXPECT_EQ(tally.lines, (std::vector<uint64_t>{1, 0, 0}));
}

TEST(ProductChoice, ProductLineFitsAndIsSortedIgnoringCase) {
  std::vector<ProductStats> stats;
  std::vector<int> chosen;
  for (int i = 0; i < 60; ++i) {
    stats.push_back({"Product" + std::to_string(100 + i), static_cast<uint64_t>(1000 - i), 0});
    chosen.push_back(i);
  }
  stats.push_back({"avast", 5000, 0});
  stats.push_back({"Zoner", 5000, 0});
  chosen.push_back(60);
  chosen.push_back(61);
  std::vector<int> dropped = fit_product_line(stats, &chosen);
  EXPECT_TRUE(product_line_fits(product_line(stats, chosen).size(), 2));
  EXPECT_FALSE(product_line_fits(product_line(stats, chosen).size() + 11, 2));
  ASSERT_FALSE(dropped.empty());
  EXPECT_EQ(dropped[0], 59);  // the lowest coverage goes first
  EXPECT_EQ(stats[chosen.front()].title, "avast");
  EXPECT_EQ(stats[chosen.back()].title, "Zoner");
}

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
  EXPECT_EQ(line_length({{"A", 1}, {"", 0}, {"Ccc", 3}}, 5, false), 8u);
  EXPECT_EQ(line_length({{"A", 1}, {"", 0}, {"Ccc", 3}}, 5, true), 14u);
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
