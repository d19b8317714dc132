#include "import/engines.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

namespace {

EngineRef lookup(EngineRegistry* registry, const std::string& name) {
  return engine_lookup(registry, name.data(), name.size());
}

TEST(Engines, RenamedEnginesAreMergedIntoTheNewName) {
  EngineRegistry registry;
  EngineRef avira = lookup(&registry, "Avira");
  EngineRef antivir = lookup(&registry, "AntiVir");
  EngineRef lower = lookup(&registry, "antivir");
  EXPECT_EQ(antivir.id, avira.id);
  EXPECT_EQ(lower.id, avira.id);
  EXPECT_FALSE(avira.renamed);
  EXPECT_TRUE(antivir.renamed);
  EXPECT_EQ(registry.engines[avira.id].name, "Avira");
}

TEST(Engines, TheTableGivesTheTitleEvenWhenOnlyTheOldNameIsSeen) {
  EngineRegistry registry;
  EngineRef commtouch = lookup(&registry, "Commtouch");
  EXPECT_EQ(registry.engines[commtouch.id].name, "Cyren");
  EXPECT_EQ(lookup(&registry, "Authentium").id, commtouch.id);
  EXPECT_EQ(engine_find(registry, "cyren"), commtouch.id);
  EXPECT_EQ(engine_find(registry, "COMMTOUCH"), commtouch.id);
  EXPECT_EQ(engine_find(registry, "Kaspersky"), -1);
}

TEST(Engines, SpellingsThatDifferInCaseAreOneEngineNamedAsFirstSeen) {
  EngineRegistry registry;
  EngineRef first = lookup(&registry, "BitDefender");
  EngineRef second = lookup(&registry, "Bitdefender");
  EXPECT_EQ(first.id, second.id);
  EXPECT_EQ(registry.engines[first.id].name, "BitDefender");
  EXPECT_NE(lookup(&registry, "BitDefenderTheta").id, first.id);
}

TEST(Engines, NamesAreCleanedLikeValues) {
  EngineRegistry registry;
  EXPECT_EQ(lookup(&registry, "").id, -1);
  EXPECT_EQ(lookup(&registry, " |\r\n").id, -1);
  EngineRef barred = lookup(&registry, "Bad|Name");
  EXPECT_EQ(registry.engines[barred.id].name, "Bad Name");
  EXPECT_EQ(lookup(&registry, " Bad|Name ").id, barred.id);
}

// The lookup table grows; names of every length, including long ones that
// share their first and last eight bytes, stay apart.
TEST(Engines, ManyNamesStayApart) {
  EngineRegistry registry;
  std::vector<int> ids;
  for (int i = 0; i < 3000; ++i) {
    std::string name = "Engine-" + std::to_string(i);
    if (i % 3 == 0) name = "Head....." + std::to_string(i) + ".....Tail";
    ids.push_back(lookup(&registry, name).id);
  }
  EXPECT_EQ(registry.engines.size(), 3000u);
  for (int i = 0; i < 3000; ++i) {
    std::string name = "Engine-" + std::to_string(i);
    if (i % 3 == 0) name = "Head....." + std::to_string(i) + ".....Tail";
    ASSERT_EQ(lookup(&registry, name).id, ids[i]) << name;
  }
  EXPECT_NE(lookup(&registry, "HeadXX").id, lookup(&registry, "HeadXY").id);
  EXPECT_NE(lookup(&registry, "a").id, lookup(&registry, "b").id);
}

// Names that share their start, their end and their length, and differ only
// in the middle, as a report built to flood the table would carry them: the
// hash spreads them over the buckets of a table of the size the registry
// would have, as evenly as random names.
TEST(Engines, NamesDifferingOnlyInTheMiddleSpreadOverBuckets) {
  const size_t kNames = 10000;
  const size_t kBuckets = 1 << 15;  // the table the registry grows to for them
  std::set<size_t> buckets;
  EngineRegistry registry;
  for (size_t i = 0; i < kNames; ++i) {
    char middle[16];
    snprintf(middle, sizeof middle, "%010zu", i * 7919);
    std::string name = std::string("EngineAA") + middle + "ZZZZZZZZ";
    buckets.insert(engine_name_hash(name.data(), name.size()) & (kBuckets - 1));
    lookup(&registry, name);
  }
  // Random hashes fill about kBuckets * (1 - e^(-kNames / kBuckets)), 8,500
  // buckets; the hash of the first and last eight bytes filled one.
  EXPECT_GT(buckets.size(), 8000u);
  EXPECT_EQ(registry.engines.size(), kNames);
}

TEST(Engines, EveryRenamingLeadsToANameTheTableDoesNotRenameAgain) {
  for (size_t i = 0; i < kEngineRenamingCount; ++i)
    EXPECT_EQ(renamed_engine(kEngineRenamings[i].new_name), nullptr)
        << kEngineRenamings[i].new_name;
}

}  // namespace
