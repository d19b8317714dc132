// The name tally against a plain map of counts, on many generated rows:
// names that share prefixes, differ only in length, repeat across columns,
// tie in count, and tables that grow and are cleared between rounds.
#include "query/tally.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using Reference = std::map<std::pair<int, std::string>, int64_t>;

std::vector<std::pair<std::string, int64_t>> reference_ranking(const Reference& counts, int column,
                                                               long top) {
  std::vector<std::pair<std::string, int64_t>> list;
  for (const auto& entry : counts)
    if (entry.first.first == column) list.emplace_back(entry.first.second, entry.second);
  std::stable_sort(list.begin(), list.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  if (top > 0 && list.size() > static_cast<size_t>(top)) list.resize(static_cast<size_t>(top));
  return list;
}

std::string random_name(std::mt19937* random) {
  static const char* const kStems[] = {"W32", "W32.Klez", "Trojan", "Trojan.Gen", "a\xe9", "A"};
  std::string name = kStems[(*random)() % 6];
  int extra = static_cast<int>((*random)() % 4);
  for (int k = 0; k < extra; ++k) name.push_back(static_cast<char>('a' + (*random)() % 3));
  return name;
}

TEST(QueryTally, RanksAsAPlainCount) {
  std::mt19937 random(19);
  NameTally tally;
  std::vector<std::vector<TalliedName>> ranked;
  for (int round = 0; round < 300; ++round) {
    tally_clear(&tally);
    Reference counts;
    int columns = 1 + static_cast<int>(random() % 20);
    int first = static_cast<int>(random() % 2);
    int rows = static_cast<int>(random() % (round % 10 == 0 ? 3000 : 60));
    for (int row = 0; row < rows; ++row) {
      std::vector<std::string> names(static_cast<size_t>(columns - first));
      std::vector<const char*> pointers;
      std::vector<size_t> lengths;
      for (std::string& name : names) {
        if (random() % 4 != 0) name = random_name(&random);
        pointers.push_back(name.c_str());
        lengths.push_back(name.size());
      }
      if (row % 2) {
        tally_add_row(&tally, first, columns - first, pointers.data(), lengths.data());
      } else {
        for (size_t k = 0; k < names.size(); ++k)
          if (!names[k].empty())
            tally_add(&tally, first + static_cast<int>(k), pointers[k], lengths[k]);
      }
      for (size_t k = 0; k < names.size(); ++k)
        if (!names[k].empty()) ++counts[{first + static_cast<int>(k), names[k]}];
    }
    long top = static_cast<long>(random() % 4);
    tally_rank(tally, columns, top, &ranked);
    ASSERT_EQ(static_cast<size_t>(columns), ranked.size());
    for (int column = 0; column < columns; ++column) {
      auto expected = reference_ranking(counts, column, top);
      std::vector<std::pair<std::string, int64_t>> got;
      for (const TalliedName& name : ranked[column]) {
        EXPECT_EQ(name.length, strlen(name.name));
        got.emplace_back(std::string(name.name, name.length), name.count);
      }
      ASSERT_EQ(expected, got) << "round " << round << ", column " << column;
    }
  }
}

}  // namespace
