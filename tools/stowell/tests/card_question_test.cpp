#include "card_question.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>

#include "platform/card_hold.h"
#include "platform/drive_table.h"
#include "testing/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace stowell;

// Every entry below `folder`, and the folder itself, changed at one moment, the same for every
// folder.
void setTimes(const fs::path& folder) {
  const fs::file_time_type moment(std::chrono::seconds(1'000'000'000));
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
    fs::last_write_time(entry.path(), moment);
  fs::last_write_time(folder, moment);
}

class CardSeenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::setCurrentDrives(platform::DriveTable({{'E', platform::DriveKind::Removable, first_, {}},
                                                     {'F', platform::DriveKind::Removable, second_, {}}}));
  }
  void TearDown() override { platform::reloadDrives(); }

  std::optional<CardSeen> seen(char drive, const std::string& about) {
    const auto card = platform::holdCard(drive);
    return seeHeldCard(*card, about);
  }

  testsupport::TempDir dir_;
  fs::path first_ = dir_ / "first", second_ = dir_ / "second";
};

// A card is the card a question was about while what was read for the question is alike, byte for
// byte, wherever its folder is: its serial, the entries of each folder from its root down the path
// asked about, and the head of the file asked about. A change in any of them is another card.
TEST_F(CardSeenTest, TellsCardsApartByWhatIsReadAlongThePathAskedAbout) {
  const std::string about = "E:\\PALM\\programs\\CLFILES\\a.pdb";
  const fs::path clfiles = fs::path("PALM") / "PROGRAMS" / "CLFILES";
  const struct {
    const char* what;
    std::function<void(const fs::path& card)> change;
    bool same;
  } cases[] = {
      {"nothing", [](const fs::path&) {}, true},
      {"the bytes of the file asked about",
       [&](const fs::path& card) { std::ofstream(card / clfiles / "a.pdb") << "other a"; }, false},
      {"a file beside it", [&](const fs::path& card) { std::ofstream(card / clfiles / "c.pdb") << "c"; },
       false},
      {"a folder on the way", [](const fs::path& card) { fs::create_directories(card / "PALM" / "OTHER"); },
       false},
      {"the bytes of a file not asked about",
       [&](const fs::path& card) { std::ofstream(card / clfiles / "b.pdb") << "other b"; }, true},
  };
  // Made after the times were set.
  const auto anotherTime = [&] {
    fs::last_write_time(second_ / clfiles / "b.pdb", fs::file_time_type(std::chrono::seconds(7)));
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(first_);
    fs::remove_all(second_);
    fs::create_directories(first_ / clfiles);
    fs::create_directories(first_ / "PALM" / "PROGRAMS" / "GAME");
    std::ofstream(first_ / clfiles / "a.pdb") << "first a";
    std::ofstream(first_ / clfiles / "b.pdb") << "first b";
    fs::copy(first_, second_, fs::copy_options::recursive);
    c.change(second_);
    setTimes(first_);
    setTimes(second_);
    const auto one = seen('E', about), other = seen('F', about);
    ASSERT_TRUE(one && other);
    EXPECT_EQ(*one == *other, c.same);
    if (!c.same) continue;
    SCOPED_TRACE("and a file beside the one asked about changed at another time");
    anotherTime();
    EXPECT_NE(*seen('E', about), *seen('F', about));
  }
  // No card read, no card seen.
  fs::remove_all(first_);
  EXPECT_FALSE(seen('E', about));
}

}  // namespace
