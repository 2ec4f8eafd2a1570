// Card files are untrusted: every cut-short or damaged file read back gives a bad header,
// never a crash or a read beyond what the file holds.
#include <cerrno>
#include <functional>
#include <random>

#include "card_fixture.h"
#include "testing/support/fault_file_system.h"

namespace tilewright::testing {
namespace {

const std::string kData = "POSITION/VCTMAP/QRVKDF2/DATA/";

class CardReadersRobustnessTest : public CardTest {
 protected:
  // Puts one sound sample of each file under test on the card, with entries in it, so that cuts
  // and damage can hit the records as well as the headers.
  void SetUp() override {
    CardTest::SetUp();
    Select(set_);
    set_.vendors.records[0].SetRights("(C)");
    set_.mapSet.SetLevelCount(3);
    set_.mapSet.AddIconName("QUEN1010");
    set_.iconDefs.Add("ABC");
    // Five bytes that end in a lone lead byte: an odd length and half a character, which must come
    // back unchanged.
    set_.iconDefs.Add("\x88\x9f\x88\x9f\x88");
    IconSet& icons = set_.iconSets["QUEN1010"];
    icons.SetSize(3, 2);
    icons.AddIcon({1, 2, 3, 4, 5, 6});
    icons.AddIcon({6, 5, 4, 3, 2, 1});
    set_.WriteVendorsStylesAndIconDefs();
    set_.WriteMapSet();
    set_.WriteIconFiles();
  }

  // Root and directory set without reading anything from the card.
  static void Prepare(CardFileSet& set) {
    // Select is not used here because it calls ReadVendors, which would throw on a damaged
    // VENDER.DAT before the reader under test runs.
    set.SetRoot(kRoot);
    set.SelectVendor(set.vendors.Append("QRVKDF2"));
    set.iconSets["QUEN1010"];
  }

  // A file, relative to the card's root, and the call that reads it into a prepared set.
  struct Reader {
    std::string file;
    std::function<void(CardFileSet&)> read;
  };
  std::vector<Reader> Readers() {
    return {
        {"POSITION/VCTMAP/VENDER.DAT", [](CardFileSet& s) { s.ReadVendors(); }},
        {kData + "MAPMNG.DAT",
         [](CardFileSet& s) {
           // Reads the record directly, so the outcome depends on the file's bytes alone and not
           // on a comparison with the set's own map set.
           CardFileReader reader;
           ASSERT_TRUE(reader.Open(s.DataFolder() + "\\MAPMNG.DAT"));
           CardInput in(reader);
           MapSetRecord().Read(in);
         }},
        {kData + "ICONDEF.DAT", [](CardFileSet& s) { s.ReadIconDefinitions(); }},
        {kData + "ICON/QUEN1010.ICO", [](CardFileSet& s) { s.ReadIconFiles(); }},
    };
  }

