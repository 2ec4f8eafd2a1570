/*
 * Checks that seq_block_allocator cuts blocks one after another from chunks it requests from a
 * backing allocator, and gives the chunks back together. The recording allocator behind it shows
 * what was requested, what is still live and how much was released. It is declared before the
 * allocator under test, since that one returns its chunks to it on destruction. Sizes are worked
 * out from a 16-byte chunk header, 8-byte steps and 4096-byte pages.
 */
#include "tulbase/seq_block_allocator.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "recording_allocator.h"
#include "tulbase/exceptions.h"

namespace {

using tul::seq_block_allocator;
using tultest::RecordingAllocator;

// Meaningful only for two blocks of the same chunk, as separate chunks have no defined distance.
std::ptrdiff_t distance(void* from, void* to) {
  return static_cast<std::byte*>(to) - static_cast<std::byte*>(from);
}

TEST(SeqBlockAllocator, ChunkSizeIsWholePagesOfAtLeastOne) {
  RecordingAllocator backing;
  struct Case {
    unsigned asked;
    unsigned kept;
  };
  // Sizes round up to whole pages, so 4097 becomes 8192. Rounding 0xFFFFFFFF up would give 2^32,
  // which 32 bits cannot hold, so the largest whole-page value is kept instead.
  for (Case c : {Case{0, 4096}, Case{1, 4096}, Case{4096, 4096}, Case{4097, 8192}, Case{10000, 12288},
                 Case{0xFFFFFFFFu, 0xFFFFF000u}}) {
    seq_block_allocator seq(c.asked, backing);
    EXPECT_EQ(seq.get_chunk_size(), c.kept) << c.asked;
    EXPECT_TRUE(seq.set_chunk_size(c.asked));
    EXPECT_EQ(seq.get_chunk_size(), c.kept);
  }
  EXPECT_TRUE(backing.requests.empty()) << "no chunk before the first request";
}

TEST(SeqBlockAllocator, HandsOutEightByteStepsAfterTheHeader) {
  RecordingAllocator backing;
  seq_block_allocator seq(4096, backing);
  void* a = seq.alloc(1, false);
  void* b = seq.alloc(0, false);
  void* c = seq.alloc(9, false);
  void* d = seq.alloc(8, false);
  ASSERT_EQ(backing.requests, std::vector<unsigned>{4096});
  // The first block starts right behind the header, so stepping back by header_bytes must land on
  // the address the backing allocator returned.
  EXPECT_EQ(backing.live.count(static_cast<std::byte*>(a) - seq_block_allocator::header_bytes), 1u);
  EXPECT_EQ(distance(a, b), 8) << "1 byte takes 8";
  EXPECT_EQ(distance(b, c), 8) << "0 bytes take 8";
  EXPECT_EQ(distance(c, d), 16);
  EXPECT_EQ(seq.just_roundup(1), 8u);
  EXPECT_EQ(seq.just_roundup(16), 16u);
  EXPECT_EQ(seq.just_roundup(17), 24u);
}

TEST(SeqBlockAllocator, FullChunkIsFollowedByANewOne) {
  RecordingAllocator backing;
  seq_block_allocator seq(4096, backing);
  // 16 for the header, 4072 here and 8 for the next block make exactly 4096, so a single byte lost
  // to bookkeeping would force a second chunk early.
  void* first = seq.alloc(4096 - 16 - 8, true);
  void* last = seq.alloc(8, true);
  EXPECT_EQ(distance(first, last), 4096 - 16 - 8) << "the last 8 bytes of the chunk";
  EXPECT_EQ(backing.requests.size(), 1u);
  void* next = seq.alloc(8, true);
  EXPECT_EQ(backing.requests.size(), 2u);
  EXPECT_EQ(backing.live.count(static_cast<std::byte*>(next) - 16), 1u);
  seq.free(next);  // does nothing
  EXPECT_EQ(backing.releases, 0);
}

TEST(SeqBlockAllocator, LargeRequestGrowsAndKeepsTheChunkSize) {
  RecordingAllocator backing;
  seq_block_allocator seq(4096, backing);
  // 10000 + 16 = 10016 bytes need three pages, 12288, and that becomes the chunk size from then
  // on.
  ASSERT_NE(seq.alloc(10000, false), nullptr);
  EXPECT_EQ(backing.requests, std::vector<unsigned>{12288});
  EXPECT_EQ(seq.get_chunk_size(), 12288u);
  seq.alloc(12288, false);  // 12288 + 16 needs four pages
  EXPECT_EQ(backing.requests.back(), 16384u);
}

TEST(SeqBlockAllocator, ClearGivesEveryChunkBackAndStartsOver) {
  RecordingAllocator backing;
  {
    seq_block_allocator seq(4096, backing);
    // Each 4000-byte block leaves only 80 bytes in its chunk, so every pass needs a new one.
    for (int i = 0; i < 3; ++i) seq.alloc(4000, true);
    EXPECT_EQ(backing.live.size(), 3u);
    seq.clear();
    EXPECT_TRUE(backing.live.empty());
    seq.clear();  // twice is harmless
    EXPECT_NE(seq.alloc(8, true), nullptr);
  }
  EXPECT_TRUE(backing.live.empty());
  // Three releases come from the first clear, none from the second and one from the destructor.
  EXPECT_EQ(backing.releases, 4);
}

TEST(SeqBlockAllocator, ExhaustionGivesNullOrThrows) {
  RecordingAllocator backing;
  backing.exhausted = true;
  seq_block_allocator seq(4096, backing);
  EXPECT_EQ(seq.alloc(8, false), nullptr);
  EXPECT_THROW(seq.alloc(8, true), tul::no_memory);
  // The backing allocator could serve requests again, so the failures below are the sequential
  // allocator's own decision.
  backing.exhausted = false;
  // Requests no chunk could hold fail without reaching the backing allocator.
  std::size_t asked = backing.requests.size();
  EXPECT_EQ(seq.alloc(0xFFFFFFFFu, false), nullptr);
  // 0xFFFFFFF0 is already a multiple of 8, but adding the 16-byte header gives 2^32, which would
  // wrap to 0 in 32 bits and look like a tiny request.
  EXPECT_THROW(seq.alloc(0xFFFFFFF0u, true), tul::no_memory);
  EXPECT_EQ(backing.requests.size(), asked);
}

}  // namespace
