// The disc object caches over a probe object whose load takes a chosen number of bytes from the
// heap: sharing, reference counts, purging oldest first under the budget, and release.

#include "disc/disc_object_cache.h"

#include <gtest/gtest.h>

#include <functional>

#include "disc/disc_reader.h"
#include "terrava/terrava_exception.h"

namespace tilewright {
namespace {

class NoDisc : public DiscReader {
 public:
  using DiscReader::readAt;
  void readAt(void*, const DiscAddress&, std::uint32_t, std::uint32_t) override {}
};

struct Probe {
  explicit Probe(ConverterHeap& h) : heap(h) {}
  ~Probe() {
    heap.free(block);
    ++destroyed;
  }
  ConverterHeap& heap;
  void* block = nullptr;
  std::uint64_t key = 0;
  static inline int destroyed = 0;
};

class ProbeCache : public DiscObjectCache<Probe> {
 public:
  ProbeCache() : DiscObjectCache<Probe>(true) {}
  // size 0: the load fails with a disc read error.
  Handle get(std::uint64_t key, std::uint32_t size) {
    return fetch(key, [&](Probe& p, DiscReader&) {
      ++loads;
      if (size == 0) throw TerravaException(TerravaError::ReadIOError, "retry out");
      p.key = key;
      p.block = p.heap.allocate(size);
    });
  }
  int loads = 0;
};

int codeOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const TVException& e) {
    return e.code();
  }
  return 0;
}

class DiscObjectCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Probe::destroyed = 0;
    ASSERT_TRUE(heap.setBudget(64 * 1024));
    cache.attach(&disc, &heap);
  }
  NoDisc disc;
  ConverterHeap heap;
  ProbeCache cache;
};

TEST_F(DiscObjectCacheTest, TwoFetchesOfOneKeyShareOneObjectLoadedOnce) {
  ProbeCache::Handle a = cache.get(7, 100);
  ProbeCache::Handle b = cache.get(7, 100);
  EXPECT_EQ(a, b);
  EXPECT_EQ(cache.loads, 1);
  EXPECT_EQ(a.useCount(), 3u);  // the cache's and two handles
  {
    ProbeCache::Handle c = b;
    EXPECT_EQ(a.useCount(), 4u);
  }
  b.reset();
  EXPECT_EQ(a.useCount(), 2u);
  EXPECT_EQ(a->key, 7u);
}

TEST_F(DiscObjectCacheTest, TheBudgetIsKeptByGivingBackTheOldestUnheldEntries) {
  const std::uint32_t objectBytes = 8 * 1024;
  ProbeCache::Handle held = cache.get(1, objectBytes);  // oldest, but held
  for (std::uint64_t key = 2; key <= 40; ++key) {
    cache.get(key, objectBytes);
    EXPECT_LE(heap.bytesInUse(), heap.budget());
  }
  EXPECT_TRUE(cache.contains(1));
  EXPECT_TRUE(cache.contains(40));
  EXPECT_FALSE(cache.contains(2));
  // What is left are the held entry and the newest ones, without gaps.
  std::uint64_t oldest = 40;
  while (oldest > 2 && cache.contains(oldest - 1)) --oldest;
  EXPECT_EQ(cache.size(), 1 + (40 - oldest + 1));
  EXPECT_EQ(Probe::destroyed, static_cast<int>(oldest - 2));

  // Released, the held entry is the next to go.
  held.reset();
  cache.get(41, objectBytes);
  EXPECT_FALSE(cache.contains(1));
  EXPECT_TRUE(cache.contains(oldest));
}

TEST_F(DiscObjectCacheTest, WhenEveryEntryIsHeldNothingCanBePurgedAndTheAllocationIsRefused) {
  std::vector<ProbeCache::Handle> held;
  for (std::uint64_t key = 1; key <= 5; ++key) held.push_back(cache.get(key, 10 * 1024));
  EXPECT_FALSE(cache.purge(1));
  const std::uint32_t before = heap.bytesInUse();
  EXPECT_EQ(codeOf([&] { cache.get(6, 20 * 1024); }), TVException::kNoRoom);
  EXPECT_EQ(heap.bytesInUse(), before);
  EXPECT_FALSE(cache.contains(6));
  EXPECT_EQ(cache.size(), 5u);
  // A failed entry is not kept; once a handle goes, the key can be fetched.
  held.erase(held.begin());
  EXPECT_TRUE(cache.get(6, 20 * 1024));
  EXPECT_FALSE(cache.contains(1));
}

TEST_F(DiscObjectCacheTest, ALoadFailurePassesOnAndLeavesNoEntry) {
  try {
    cache.get(3, 0);
    FAIL();
  } catch (const TerravaException& e) {
    EXPECT_EQ(e.code, TerravaError::ReadIOError);
  }
  EXPECT_FALSE(cache.contains(3));
  EXPECT_EQ(heap.bytesInUse(), 0u);
  EXPECT_TRUE(cache.get(3, 10));
  EXPECT_EQ(cache.loads, 2);
}

TEST_F(DiscObjectCacheTest, ReleasingTheCacheKeepsHeldObjectsUntilTheirHandlesGo) {
  ProbeCache::Handle held = cache.get(1, 100);
  cache.get(2, 100);
  cache.attach(nullptr, nullptr);
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_EQ(Probe::destroyed, 1);
  EXPECT_EQ(held.useCount(), 1u);
  EXPECT_EQ(held->key, 1u);
  // The heap has no purger left: nothing is asked of the released cache.
  EXPECT_FALSE(heap.unregisterPurger(&cache));
  held.reset();
  EXPECT_EQ(Probe::destroyed, 2);
  EXPECT_EQ(heap.bytesInUse(), 0u);
  EXPECT_EQ(codeOf([&] { cache.get(3, 10); }), TVException::kCacheEntry);
}

TEST_F(DiscObjectCacheTest, TheCachesOwnBookkeepingCountsAgainstTheBudget) {
  cache.get(1, 4);
  // Entry, object, list node and map node, besides the object's own block.
  EXPECT_GT(heap.bytesInUse(), 4 * ProcessHeap::program().countedSize(4));
  cache.attach(nullptr, nullptr);
  EXPECT_EQ(heap.bytesInUse(), 0u);
}

}  // namespace
}  // namespace tilewright
