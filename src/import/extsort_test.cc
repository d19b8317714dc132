#include "import/extsort.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

class SortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/nomyx-sort-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    dir_ = dir;
  }
  void TearDown() override { rmdir(dir_.c_str()); }  // runs leave no file behind
  std::string dir_;
};

SortRecord record(uint32_t key, uint64_t ordinal) {
  SortRecord r;
  memset(&r, 0, sizeof r);
  // Big-endian, so that byte order is number order.
  for (int i = 0; i < 4; ++i) r.key[i] = static_cast<uint8_t>(key >> (24 - 8 * i));
  r.ordinal = ordinal;
  return r;
}

uint32_t key_of(const SortRecord& r) {
  return static_cast<uint32_t>(r.key[0]) << 24 | r.key[1] << 16 | r.key[2] << 8 | r.key[3];
}

// Sorted in memory and through many runs on disk, the records come back in
// the same order; a rewind gives them all again.
TEST_F(SortTest, RunsOnDiskGiveTheSameOrderAsMemory) {
  std::mt19937 random(7);
  std::vector<std::pair<uint32_t, uint64_t>> expected;
  for (size_t memory : {size_t(1) << 30, size_t(0)}) {  // 0: the smallest budget, many runs
    Sorter sorter;
    sorter_init(&sorter, dir_, memory);
    expected.clear();
    for (uint64_t i = 0; i < 20000; ++i) {
      uint32_t key = random() % 5000;
      ASSERT_TRUE(sorter_add(&sorter, record(key, i)));
      expected.push_back({key, i});
    }
    std::sort(expected.begin(), expected.end());
    ASSERT_TRUE(sorter_finish(&sorter));
    EXPECT_EQ(sorter.runs.empty(), memory != 0);
    for (int pass = 0; pass < 2; ++pass) {
      SortRecord r;
      size_t n = 0;
      while (sorter_next(&sorter, &r)) {
        ASSERT_LT(n, expected.size());
        ASSERT_EQ(key_of(r), expected[n].first);
        ASSERT_EQ(r.ordinal, expected[n].second);
        ++n;
      }
      EXPECT_EQ(n, expected.size());
      ASSERT_TRUE(sorter_rewind(&sorter));
    }
    sorter_free(&sorter);
  }
}

TEST_F(SortTest, DuplicatesAreTheLaterOnesInOrdinalOrder) {
  Sorter keys;
  sorter_init(&keys, dir_, 0);
  uint32_t sequence[] = {5, 3, 5, 9, 3, 5, 1};
  for (uint64_t i = 0; i < 7; ++i) sorter_add(&keys, record(sequence[i], i));
  ASSERT_TRUE(sorter_finish(&keys));
  OrdinalQueue duplicates;
  sorter_init(&duplicates.sorter, dir_, 0);
  EXPECT_EQ(collect_duplicates(&keys, &duplicates.sorter), 3u);
  queue_start(&duplicates);
  std::vector<uint64_t> taken;
  for (int pass = 0; pass < 2; ++pass) {
    taken.clear();
    for (uint64_t i = 0; i < 7; ++i)
      if (queue_take(&duplicates, i)) taken.push_back(i);
    EXPECT_EQ(taken, (std::vector<uint64_t>{2, 4, 5}));
    queue_rewind(&duplicates);
  }
  sorter_free(&keys);
  sorter_free(&duplicates.sorter);
}

}  // namespace
