// Exceptions, the critical section, the rounding-mode guard, the default allocator and the
// library's banner.

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <thread>

#include "tulbase/tulbase.h"

namespace {

TEST(Exceptions, MessagesAndHierarchy) {
  EXPECT_STREQ(tul::tul_exception().what(), "tul exception");
  EXPECT_STREQ(tul::diagnosis_error().what(), "diagnosis error");
  EXPECT_STREQ(tul::no_memory().what(), "no_memory");
  EXPECT_STREQ(tul::no_memory("pool empty").what(), "pool empty");
  // A null message is accepted and reads back as the empty text.
  EXPECT_STREQ(tul::tul_exception(nullptr).what(), "");

  tul::no_memory original("first");
  tul::no_memory copy(original);
  tul::no_memory assigned;
  assigned = original;
  EXPECT_STREQ(copy.what(), "first");
  EXPECT_STREQ(assigned.what(), "first");

  try {
    throw tul::no_memory();
  } catch (tul::tul_exception const& e) {
    EXPECT_STREQ(e.what(), "no_memory");
  }
  EXPECT_THROW(throw tul::diagnosis_error(), std::exception);
}

TEST(Crisec, ReenteredByItsOwnerAndExcludesOthers) {
  tul::crisec section;
  ASSERT_TRUE(section.sync_lock());
  ASSERT_TRUE(section.sync_lock()) << "the owner may enter again";
  // A plain bool is enough: the other thread writes it inside the section, and this thread reads
  // it while still holding the section or after the join.
  bool otherEntered = false;
  std::thread other([&] {
    section.sync_lock();
    otherEntered = true;
    section.sync_unlock();
  });
  EXPECT_TRUE(section.sync_unlock());
  // Gives the other thread time to get in, should a single unlock wrongly release a section that
  // was entered twice.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(otherEntered) << "held once more by the owner";
  EXPECT_TRUE(section.sync_unlock());
  other.join();
  EXPECT_TRUE(otherEntered);
}

TEST(RoundMode, SetsForTheScopeAndRestores) {
  ASSERT_EQ(std::fegetround(), FE_TONEAREST);
  // Volatile keeps the compiler from working out the rounding ahead of time, when the mode set at
  // run time would not count.
  volatile double x = 2.5;
  {
    tul::fast_ftol_round_mode down(tul::fast_ftol_round_mode::down);
    EXPECT_EQ(down.saved_mode(), tul::fast_ftol_round_mode::to_nearest);
    EXPECT_EQ(std::nearbyint(x), 2.0);
    EXPECT_EQ(std::nearbyint(-x), -3.0);
    {
      // 6 keeps only its low two bits, 6 & 3 = 2, which selects upward.
      tul::fast_ftol_round_mode up(2 + 4);  // only the low two bits count
      EXPECT_EQ(std::fegetround(), FE_UPWARD);
      EXPECT_EQ(up.saved_mode(), tul::fast_ftol_round_mode::down);
    }
    EXPECT_EQ(std::fegetround(), FE_DOWNWARD);
    // Shares the scope with the downward guard and is destroyed first, so it puts back downward
    // before that guard puts back nearest. The reverse order would leave the wrong mode behind.
    tul::fast_ftol_round_mode zero(tul::fast_ftol_round_mode::toward_zero);
    EXPECT_EQ(std::nearbyint(-x), -2.0);
  }
  EXPECT_EQ(std::fegetround(), FE_TONEAREST);
  EXPECT_EQ(std::nearbyint(x), 2.0) << "ties to even";
}

TEST(DefaultAllocator, RoundsToFourAndThrowsWhenAsked) {
  tul::block_allocator& heap = tul::default_ba();
  EXPECT_EQ(&heap, &tul::default_ba());
  EXPECT_EQ(heap.just_roundup(0), 0u);
  EXPECT_EQ(heap.just_roundup(1), 4u);
  EXPECT_EQ(heap.just_roundup(8), 8u);
  // The next multiple of four would be 0x100000000, which needs 33 bits, so the value comes back
  // unchanged.
  EXPECT_EQ(heap.just_roundup(0xFFFFFFFEu), 0xFFFFFFFEu) << "cannot round past 32 bits";
  void* zero = heap.alloc(0, true);
  EXPECT_NE(zero, nullptr) << "a zero-byte request takes one byte";
  heap.free(zero);
  heap.free(nullptr);
}

TEST(MessageFromLowLayer, FiveLinesOf108Characters) {
  ASSERT_NE(tul::message_from_low_layer, nullptr);
  // The 108 characters include the five newlines, the last of which ends the text.
  std::string text(tul::message_from_low_layer);
  EXPECT_EQ(text.size(), 108u);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5);
  EXPECT_EQ(text.back(), '\n');
}

}  // namespace
