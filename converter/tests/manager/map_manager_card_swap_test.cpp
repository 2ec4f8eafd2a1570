// Cards as the file systems they are, coming and going in one reader during a write: ext4 images
// mounted one after the other at the card drive's folder, from the reader's loop device whenever
// it is free (testing/support/card_images.h). Device, inode and mount id do not tell such cards
// apart once the first is gone; the run's hold of its card does.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "testing/support/card_change.h"
#include "testing/support/card_images.h"
#include "testing/support/parts_needed.h"
#include "tests/manager/manager_fixture.h"

namespace tilewright::testing {
namespace {

namespace fs = std::filesystem;
using Code = KDF2MapManagerException;

class MapManagerCardSwapTest : public ManagerFixture {
 protected:
  void SetUp() override {
    std::string why;
    if (!testsupport::enterOwnMountNamespace(why)) ORLIQUE_CANNOT_SET_UP(why);
    ASSERT_TRUE(testsupport::makeCardImage(first_, why) && testsupport::makeCardImage(second_, why)) << why;
    ManagerFixture::SetUp();
  }
  void TearDown() override {
    reader_.reset();
    ManagerFixture::TearDown();
  }

  void Reserve() {
    for (int column = 0; column < 3; ++column)
      manager_->SelectMeshByTerravaZuyou(static_cast<std::int16_t>(Level0Sheet(column, 1)), 0, 0);
  }
  void GiveBack() {
    for (int column = 0; column < 3; ++column)
      manager_->DeselectMeshByTerravaZuyou(static_cast<std::int16_t>(Level0Sheet(column, 1)), 0, 0);
  }
  // Puts the card of `image` in the reader and chooses it, as the program does on its insertion.
  void Insert(const fs::path& image) {
    ASSERT_TRUE(reader_->insert(image));
    manager_ ? (void)Reopen(0) : (void)OpenOnCard(0);
  }
  // Runs a write during which, at the chosen call, the card is pulled and `then` happens; the
  // run's code.
  std::int32_t WriteWhile(
      testsupport::ChangeAtCall::When when, const std::function<void()>& then,
      testsupport::ChangeAtCall::Moment moment = testsupport::ChangeAtCall::Moment::kAfter) {
    const std::shared_ptr<platform::FileSystem> host = platform::currentFileSystem();
    platform::setCurrentFileSystem(
        std::make_shared<testsupport::ChangeAtCall>(host, std::move(when), then, moment));
    const std::int32_t code = RunToEnd(true);
    platform::setCurrentFileSystem(host);
    return code;
  }
  // Pulls the first card and puts the second in, as fast as a user can.
  void Swap() {
    reader_->pull();
    ASSERT_TRUE(reader_->insert(second_));
  }

