// Telling cards apart: a card is known again by what the program reads of it, and only while all
// of that is unchanged; a card with a serial by its serial too, which another card may share.

#include "drive/card_identity.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "drive/card_look.h"
#include "platform/drive_table.h"
#include "platform/file_descriptor.h"
#include "testing/support/card_images.h"
#include "testing/support/parts_needed.h"
#include "testing/support/temp_dir.h"

namespace convoyatest {
namespace {

namespace fs = std::filesystem;
using convoya::CardIdentity;
using convoya::IdentifyCardAt;
using convoya::IsSameCard;
using convoya::IsSameWholeCard;

void put(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// Changes the byte at `offset` of a file, keeping its size.
void flipByte(const fs::path& file, std::size_t offset) {
  std::fstream io(file, std::ios::binary | std::ios::in | std::ios::out);
  io.seekg(static_cast<std::streamoff>(offset));
  const char old = static_cast<char>(io.get());
  io.seekp(static_cast<std::streamoff>(offset));
  io.put(static_cast<char>(old ^ 0x5A));
}

// A card as the program leaves it: its marker, a map folder with its management files and tiles,
// the start position and search files, and a photo the program never reads.
void writeCard(const fs::path& card) {
  put(card / "CARDEL.IND", "card");
  put(card / "POSITION/VCTMAP/VENDER.DAT", std::string(300, 'v'));
  put(card / "POSITION/VCTMAP/QRVKDF2/DATA/MAPMNG.DAT", std::string(200, 'm'));
  put(card / "POSITION/VCTMAP/QRVKDF2/DATA/ICONDEF.DAT", std::string(90, 'i'));
  put(card / "POSITION/VCTMAP/QRVKDF2/DATA/ICON/A16.ICO", std::string(700, 'c'));
  put(card / "POSITION/VCTMAP/QRVKDF2/0/00/00/00/00/01/23.MAP", std::string(5000, 't'));
  put(card / "PALM/PROGRAMS/LMP2/LMPMAP.dat", std::string(16, 's'));
  put(card / "PALM/PROGRAMS/LMP2/ADDRSRCH/13/1", std::string(4000, 'a'));
  put(card / "PALM/PROGRAMS/LMP2/INSTSRCH/2/1", std::string(3500, 'f'));
  put(card / "DCIM/IMG_0001.JPG", std::string(800, 'p'));
}

// The card's identity, whole (its tiles read too) as before a run.
std::optional<CardIdentity> identityOf(const fs::path& card) {
  const platform::FileDescriptor root(::open(card.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return IdentifyCardAt(root.get(), true);
}

TEST(CardIdentityTest, ACardWithoutSerialIsTheSameOnlyWhileWhatTheProgramReadsIsUnchanged) {
  testsupport::TempDir root;
  writeCard(root / "seen");
  const std::optional<CardIdentity> seen = identityOf(root / "seen");
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->serial, "");  // a folder standing in for a card

  const fs::path map = "POSITION/VCTMAP/QRVKDF2";
  struct Case {
    const char* change;
    std::function<void(const fs::path&)> make;
    bool same;
    // Whether the management files show the change, which the presence poll reads; the tiles are
    // read only before a run.
    bool seenByThePoll = true;
  };
  const Case cases[] = {
      {"none", [](const fs::path&) {}, true},
      {"a photo added", [](const fs::path& c) { put(c / "DCIM/IMG_0002.JPG", "p"); }, true},
      {"a tile's bytes, not its size",
       [&](const fs::path& c) { flipByte(c / map / "0/00/00/00/00/01/23.MAP", 9); }, true},
      {"a search file past its header",
       [](const fs::path& c) { flipByte(c / "PALM/PROGRAMS/LMP2/ADDRSRCH/13/1", 3000); }, true},
      {"another marker", [](const fs::path& c) { put(c / "CARDEL.IND", "card 2"); }, false},
      {"the vendor list", [](const fs::path& c) { flipByte(c / "POSITION/VCTMAP/VENDER.DAT", 7); }, false},
      {"the map set", [&](const fs::path& c) { flipByte(c / map / "DATA/MAPMNG.DAT", 150); }, false},
      {"an icon", [&](const fs::path& c) { flipByte(c / map / "DATA/ICON/A16.ICO", 600); }, false},
      {"a tile's size",
       [&](const fs::path& c) { put(c / map / "0/00/00/00/00/01/23.MAP", std::string(5001, 't')); }, false,
       false},
      {"a tile more", [&](const fs::path& c) { put(c / map / "0/00/00/00/00/01/24.MAP", "t"); }, false,
       false},
      {"a tile less", [&](const fs::path& c) { fs::remove(c / map / "0/00/00/00/00/01/23.MAP"); }, false,
       false},
      {"a level more", [&](const fs::path& c) { put(c / map / "1/00/00/00/00/01/23.MAP", "t"); }, false},
      {"the start position", [](const fs::path& c) { flipByte(c / "PALM/PROGRAMS/LMP2/LMPMAP.dat", 3); },
       false},
      {"a search file's header",
       [](const fs::path& c) { flipByte(c / "PALM/PROGRAMS/LMP2/INSTSRCH/2/1", 2000); }, false},
      {"a search file more", [](const fs::path& c) { put(c / "PALM/PROGRAMS/LMP2/ADDRSRCH/13/2", "a"); },
       false},
      {"no marker", [](const fs::path& c) { fs::remove(c / "CARDEL.IND"); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    // Written anew, file by file in another order than the first card: the same bytes are the
    // same card whatever order a copy made them in.
    const fs::path card = root / c.change;
    put(card / "DCIM/IMG_0001.JPG", std::string(800, 'p'));
    writeCard(card);
    c.make(card);
    const std::optional<CardIdentity> whole = identityOf(card);
    EXPECT_EQ(IsSameWholeCard(whole, seen), c.same);
    const platform::FileDescriptor root(::open(card.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const std::optional<CardIdentity> polled = IdentifyCardAt(root.get());
    ASSERT_TRUE(polled);
    EXPECT_FALSE(polled->tiles);
    EXPECT_EQ(IsSameCard(polled, seen), c.same || !c.seenByThePoll);
  }
}

// The presence poll lists the map folders as well, which tells it a card changed by hand since it
// was read, so that the marks follow: a tile taken off or put in at the deepest level, and a tile that
// a copy made empty and then filled, change the listing; a photo elsewhere on the card does not. Each
// is seen by the next listing, which reads again only the folders that changed or were just written.
TEST(CardIdentityTest, ThePollsListingOfTheMapFoldersSeesEveryTileTakenOffPutInOrFilled) {
  testsupport::TempDir dir;
  const fs::path card = dir.path() / "card";
  writeCard(card);
  // Written long ago: no file of it is one a copy may still be writing.
  const auto longAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (const auto& entry : fs::recursive_directory_iterator(card))
    if (entry.is_regular_file()) fs::last_write_time(entry.path(), longAgo);
  const fs::path tiles = card / "POSITION/VCTMAP/QRVKDF2/0/00/00/00/00/01";
  const auto listing = [&] {
    const platform::FileDescriptor root(::open(card.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const std::optional<CardIdentity> polled = IdentifyCardAt(root.get());
    EXPECT_TRUE(polled);
    return polled ? polled->mapFolder : std::string();
  };
  std::string seen = listing();
  const struct {
    const char* change;
    std::function<void()> make;
    bool listed;
  } cases[] = {
      {"nothing", [] {}, false},
      {"a photo added", [&] { put(card / "DCIM/IMG_0002.JPG", "p"); }, false},
      {"a tile taken off at the deepest level", [&] { fs::remove(tiles / "23.MAP"); }, true},
      {"a tile put in at the deepest level", [&] { put(tiles / "23.MAP", std::string(5000, 't')); }, true},
      // Its folder as a file system that keeps folders' times coarsely may show it: unchanged since.
      {"an empty tile put in",
       [&] {
         put(tiles / "24.MAP", "");
         fs::last_write_time(tiles, longAgo);
       },
       true},
      {"nothing again", [] {}, false},
      {"the empty tile filled", [&] { put(tiles / "24.MAP", std::string(700, 't')); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    c.make();
    const std::string now = listing();
    EXPECT_EQ(now != seen, c.listed);
    seen = now;
  }
}

// Cards mounted one after the other at one folder from one reader. Another serial is another card,
// whatever it holds, even the same bytes. One serial is one card only while what the program reads
// is the same: a card copied with dd, or cards formatted with one fixed volume id, share it. The
// null UUID is no serial: such cards are told by what they hold alone.
TEST(CardIdentityTest, ASerialTellsCardsApartTogetherWithWhatTheyHold) {
  std::string why;
  if (!testsupport::enterOwnMountNamespace(why)) ORLIQUE_CANNOT_SET_UP(why);
  testsupport::TempDir work;
  const std::string one = "0d8b4a5c-5f5e-4d36-9d0e-6e2f54c2b7a1";
  const std::string null = "00000000-0000-0000-0000-000000000000";
  ASSERT_TRUE(
      testsupport::makeCardImage(work / "a.img", why, {.uuid = one}) &&
      testsupport::makeCardImage(work / "b.img", why, {.uuid = "7c1e3b2a-8a44-4f0b-b3d6-2f9a0c61e5d4"}) &&
      testsupport::makeCardImage(work / "copy.img", why, {.uuid = one}) &&
      testsupport::makeCardImage(work / "null1.img", why, {.uuid = null}) &&
      testsupport::makeCardImage(work / "null2.img", why, {.uuid = null}))
      << why;
  testsupport::CardReader reader(work / "reader");
  const auto insert = [&](const char* image, const std::string& vendors) {
    EXPECT_TRUE(reader.insert(work / image));
    writeCard(work / "reader");
    put(work / "reader/POSITION/VCTMAP/VENDER.DAT", vendors);
    return identityOf(work / "reader");
  };
  const std::optional<CardIdentity> a = insert("a.img", "card a");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->serial, "fs-uuid:0d8b4a5c5f5e4d369d0e6e2f54c2b7a1");
  EXPECT_FALSE(IsSameWholeCard(insert("b.img", "card a"), a));     // the same bytes, another serial
  EXPECT_FALSE(IsSameWholeCard(insert("copy.img", "card b"), a));  // the serial, other bytes
  EXPECT_TRUE(IsSameWholeCard(insert("copy.img", "card a"), a));   // a copy byte for byte
  ASSERT_TRUE(reader.insert(work / "a.img"));
  ASSERT_TRUE(reader.sameDeviceAsBefore());
  EXPECT_TRUE(IsSameWholeCard(identityOf(work / "reader"), a));

  const std::optional<CardIdentity> null1 = insert("null1.img", "card null 1");
  ASSERT_TRUE(null1);
  EXPECT_EQ(null1->serial, "");
  EXPECT_FALSE(IsSameWholeCard(insert("null2.img", "card null 2"), null1));
  ASSERT_TRUE(reader.insert(work / "null1.img"));
  ASSERT_TRUE(reader.sameDeviceAsBefore());
  EXPECT_TRUE(IsSameWholeCard(identityOf(work / "reader"), null1));
}

// A look told to give up reads no more of the card, whatever part it is in: it identifies no card
// by its serial and management files alone either, and a look at the drive finds no card there.
TEST(CardIdentityTest, ALookToldToGiveUpIdentifiesNoCard) {
  testsupport::TempDir dir;
  const fs::path card = dir.path() / "card";
  writeCard(card);
  const platform::FileDescriptor root(::open(card.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  std::atomic<bool> stop{true};
  EXPECT_EQ(IdentifyCardAt(root.get(), false, &stop), std::nullopt);
  EXPECT_EQ(IdentifyCardAt(root.get(), true, &stop), std::nullopt);
  platform::setCurrentDrives(platform::DriveTable::parse("E=removable:" + card.string()));
  const convoya::CardLook look = convoya::LookAtCard('E', convoya::CardLookDepth::kManagement, &stop);
  EXPECT_FALSE(look.holdsCard);
  EXPECT_EQ(look.card, std::nullopt);
  stop = false;
  EXPECT_NE(IdentifyCardAt(root.get(), false, &stop), std::nullopt);
  EXPECT_NE(convoya::LookAtCard('E', convoya::CardLookDepth::kManagement, &stop).card, std::nullopt);
  platform::setCurrentDrives(platform::DriveTable());
}

}  // namespace
}  // namespace convoyatest