  CardFileSet set_;
};

TEST_F(CardReadersRobustnessTest, EveryTruncationIsABadHeader) {
  for (const Reader& reader : Readers()) {
    const std::vector<std::uint8_t> whole = ReadHost(reader.file);
    ASSERT_FALSE(whole.empty()) << reader.file;
    // Starts at 0, so an empty file has to be a bad header too, unlike a missing one. The full
    // length is left out because that file is valid.
    for (std::size_t length = 0; length < whole.size(); ++length) {
      WriteHost(reader.file, std::vector<std::uint8_t>(whole.begin(), whole.begin() + length));
      CardFileSet set;
      Prepare(set);
      EXPECT_EQ(CatchKdf2([&] { reader.read(set); }), (KDF2Exception{4, 0}))
          << reader.file << " cut to " << length;
    }
    WriteHost(reader.file, whole);
  }
}

TEST_F(CardReadersRobustnessTest, DamagedBytesNeverEscapeAsAnythingButABadHeader) {
  // The fixed seed makes a failing round repeatable; the standard defines the generator's
  // sequence.
  std::mt19937 random(20041215);
  for (const Reader& reader : Readers()) {
    const std::vector<std::uint8_t> whole = ReadHost(reader.file);
    for (int round = 0; round < 300; ++round) {
      std::vector<std::uint8_t> damaged = whole;
      // Overwrites one to four bytes; a position may come up twice, or get the value it already
      // had.
      for (int flips = 1 + static_cast<int>(random() % 4); flips > 0; --flips) {
        damaged[random() % damaged.size()] = static_cast<std::uint8_t>(random());
      }
      WriteHost(reader.file, damaged);
      CardFileSet set;
      Prepare(set);
      const KDF2Exception error = CatchKdf2([&] { reader.read(set); });
      // No error is a valid outcome, since damage to a pixel or a name leaves a readable file. An
      // exception of another type is not caught by CatchKdf2 and fails the test.
      EXPECT_TRUE(error == (KDF2Exception{0, 0}) || error == (KDF2Exception{4, 0})) << reader.file;
    }
    WriteHost(reader.file, whole);
  }
}

TEST_F(CardReadersRobustnessTest, OnlyAMissingFileIsAbsentAndAnyOtherFailureToReadIsAnError) {
  using Scope = testsupport::FileFault::Scope;
  const std::vector<std::pair<std::string, std::function<void(CardFileSet&)>>> readers = {
      {"POSITION/VCTMAP/VENDER.DAT", [](CardFileSet& s) { s.ReadVendors(); }},
      {kData + "MAPMNG.DAT", [](CardFileSet& s) { s.MapSetExists(); }},
      {kData + "MAPMNG.DAT", [](CardFileSet& s) { s.MapSetCheck(); }},
      {kData + "ICONDEF.DAT", [](CardFileSet& s) { s.ReadIconDefinitions(); }},
      {kData + "ICON/QUEN1010.ICO", [](CardFileSet& s) { s.ReadIconFiles(); }},
  };
  for (const auto& [file, read] : readers) {
    for (const int errorNumber : {EIO, EACCES, EMFILE}) {
      for (const bool folder : {false, true}) {
        SCOPED_TRACE(file + (folder ? ": its folder cannot be listed, errno " : ": errno ") +
                     std::to_string(errorNumber));
        // The fault hits the file itself or its parent folder, and ends with this pass of the
        // loop, before the file is removed below.
        testsupport::ScopedFileFault fault(folder ? Host(file).parent_path() : Host(file),
                                           {errorNumber, std::nullopt, Scope::kReads});
        CardFileSet set;
        Prepare(set);
        // Code 1 sets a failed read apart from a bad header, which has code 4; the subcode is left
        // open.
        EXPECT_EQ(CatchKdf2([&] { read(set); }).code, 1);
      }
    }
    SCOPED_TRACE(file + " missing");
    const std::vector<std::uint8_t> whole = ReadHost(file);
    std::filesystem::remove(Host(file));
    CardFileSet set;
    Prepare(set);
    // With the file gone and no fault in place, the same calls must return without an exception.
    EXPECT_EQ(CatchKdf2([&] { read(set); }), (KDF2Exception{0, 0}));
    WriteHost(file, whole);
  }
  CardFileSet set;
  Prepare(set);
  std::filesystem::remove_all(Host(kData));
  EXPECT_FALSE(set.MapSetExists());
  // With the whole data folder gone there is no map set to disagree with, so the check passes.
  EXPECT_TRUE(set.MapSetCheck());
}

TEST_F(CardReadersRobustnessTest, IconDefinitionIndexesBeyondTheFilesEntriesAreSkipped) {
  const std::string file = kData + "ICONDEF.DAT";
  std::vector<std::uint8_t> bytes = ReadHost(file);
  // The header, then "ABC" as 4 + 4 bytes with its padding, then the five-byte name as 4 + 6. The
  // second entry therefore starts at 24, with its index in the first two bytes, high byte first.
  ASSERT_EQ(bytes.size(), 16u + 8u + 10u);  // "ABC" at index 2, the five-byte name at 3
  bytes[24] = 0xFF;                         // the second entry claims index 65535
  bytes[25] = 0xFF;
  WriteHost(file, bytes);
  CardFileSet set;
  Prepare(set);
  set.ReadIconDefinitions();
  // Two fixed entries and "ABC"; the entry with index 65535 must not stretch the list.
  ASSERT_EQ(set.iconDefs.names.size(), 3u);
  EXPECT_EQ(set.iconDefs.names[2], "ABC");

  // Written back, the list holds what was read and no run of empty names.
  set.WriteVendorsStylesAndIconDefs();
  EXPECT_EQ(ReadHost(file).size(), 16u + 8u);

  // The highest index that two entries can reach is still read, whatever their order.
  bytes[17] = 3;
  // The first entry now has index 3 and the second index 2. Two fixed entries and two from the
  // file make 3 the highest index allowed, even when it comes first.
  bytes[24] = 0;
  bytes[25] = 2;
  WriteHost(file, bytes);
  CardFileSet swapped;
  Prepare(swapped);
  swapped.ReadIconDefinitions();
  ASSERT_EQ(swapped.iconDefs.names.size(), 4u);
  EXPECT_EQ(swapped.iconDefs.names[3], "ABC");
  EXPECT_EQ(swapped.iconDefs.names[2], "\x88\x9f\x88\x9f\x88");
}

}  // namespace
}  // namespace tilewright::testing
