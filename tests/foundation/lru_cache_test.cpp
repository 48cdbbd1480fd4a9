// The byte-bounded least-recently-used table every cache of the pass uses.
#include "foundation/lru_cache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cs {
namespace {

using Cache = LruCache<std::string, int>;

std::vector<std::string> kept(Cache& cache, const std::vector<std::string>& keys) {
  std::vector<std::string> out;
  for (const auto& k : keys)
    if (cache.find(k)) out.push_back(k);
  return out;
}

TEST(LruCache, CountsCostsAndEvictsTheLeastRecentlyUsedUntilTheNewEntryFits) {
  Cache cache(100);
  EXPECT_TRUE(cache.put("a", 1, 40));
  EXPECT_TRUE(cache.put("b", 2, 30));
  EXPECT_TRUE(cache.put("c", 3, 30));
  EXPECT_EQ(cache.bytes(), 100u);
  EXPECT_EQ(cache.size(), 3u);

  ASSERT_NE(cache.find("a"), nullptr);  // a is now the most recent; b the least
  EXPECT_TRUE(cache.put("d", 4, 50));   // needs 50: b then c leave, a stays
  EXPECT_EQ(cache.bytes(), 90u);
  EXPECT_EQ(kept(cache, {"a", "b", "c", "d"}), (std::vector<std::string>{"a", "d"}));

  // Replacing an entry counts only its new cost.
  EXPECT_TRUE(cache.put("a", 10, 5));
  EXPECT_EQ(cache.bytes(), 55u);
  EXPECT_EQ(*cache.find("a"), 10);

  cache.erase("d");
  cache.erase("missing");
  EXPECT_EQ(cache.bytes(), 5u);
  EXPECT_EQ(cache.size(), 1u);
}

TEST(LruCache, AnEntryLargerThanTheBudgetIsNotKeptAndEvictsNothing) {
  Cache cache(100);
  cache.put("a", 1, 60);
  cache.put("b", 2, 40);
  EXPECT_FALSE(cache.put("huge", 3, 101));
  EXPECT_EQ(cache.find("huge"), nullptr);
  EXPECT_EQ(kept(cache, {"a", "b"}), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(cache.bytes(), 100u);

  // Oversized under a key already kept: the old value goes too, never a stale one.
  EXPECT_FALSE(cache.put("a", 4, 500));
  EXPECT_EQ(cache.find("a"), nullptr);
  EXPECT_EQ(cache.bytes(), 40u);

  EXPECT_TRUE(cache.put("exact", 5, 100));  // exactly the budget fits, alone
  EXPECT_EQ(kept(cache, {"b", "exact"}), (std::vector<std::string>{"exact"}));
  EXPECT_EQ(cache.bytes(), 100u);
}

TEST(LruCache, ManySmallEntriesStayWithinTheBudget) {
  Cache cache(1000);
  for (int i = 0; i < 10000; ++i) {
    cache.put(std::to_string(i), i, 7 + i % 13);
    ASSERT_LE(cache.bytes(), 1000u) << i;
  }
  EXPECT_NE(cache.find("9999"), nullptr);
  EXPECT_EQ(cache.find("0"), nullptr);
}

// A round keeps what it found or stored and lets the rest go, however old.
TEST(LruCache, DropUnusedKeepsWhatWasFoundOrStoredSinceTheLastCall) {
  Cache cache(100);
  cache.put("a", 1, 10);
  cache.put("b", 2, 10);
  cache.put("c", 3, 10);
  cache.drop_unused();  // all stored in this round
  EXPECT_EQ(cache.size(), 3u);

  ASSERT_NE(cache.find("b"), nullptr);
  cache.put("d", 4, 10);
  cache.drop_unused();  // a and c were not asked for
  EXPECT_EQ(cache.bytes(), 20u);
  EXPECT_EQ(kept(cache, {"a", "b", "c", "d"}), (std::vector<std::string>{"b", "d"}));

  cache.drop_unused();  // b and d were just found
  EXPECT_EQ(cache.size(), 2u);
  cache.drop_unused();  // nothing since
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_EQ(cache.bytes(), 0u);
  EXPECT_TRUE(cache.put("e", 5, 100));  // the whole budget is free again
}

}  // namespace
}  // namespace cs
