// Which records of a write cut off the program puts right without asking: those of its own writes,
// noted in its settings before their records reached the card, as the card is first seen (the
// program's start, the card put in) or left by a write of this program's since; never one that
// appears on a card the program has been looking at.
#include "selection/run_notes.h"

#include <gtest/gtest.h>

#include "testing/support/scoped_env.h"
#include "testing/support/temp_dir.h"

namespace apptest {
namespace {

constexpr const char* kRoot = "Software\\Vorn\\Orlique\\2.0";

TEST(RunNotes, ARecordIsTheProgramsOwnOnlyWhereItSawItsOwnWriteLeaveIt) {
  testsupport::TempDir dir;
  const testsupport::ScopedEnv registry("ORLIQUE_REGISTRY_DIR", (dir.path() / "registry").string());
  {
    orlique::RunNotes running(kRoot);
    running.NoteRun(1, 1700000000, "MAP");
    // Its own write, its record left on the card, whatever the looks found before.
    running.FoundNoRecord();
    running.NoteRun(1, 1700000000, "MAP");
    EXPECT_TRUE(running.LeftByItsOwnRun(1));
  }
  // The program's next start: noted in its settings, found as the card is first seen.
  orlique::RunNotes next(kRoot);
  EXPECT_TRUE(next.noted(1));
  EXPECT_TRUE(next.LeftByItsOwnRun(1));
  EXPECT_FALSE(next.LeftByItsOwnRun(2)) << "never noted";
  // A look found the card without a record: one that appears afterwards was copied in, noted or not.
  next.FoundNoRecord();
  EXPECT_FALSE(next.LeftByItsOwnRun(1));
  // The card taken out and put in again: first seen again.
  next.cardLeft();
  EXPECT_TRUE(next.LeftByItsOwnRun(1));
  // A write of this program's since: its record is its own; the copied one still is not.
  next.FoundNoRecord();
  next.NoteRun(3, 0, "");
  EXPECT_TRUE(next.LeftByItsOwnRun(3));
  EXPECT_FALSE(next.LeftByItsOwnRun(1));
  // Its record gone from the card, its note goes.
  next.DropRun(3);
  EXPECT_FALSE(next.noted(3));
  EXPECT_FALSE(next.LeftByItsOwnRun(3));
  EXPECT_TRUE(next.noted(1));
}

}  // namespace
}  // namespace apptest
