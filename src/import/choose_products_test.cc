#include "import/choose_products.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/format.h"
#include "import/engines.h"
#include "import/layout.h"
#include "search/dataline.h"

namespace {

std::vector<ProductStats> products(const std::vector<ProductStats>& list) {
  return list;
}

// The fewest reports go first; of equal ones the longer mean label; then
// the title.
TEST(ProductChoice, CandidatesByCoverageInOrderOfFewestReports) {
  std::vector<ProductStats> stats = products({
      {"Short", 80, 80 * 10},
      {"Long", 90, 90 * 30},
      {"Rare", 29, 29 * 50},  // under 30 % of 100
      {"Edge", 30, 30 * 20},  // exactly 30 %
      {"TieB", 60, 60 * 30},  // as many reports as TieA, longer labels: goes first
      {"TieA", 60, 60 * 12},
      {"TieC", 60, 60 * 12},  // as TieA in all but the title
      {"Empty", 0, 0},
  });
  EXPECT_EQ(candidates_in_drop_order(stats, 100), (std::vector<int>{3, 4, 5, 6, 0, 1}));
}

// A kept product labels at least as many reports as any dropped one,
// whichever labels are long: the analyst's big naming schemes stay.
TEST(ProductChoice, NoDroppedProductLabelsMoreReportsThanAKeptOne) {
  // Engine 0 labels every report with long names; 1 and 2 label fewer, with
  // short names; 3 and 4 label a third with long ones.
  std::vector<ProductStats> stats = products({{"Big", 100, 100 * 200},
                                              {"Mid", 80, 80 * 10},
                                              {"Small", 60, 60 * 10},
                                              {"LongA", 34, 34 * 250},
                                              {"LongB", 33, 33 * 240}});
  std::vector<int> order = candidates_in_drop_order(stats, 100);
  ASSERT_EQ(order, (std::vector<int>{4, 3, 2, 1, 0}));
  FitTally tally;
  tally_start(&tally, order, stats.size());
  for (int report = 0; report < 100; ++report) {
    std::vector<int> engines = {0};
    std::vector<uint32_t> lengths = {200};
    if (report < 80) engines.push_back(1), lengths.push_back(10);
    if (report < 60) engines.push_back(2), lengths.push_back(10);
    if (report < 34) engines.push_back(3), lengths.push_back(250);
    if (report < 33) engines.push_back(4), lengths.push_back(240);
    tally_report(&tally, 64, engines.data(), lengths.data(), engines.size());
  }
  size_t dropped = tally_choice(tally);
  EXPECT_EQ(dropped, 2u);  // LongB, then LongA: the rest fits
  for (size_t d = 0; d < dropped; ++d)
    for (size_t k = dropped; k < order.size(); ++k)
      EXPECT_LE(stats[order[d]].labelled, stats[order[k]].labelled);
}

// Lines of |file|a|b|c| with a file column of 64 characters: with every
// candidate the long labels make the line too long for most reports.
TEST(ProductChoice, DropsCandidatesInOrderUntilNearlyEveryLineFits) {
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
  EXPECT_TRUE(product_line_fits(product_line(titles_of(stats, chosen)).size(), 2));
  EXPECT_FALSE(product_line_fits(product_line(titles_of(stats, chosen)).size() + 11, 2));
  ASSERT_FALSE(dropped.empty());
  EXPECT_EQ(dropped[0], 59);  // the lowest coverage goes first
  EXPECT_EQ(stats[chosen.front()].title, "avast");
  EXPECT_EQ(stats[chosen.back()].title, "Zoner");
}

TEST(ProductChoice, ClosestTitlesForANameNoReportCarries) {
  std::vector<ProductStats> stats = products({{"Kaspersky", 10, 100},
                                              {"TrendMicro", 10, 100},
                                              {"TrendMicro-HouseCall", 10, 100},
                                              {"Sophos", 10, 100},
                                              {"Silent", 0, 0}});
  EXPECT_EQ(closest_titles(stats, "Kasperski", 3),
            (std::vector<std::string>{"Kaspersky", "Sophos", "TrendMicro"}));
  EXPECT_EQ(closest_titles(stats, "trend", 2),
            (std::vector<std::string>{"TrendMicro", "TrendMicro-HouseCall"}));
  EXPECT_EQ(closest_titles(stats, "Silent", 5).size(), 4u) << "only labelling products";
}

TEST(ProductChoice, NamedProductsMustLabelSomeReport) {
  EngineRegistry registry;
  for (const char* name : {"Kaspersky", "Sophos", "AntiVir", "Silent"})
    engine_lookup(&registry, name, strlen(name));
  ProductChoice choice;
  for (const Engine& engine : registry.engines)
    choice.stats.push_back({engine.name, engine.name == "Silent" ? 0u : 5u, 20});
  std::string error;
  ASSERT_TRUE(name_products(registry, {"sophos", "Antivir", "KASPERSKY"}, &choice, &error))
      << error;
  EXPECT_EQ(titles_of(choice.stats, choice.products),
            (std::vector<std::string>{"Sophos", "Avira", "Kaspersky"}));

  struct Case {
    std::vector<std::string> names;
    std::string error;
  } cases[] = {
      {{"Kaspersky", "Kasperski"},
       "no report has a label from Kasperski (--products); the closest names seen: Kaspersky, "
       "Avira, Sophos"},
      {{"Silent"},
       "no report has a label from Silent (--products); the closest names seen: "
       "Sophos, Avira, Kaspersky"},
      {{"Sophos", "SOPHOS"}, "--products names Sophos twice"},
  };
  for (const Case& c : cases) {
    ProductChoice again;
    again.stats = choice.stats;
    EXPECT_FALSE(name_products(registry, c.names, &again, &error));
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
