/*
 * Checks the reference-counted strings str_holder and wstr_holder, whose copies share one block
 * until one of them is written. Sharing is observed through addresses: equal c_str() pointers mean
 * one block, and a changed pointer after str() or append means the holder made its own. A
 * default-built holder has no block and returns null. The thread tests cover the reference count,
 * which copies on several threads change at the same time.
 */
#include "tulbase/str_holder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using tul::str_holder;
using tul::wstr_holder;

TEST(StrHolder, ConstructionForms) {
  EXPECT_EQ(str_holder().c_str(), nullptr);
  EXPECT_EQ(str_holder(static_cast<char const*>(nullptr)).c_str(), nullptr);
  EXPECT_STREQ(str_holder("abc").c_str(), "abc");
  EXPECT_EQ(str_holder("abc").size(), 3u);

  char const text[] = "abcdef";
  // The count decides the length, so the source needs no terminating zero after the fourth
  // character.
  str_holder counted(text, 4);
  EXPECT_STREQ(counted.c_str(), "abcd") << "a terminating zero is added";
  EXPECT_EQ(counted.size(), 4u);
  // The end pointer is exclusive: text + 1 up to text + 3 covers 'b' and 'c'.
  str_holder range(text + 1, text + 3);
  EXPECT_STREQ(range, "bc");

  str_holder emptyText("");
  EXPECT_NE(emptyText.c_str(), nullptr);
  EXPECT_TRUE(emptyText.empty());
  EXPECT_TRUE(str_holder().empty());
}

TEST(StrHolder, CopiesShareOneBlock) {
  str_holder original("shared");
  str_holder copy(original);
  str_holder assigned;
  assigned = copy;
  EXPECT_EQ(copy.c_str(), original.c_str());
  EXPECT_EQ(assigned.c_str(), original.c_str());
  assigned = assigned;  // self-assignment keeps the block
  EXPECT_EQ(assigned.c_str(), original.c_str());
  // Assigning drops only this holder's reference to the shared block; original and copy still keep
  // it alive.
  assigned = str_holder("other");
  EXPECT_STREQ(assigned, "other");
  EXPECT_STREQ(original, "shared");
}

TEST(StrHolder, WritingASharedStringCopiesItFirst) {
  str_holder original("map");
  str_holder copy(original);
  // str() detaches before it hands out the pointer. The pointer is private only until the holder
  // is copied again, because a new copy shares the same block.
  char* writable = copy.str();
  EXPECT_NE(writable, original.c_str());
  writable[0] = 'c';
  EXPECT_STREQ(copy, "cap");
  EXPECT_STREQ(original, "map") << "the other string is unchanged";
  // Now each holds its only reference: str() writes in place.
  EXPECT_EQ(copy.str(), copy.c_str());
  EXPECT_EQ(original.str(), original.c_str());
  EXPECT_EQ(str_holder().str(), nullptr);
}

TEST(StrHolder, Equality) {
  str_holder abc("abc");
  EXPECT_TRUE(abc.equals(str_holder("abc")));
  EXPECT_TRUE(abc == "abc");
  EXPECT_TRUE(abc != "abd");
  EXPECT_TRUE(abc != str_holder("ab"));
  // The cast gives the null pointer the character type, so the comparison with text is the one
  // tested.
  EXPECT_FALSE(abc == static_cast<char const*>(nullptr));
  // No string counts as the empty text.
  EXPECT_TRUE(str_holder("") == str_holder());
  EXPECT_TRUE(str_holder() == "");
  EXPECT_TRUE(str_holder() == static_cast<char const*>(nullptr));
  // Comparison stops at a terminating zero.
  EXPECT_TRUE(str_holder("ab\0cd", 5) == "ab");
}

TEST(StrHolder, Append) {
  str_holder a("foo");
  // Holds a second reference to the block, so an append that wrote in place would show up here.
  str_holder shared(a);
  a.append(str_holder("bar"));
  EXPECT_STREQ(a, "foobar");
  EXPECT_EQ(a.size(), 6u);
  EXPECT_STREQ(shared, "foo") << "appending gives the string a block of its own";

  str_holder none;
  none.append(str_holder());
  EXPECT_EQ(none.c_str(), nullptr) << "nothing to append changes nothing";
  none.append(str_holder("x"));
  EXPECT_STREQ(none, "x");

  str_holder self("ab");
  // Source and target are one object: its characters and length must be read before the old block
  // is let go, or the result would not be the 2 + 2 characters expected.
  self.append(self);
  EXPECT_STREQ(self, "abab");

  // The explicit count keeps the part after the inner zero, where a plain literal would end at
  // "a".
  str_holder withZero("a\0b", 3);
  withZero.append(str_holder("c"));
  EXPECT_EQ(withZero.size(), 4u);
  // Compares four characters and the terminating zero; a string comparison would stop at the zero
  // inside.
  EXPECT_EQ(std::memcmp(withZero.c_str(), "a\0bc", 5), 0) << "every counted character is kept";
}

TEST(StrHolder, CountsStayRightAcrossThreads) {
  str_holder original("shared across threads");
  char const* block = original.c_str();
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // Capturing by value gives each thread its own reference. Every pass adds and drops two more,
    // 320,000 pairs over the 8 threads, so a count that is not atomic would very likely drift.
    threads.emplace_back([original] {
      for (int i = 0; i < 20000; ++i) {
        str_holder copy(original);
        str_holder another;
        another = copy;
        EXPECT_EQ(another.c_str(), copy.c_str());
      }
    });
  }
  // Joining has to come before the check, as a running thread still holds a reference and str()
  // would then copy.
  for (auto& thread : threads) thread.join();
  // Every copy has gone: the block is the original's alone again, so str() does not copy it.
  EXPECT_EQ(original.str(), block);
}

TEST(StrHolder, LastReleaseOnAnotherThreadFreesTheBlock) {
  // Runs under the address sanitiser in CI: a lost or doubled release shows as a leak or a
  // double free.
  for (int round = 0; round < 200; ++round) {
    // Allocated on the heap so that the other thread can end its lifetime.
    auto* owner = new str_holder("released elsewhere");
    str_holder keep(*owner);
    std::thread other([owner] { delete owner; });
    // Runs at the same time as the delete, so either thread may drop the last reference; the
    // rounds give both orders a chance.
    keep = str_holder();
    other.join();
  }
}

TEST(WstrHolder, SameBehaviourOnSixteenBitCharacters) {
  // Each of these characters is one 16-bit unit, so the size is 2.
  wstr_holder w(u"地図");
  EXPECT_EQ(w.size(), 2u);
  EXPECT_EQ(std::u16string(w.c_str()), u"地図");
  wstr_holder copy(w);
  EXPECT_EQ(copy.c_str(), w.c_str());
  // str() detaches the copy before the write, which is why w keeps its first character.
  copy.str()[0] = u'X';
  EXPECT_EQ(std::u16string(copy.c_str()), u"X図");
  EXPECT_EQ(std::u16string(w.c_str()), u"地図");
  w.append(wstr_holder(u"!"));
  EXPECT_TRUE(w == u"地図!");
  EXPECT_TRUE(wstr_holder(u"") == wstr_holder());
  char16_t const text[] = u"abcd";
  EXPECT_TRUE(wstr_holder(text, 2) == u"ab");
  EXPECT_TRUE(wstr_holder(text + 2, text + 4) == u"cd");
}

}  // namespace
