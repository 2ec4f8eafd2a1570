// Which records of a write cut off the program puts right without asking: those of its own writes,
// noted in its settings with their card before their records reached it, on that card, as the card
// is first seen (the program's start, the card put in) or left by a write of this program's since;
// never one that appears on a card the program has been looking at, nor one on another card.
#include "selection/run_notes.h"

#include <gtest/gtest.h>

#include "platform/registry.h"
#include "testing/support/scoped_env.h"
#include "testing/support/temp_dir.h"

namespace apptest {
namespace {

constexpr const char* kRoot = "Software\\Vorn\\Orlique\\2.0";

TEST(RunNotes, ARecordIsTheProgramsOwnOnlyWhereItSawItsOwnWriteLeaveItOnThatCard) {
  testsupport::TempDir dir;
  const testsupport::ScopedEnv registry("ORLIQUE_REGISTRY_DIR", (dir.path() / "registry").string());
  const std::string card = "ext4:0d8b4a5c", other = "ext4:7c1e3b2a";
  {
    orlique::RunNotes running(kRoot);
    running.NoteRun(1, 1700000000, "MAP", card);
    // Its own write, its record left on the card, whatever the looks found before.
    running.FoundNoRecord();
    running.NoteRun(1, 1700000000, "MAP", card);
    EXPECT_TRUE(running.LeftByItsOwnRun(1, card));
    EXPECT_FALSE(running.LeftByItsOwnRun(1, other)) << "a copy of the card on another";
  }
  // The program's next start: noted in its settings, found as the card is first seen.
  orlique::RunNotes next(kRoot);
  EXPECT_EQ(next.noted(1), card);
  EXPECT_TRUE(next.LeftByItsOwnRun(1, card));
  EXPECT_FALSE(next.LeftByItsOwnRun(1, other)) << "a copy of the card on another";
  EXPECT_FALSE(next.LeftByItsOwnRun(2, card)) << "never noted";
  // A look found the card without a record: one that appears afterwards was copied in, noted or not.
  next.FoundNoRecord();
  EXPECT_FALSE(next.LeftByItsOwnRun(1, card));
  // The card taken out and put in again: first seen again.
  next.cardLeft();
  EXPECT_TRUE(next.LeftByItsOwnRun(1, card));
  // A write of this program's since, on a card that keeps no serial: its record is its own there;
  // the copied one still is not.
  next.FoundNoRecord();
  next.NoteRun(3, 0, "", "");
  EXPECT_TRUE(next.LeftByItsOwnRun(3, ""));
  EXPECT_FALSE(next.LeftByItsOwnRun(3, card));
  EXPECT_FALSE(next.LeftByItsOwnRun(1, card));
  // Its record gone from the card, its note goes.
  next.DropRun(3);
  EXPECT_FALSE(next.noted(3));
  EXPECT_FALSE(next.LeftByItsOwnRun(3, ""));
  EXPECT_TRUE(next.noted(1));
}

// A note an earlier version wrote names no card: its record is offered, never put right unasked.
TEST(RunNotes, ANoteWithoutItsCardIsNoneOfTheProgramsOwn) {
  testsupport::TempDir dir;
  const testsupport::ScopedEnv registry("ORLIQUE_REGISTRY_DIR", (dir.path() / "registry").string());
  platform::RegistryKey::create(platform::RegistryRoot::CurrentUser, std::string(kRoot) + "\\CardWrites")
      .setString("0000000000000005", "1700000000 MAP");
  orlique::RunNotes next(kRoot);
  EXPECT_FALSE(next.noted(5));
  EXPECT_FALSE(next.LeftByItsOwnRun(5, ""));
}

}  // namespace
}  // namespace apptest
