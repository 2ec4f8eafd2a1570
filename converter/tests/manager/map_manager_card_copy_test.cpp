// A card is changed by the converter's look only where a run of the converter's own left a record of
// changes it did not finish. A card being copied into the card's folder while the program looks at
// it holds, between its files, what a cut-off write would have left (tiles without their map set, a
// vendor list without its folder, a map set without its tiles): all of it stays, whatever order the
// files come in, and so does a card moved in whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "cardfiles/run_record.h"
#include "testing/support/card_change.h"
#include "tests/manager/manager_fixture.h"

namespace tilewright::testing {
namespace {

namespace fs = std::filesystem;

bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

class MapManagerCardCopyTest : public ManagerFixture {
 protected:
  // The converter looks at the card as at the program's start (a new converter) or as when the
  // card comes back (the same converter).
  void Look() {
    if (++looks_ % 2 == 0)
      Reopen(0);
    else
      manager_->ReadCardAgain('E');
  }
  // Copies one file as a file manager does: its folders first, then its bytes in two writes, the
  // converter looking after the folders and between the writes.
  void CopyIn(const std::string& name, const std::string& bytes) {
    const fs::path to = card_.path() / name;
    fs::create_directories(to.parent_path());
    Look();
    std::ofstream out(to, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size() / 2));
    out.flush();
    Look();
    out.write(bytes.data() + bytes.size() / 2, static_cast<std::streamsize>(bytes.size() - bytes.size() / 2));
    out.close();
    Look();
  }
  void EmptyTheCard() {
    for (const auto& entry : fs::directory_iterator(card_.path())) fs::remove_all(entry.path());
  }

  int looks_ = 0;
};

TEST_F(MapManagerCardCopyTest, ACardCopiedInWhileTheConverterLooksLosesNothing) {
  OpenOnCard(0);
  Reserve({{1, 1}, {2, 1}, {2, 2}}, true);
  ASSERT_EQ(RunToEnd(true), 0);
  // The start-position file a write leaves beside the map, and a file of the user's own.
  fs::create_directories(card_.path() / "PALM/PROGRAMS/LMP2");
  std::ofstream(card_.path() / "PALM/PROGRAMS/LMP2/LMPMAP.dat", std::ios::binary) << "start position";
  std::ofstream(card_.path() / "CARDEL.IND") << "card";
  const testsupport::FolderContents card = testsupport::folderContents(card_.path());
  std::vector<std::pair<std::string, std::string>> cardFiles;
  for (const auto& [name, bytes] : card)
    if (name.back() != '/') cardFiles.emplace_back(name, bytes);
  ASSERT_GT(cardFiles.size(), 20u);

  const std::string map = "POSITION/VCTMAP/QRVKDF2/";
  const auto tile = [&](const std::string& name) {
    return StartsWith(name, map) && !StartsWith(name, map + "DATA/");
  };
  const auto data = [&](const std::string& name) { return StartsWith(name, map + "DATA/"); };
  const auto rank = [](std::vector<std::function<bool(const std::string&)>> groups) {
    return [groups](const std::string& name) {
      for (std::size_t i = 0; i < groups.size(); ++i)
        if (groups[i](name)) return i;
      return groups.size();
    };
  };
  const auto vendors = [](const std::string& name) { return name == "POSITION/VCTMAP/VENDER.DAT"; };
  const auto palm = [](const std::string& name) { return StartsWith(name, "PALM/"); };
  const struct {
    const char* what;
    std::function<std::size_t(const std::string&)> rank;
  } orders[] = {
      {"the tiles first", rank({tile, data, vendors, palm})},
      {"the map set's files first", rank({data, vendors, tile, palm})},
      {"the marker and the start-position file first, the vendor list next",
       rank({palm, vendors, data, tile})},
      {"as the folders list them, backwards", rank({})},
  };
  for (const auto& order : orders) {
    SCOPED_TRACE(order.what);
    EmptyTheCard();
    std::vector<std::pair<std::string, std::string>> files = cardFiles;
    if (std::string(order.what).find("backwards") != std::string::npos)
      std::reverse(files.begin(), files.end());
    std::stable_sort(files.begin(), files.end(),
                     [&](const auto& a, const auto& b) { return order.rank(a.first) < order.rank(b.first); });
    for (const auto& [name, bytes] : files) CopyIn(name, bytes);
    Look();
    EXPECT_EQ(testsupport::changesBetween(card, testsupport::folderContents(card_.path())),
              std::vector<std::string>{});
    if (::testing::Test::HasFailure()) return;
  }

  // Moved in whole, as a file manager moves a folder on one disk: each top folder takes its name in
  // the card's folder in one step, the converter looking in between.
  const fs::path elsewhere = dir / "moved";
  fs::create_directories(elsewhere);
  for (const auto& entry : fs::directory_iterator(card_.path()))
    fs::rename(entry.path(), elsewhere / entry.path().filename());
  for (const char* top : {"POSITION", "CARDEL.IND", "PALM"}) {
    Look();
    fs::rename(elsewhere / top, card_.path() / top);
  }
  Look();
  EXPECT_EQ(testsupport::changesBetween(card, testsupport::folderContents(card_.path())),
            std::vector<std::string>{});
}

// A record of an unfinished write that cannot be read (damaged, cut short, of another version)
// names nothing to put right: the card is left as it is, whatever it holds, the look says so, and
// no run starts on the card until the record is gone.
TEST_F(MapManagerCardCopyTest, ARecordThatCannotBeReadLeavesTheCardAsItIsAndNoRunStarts) {
  OpenOnCard(0);
  Reserve({{1, 1}}, true);
  ASSERT_EQ(RunToEnd(true), 0);
  const fs::path record = card_.path() / "POSITION/VCTMAP/QRVKDF2" / RunRecord::kFileName;
  std::ofstream(record, std::ios::binary) << "ORUN, cut short";
  const testsupport::FolderContents card = testsupport::folderContents(card_.path());
  const auto code = [](const std::function<void()>& call) {
    try {
      call();
    } catch (const KDF2MapManagerException& e) {
      return e.code();
    }
    return 0;
  };
  EXPECT_EQ(code([&] { Reopen(0); }), KDF2MapManagerException::WriteRecordUnreadable);
  EXPECT_EQ(code([&] { manager_->ReadCardAgain('E'); }), KDF2MapManagerException::WriteRecordUnreadable);
  EXPECT_EQ(code([&] { manager_->GetMaxKDF2Level(); }), KDF2MapManagerException::WriteRecordUnreadable);
  EXPECT_EQ(code([&] { manager_->StartCopyAndDeleteMap(); }), KDF2MapManagerException::WriteRecordUnreadable);
  EXPECT_EQ(code([&] { manager_->StartCalculateSize(); }), KDF2MapManagerException::WriteRecordUnreadable);
  EXPECT_EQ(testsupport::changesBetween(card, testsupport::folderContents(card_.path())),
            std::vector<std::string>{});
  // Gone (the map data deleted), the card is written again.
  fs::remove(record);
  Reopen(0);
  Reserve({{2, 2}}, true);
  EXPECT_EQ(RunToEnd(true), 0);
}

}  // namespace
}  // namespace tilewright::testing