  testsupport::TempDir images_;
  fs::path first_ = images_ / "first.img";
  fs::path second_ = images_ / "second.img";
  std::unique_ptr<testsupport::CardReader> reader_ = std::make_unique<testsupport::CardReader>(card_.path());
};

bool TileRenamed(const std::string& call, const fs::path& path) {
  return call == "rename" && path.extension() == ".MAP";
}
bool TileRemoved(const std::string& call, const fs::path& path) {
  return call == "remove" && path.extension() == ".MAP";
}

// The second card holds the same three sheets as the write puts on the first, or gives back from
// it; the first is swapped for it in the middle of the write. The second is left byte for byte as
// it was. A write that adds tiles, which it cannot put in place unsynced, tells the card removed;
// one that gives every sheet back makes the rest of its removals, its record's last, on the first
// card through its hold (its file system lives on, lazily unmounted) and tells it done.
TEST_F(MapManagerCardSwapTest, ACardSwappedInTheReaderDuringAWriteIsLeftAsItWas) {
  Insert(second_);
  Reserve();
  ASSERT_EQ(RunToEnd(true), 0);
  const testsupport::FolderContents secondCard = testsupport::folderContents(card_.path());
  reader_->pull();

  struct Case {
    const char* what;
    bool giveBack;
    testsupport::ChangeAtCall::When when;
    std::int32_t code;
  };
  const Case cases[] = {
      {"a first write", false, testsupport::nthCall(10, TileRenamed), Code::DriveNotFound},
      {"a write that gives every sheet back", true, testsupport::nthCall(3, TileRemoved), 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Insert(first_);
    if (c.giveBack) {
      Reserve();
      ASSERT_EQ(RunToEnd(true), 0);
      Reopen(0);
      GiveBack();
    } else {
      Reserve();
    }
    EXPECT_EQ(WriteWhile(c.when, [&] { Swap(); }), c.code);
    EXPECT_EQ(testsupport::changesBetween(secondCard, testsupport::folderContents(card_.path())),
              std::vector<std::string>{});
    reader_->pull();
    // The first card, back in the reader, is put right when looked at and written again.
    Insert(first_);
    Reserve();
    EXPECT_EQ(RunToEnd(true), 0);
    EXPECT_EQ(testsupport::changesBetween(secondCard, testsupport::folderContents(card_.path())),
              std::vector<std::string>{});
    reader_->pull();
    ASSERT_TRUE(reader_->insert(first_));
    fs::remove_all(card_.path() / "POSITION");
    reader_->pull();
  }
}

// A first write is done once its map set file has its name, the last of its files. The card
// swapped for another at that moment (lazily unmounted, as a desktop does with a card still held)
// keeps the whole map, as an uncut write leaves it, and the run says the map is written; nothing
// of it is taken back through the held folder. The other card is left as it was.
TEST_F(MapManagerCardSwapTest, AWriteWhoseMapSetIsInPlaceWhenTheCardIsSwappedIsDoneOnIt) {
  Insert(first_);
  Reserve();
  ASSERT_EQ(RunToEnd(true), 0);
  const testsupport::FolderContents written = testsupport::folderContents(card_.path());
  fs::remove_all(card_.path() / "POSITION");
  const testsupport::FolderContents empty = testsupport::folderContents(card_.path());
  reader_->pull();
  // The other card holds a map of its own.
  Insert(second_);
  manager_->SelectMeshByTerravaZuyou(static_cast<std::int16_t>(Level0Sheet(3, 3)), 0, 0);
  ASSERT_EQ(RunToEnd(true), 0);
  const testsupport::FolderContents secondCard = testsupport::folderContents(card_.path());
  reader_->pull();

  using Moment = testsupport::ChangeAtCall::Moment;
  const auto mapSetNamed = [](const std::string& call, const fs::path& path) {
    return call == "rename" && path.filename() == "MAPMNG.DAT";
  };
  const auto mapSetFolderSynced = [](const std::string& call, const fs::path& path) {
    return call == "flushTogether" && path.filename() == "DATA";
  };
  struct Case {
    const char* what;
    testsupport::ChangeAtCall::When when;
    Moment moment;
  };
  const Case cases[] = {{"after the map set file's rename", mapSetNamed, Moment::kAfter},
                        {"during the sync of its folder", mapSetFolderSynced, Moment::kDuring},
                        {"after the sync of its folder", mapSetFolderSynced, Moment::kAfter}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Insert(first_);
    Reserve();
    const auto swap = [&] { Swap(); };
    EXPECT_EQ(WriteWhile(c.when, swap, c.moment), 0);
    MapRectangle tile;
    std::int16_t level = -1;
    EXPECT_TRUE(manager_->GetFirstWrittenKDF2Mesh(&tile, &level));
    EXPECT_EQ(testsupport::changesBetween(secondCard, testsupport::folderContents(card_.path())),
              std::vector<std::string>{});
    reader_->pull();
    // Back in the reader and looked at, as at the program's next start.
    Insert(first_);
    EXPECT_EQ(testsupport::changesBetween(written, testsupport::folderContents(card_.path())),
              std::vector<std::string>{});
    fs::remove_all(card_.path() / "POSITION");
    ASSERT_EQ(testsupport::folderContents(card_.path()), empty);
    reader_->pull();
  }
}

// A give-back of every sheet cut off on one card (its commit made), and that card's files copied, with
// their times, onto another card: the write was noted on the first card, so the record on the second
// is only offered, never put right on the program's own word. Back in the reader, the first card is.
TEST_F(MapManagerCardSwapTest, ACutCardCopiedOntoAnotherCardIsOfferedNotPutRightUnasked) {
  Insert(first_);
  Reserve();
  ASSERT_EQ(RunToEnd(true), 0);
  Reopen(0);
  GiveBack();
  std::uint64_t run = 0;
  notes_.onNote = [&](std::uint64_t noted) { run = noted; };
  EXPECT_NE(WriteCutOffAfter(testsupport::nthCall(2, TileRemoved)), 0);
  ASSERT_NE(run, 0u);
  ASSERT_NE(notes_.CardOf(run), "") << "the card keeps no serial";
  const fs::path record = card_.path() / "POSITION/VCTMAP/QRVKDF2" / RunRecord::kFileName;
  ASSERT_TRUE(fs::exists(record));
  const fs::path copy = images_ / "copy";
  testsupport::copyTreeKeepingTimes(card_.path(), copy);
  reader_->pull();

  Insert(second_);
  testsupport::copyTreeKeepingTimes(copy, card_.path());
  const testsupport::FolderContents copied = testsupport::folderContents(card_.path());
  Reopen(0);
  EXPECT_EQ(testsupport::changesBetween(copied, testsupport::folderContents(card_.path())), std::vector<std::string>{});
  KDF2CutWrite offer;
  EXPECT_TRUE(manager_->GetCutWriteOffered(&offer));
  EXPECT_FALSE(offer.ownWrite);
  reader_->pull();

  Insert(first_);
  EXPECT_FALSE(fs::exists(record));
  KDF2CutWrite done;
  EXPECT_TRUE(manager_->TakePutRightDone(&done));
  EXPECT_TRUE(done.finished);
  EXPECT_FALSE(fs::exists(card_.path() / "POSITION/VCTMAP/QRVKDF2/DATA/MAPMNG.DAT"));
}

// A card pulled out while its file system is still mounted fails what reaches it with EIO: the run
// tells the card removed, not a write-protected card.
TEST_F(MapManagerCardSwapTest, ACardPulledWhileMountedIsToldRemoved) {
  Insert(first_);
  Reserve();
  EXPECT_EQ(WriteWhile(testsupport::nthCall(10, TileRenamed), [&] { ASSERT_TRUE(reader_->failAsPulled()); }),
            Code::DriveNotFound);
}

}  // namespace
}  // namespace tilewright::testing
