// Packs made by the synthetic disc builder, read through the disc map reader.

#include <gtest/gtest.h>

#include "discora/discora.h"
#include "pack_index_fixture.h"
#include "packindex/pack_index.h"
#include "terrava/terrava.h"
#include "testing/discbuilder/disc_builder.h"

namespace packtest {
namespace {

// The title also begins text1, so labels with different titles differ in two fields. shortText2
// has 15 characters, more than the 12 that SameMap needs.
discbuilder::LabelSpec label(const std::string& title, std::uint8_t minor = 2) {
  discbuilder::LabelSpec recipe;
  recipe.minorVersion = minor;
  recipe.title = title;
  recipe.text1 = title + " text one";
  recipe.text2 = "text two";
  recipe.text3 = "text three";
  recipe.shortText1 = "SHORT ONE";
  recipe.shortText2 = "SECOND SHORT 16";
  return recipe;
}

std::string writePack(const std::filesystem::path& folder, const std::string& name,
                      const discbuilder::LabelSpec& recipe) {
  std::filesystem::create_directories(folder);
  discbuilder::DiscBuilder(recipe).writeMapFile(folder / name);
  return (folder / name).string();
}

TerravaMapID mapIDOf(const std::string& path) {
  const std::int16_t handle = terrava_open(path.c_str(), TerravaOpenMode::read);
  // The ID is copied out before the handle is closed, so the result does not depend on the open
  // map.
  const TerravaMapID id = terrava_getMapInfo(handle)->mapID();
  terrava_close(handle);
  return id;
}

// Pads with blanks, not NULs, as the label fields of the built discs are expected to read back.
std::string padded(const std::string& text, std::size_t length) {
  std::string out = text;
  out.resize(length, ' ');
  return out;
}

using PackIndexDiscTest = PackFolderTest;

TEST_F(PackIndexDiscTest, IndexOfBuiltPacksReadsBackEqualAndMatchesTheirMaps) {
  // The same label on "1.mf" and "1.if" is what makes the two companions later on.
  const std::string kanto = writePack(installPacks_, "1.mf", label("KANTO"));
  const std::string kantoInfo = writePack(installPacks_, "1.if", label("KANTO"));
  const std::string kansai = writePack(installPacks_, "2.ff", label("KANSAI", 1));
  // The name passes the rebuild's filter, a leading digit and a known extension, so the file is
  // really tried and then left out because it cannot be read.
  packtest::writeText(installPacks_ / "3.mf", "not a map at all");
  // More packs than the reader has map handles: each is closed after its identity is read.
  for (int i = 10; i < 20; ++i) writePack(installPacks_, std::to_string(i) + ".if", label("EXTRA"));

  std::vector<std::string> folders;
  GetPackFolders(folders);
  PackIndexList list;
  ASSERT_TRUE(LoadPackIndex(list, folders));  // no index yet: rebuilt
  // One ".mf", eleven ".if" and one ".ff"; "3.mf" is missing. The rebuild goes extension by
  // extension, which puts "2.ff" last at index 12.
  ASSERT_EQ(list.GetCount(), 13);
  EXPECT_EQ(list.EntryAt(0)->path, kanto);
  EXPECT_EQ(list.EntryAt(1)->path, kantoInfo);  // by name: "1.if" before "10.if"
  // '.' sorts before '0', so "1.if" precedes "10.if".
  EXPECT_EQ(list.EntryAt(2)->path, (installPacks_ / "10.if").string());
  EXPECT_EQ(list.EntryAt(12)->path, kansai);
  // The number comes from the pack appended last, "2.ff", giving 2 + 1 = 3, and not from the
  // highest name, "19.if".
  EXPECT_EQ(list.headerValue, 3u);

  const PackIndexEntry& map = *list.EntryAt(0);
  EXPECT_EQ(map.formatMajor, 2);
  EXPECT_EQ(map.formatMinor, 2);
  EXPECT_EQ(map.texts[PackIndexEntry::title].bytes(), padded("KANTO", 32));
  EXPECT_EQ(map.texts[PackIndexEntry::longText1].bytes(), padded("KANTO text one", 128));
  EXPECT_EQ(map.texts[PackIndexEntry::shortText2].bytes(), padded("SECOND SHORT 16", 16));
  EXPECT_EQ(list.EntryAt(12)->formatMinor, 1);
  EXPECT_TRUE(map.MatchesMapID(mapIDOf(kanto)));
  EXPECT_FALSE(map.MatchesMapID(mapIDOf(kansai)));
  EXPECT_EQ(list.FindCompanion(&map), list.EntryAt(1));
  // A combined pack carries its own information, so the search ends at the entry itself.
  EXPECT_EQ(list.FindCompanion(list.EntryAt(12)), list.EntryAt(12));
  // Preset to a value CountMapPacks never gives, which shows that it was written.
  int first = -2;
  EXPECT_EQ(list.CountMapPacks(first), 2);
  EXPECT_EQ(first, 0);

  PackIndexList read;
  // This time the index written by the rebuild is read. It holds bare file names, and joining them
  // to the folder again must give the same full paths.
  ASSERT_TRUE(LoadPackIndex(read, folders));
  ASSERT_EQ(read.GetCount(), list.GetCount());
  EXPECT_EQ(read.headerValue, list.headerValue);
  for (int i = 0; i < read.GetCount(); ++i) EXPECT_EQ(*read.EntryAt(i), *list.EntryAt(i)) << i;
  // The unreadable "3.mf" goes to reportIgnoredError and must not lead to a message for the user.
  EXPECT_TRUE(messages_.empty());
}

TEST_F(PackIndexDiscTest, PacksOfAllThreeFoldersAreListedInFolderOrder) {
  const auto lumaraRoot = root_ / "lumara";
  const auto paldoRoot = root_ / "paldo";
  setLumaraRoot(lumaraRoot);
  setPaldoRoot(paldoRoot);
  const std::string installPack = writePack(installPacks_, "1.mf", label("INSTALL"));
  const std::string lumaraPack = writePack(lumaraRoot / "VolumeManager", "5.ff", label("LUMARA"));
  const std::string paldoPack = writePack(paldoRoot / "VolumeManager", "7.mf", label("PALDO"));
  // The other products' folders carry indexes of their own; they are read, never rebuilt.
  for (const auto& [folder, path] : {std::pair{lumaraRoot / "VolumeManager", lumaraPack},
                                     std::pair{paldoRoot / "VolumeManager", paldoPack}}) {
    PackIndexList own;
    auto entry = std::make_unique<PackIndexEntry>();
    entry->FillFromFile(path);
    // FillFromFile leaves the path empty, so it is set by hand.
    entry->path = path;
    entry->name = "own";
    own.Append(std::move(entry));
    // Differs from the 2 that rebuilding the install folder gives for "1.mf", so the check below
    // can tell which index came last.
    own.headerValue = 9;
    ASSERT_TRUE(WritePackIndex(own, folder.string()));
  }

  std::vector<std::string> folders;
  GetPackFolders(folders);
  ASSERT_EQ(folders.size(), 3u);
  PackIndexList list;
  // The install folder has no index yet and is rebuilt, which clears the list; it therefore has to
  // come before the folders whose entries are to be kept.
  ASSERT_TRUE(LoadPackIndex(list, folders));
  ASSERT_EQ(list.GetCount(), 3);
  EXPECT_EQ(list.EntryAt(0)->path, installPack);
  EXPECT_EQ(list.EntryAt(1)->path, lumaraPack);
  EXPECT_EQ(list.EntryAt(2)->path, paldoPack);
  EXPECT_TRUE(list.EntryAt(2)->MatchesMapID(mapIDOf(paldoPack)));
  EXPECT_EQ(list.headerValue, 9u);  // the last index read sets it
  EXPECT_TRUE(std::filesystem::exists(installPacks_ / "Voyelle.idx"));
}

TEST_F(PackIndexDiscTest, VersionOneIndexIsRefilledFromThePacks) {
  const auto folder = root_ / "lumara" / "VolumeManager";
  const std::string map = writePack(folder, "1.mf", label("TOHOKU"));
  const std::string info = writePack(folder, "1.if", label("TOHOKU"));
  packtest::writeText(folder / "2.mf", "not a map");
  const std::string broken = (folder / "2.mf").string();
  Bytes index;
  // Version 1, header value 2, two entries. Version 1 makes the load refill each entry from its
  // pack and read a second path after it.
  putU16(index, 1);
  putU32(index, 2);
  putU32(index, 2);
  // The broken pack comes first with an empty second path: it gives no entry and no companion, yet
  // its second path must still be read for the next entry to start at the right byte.
  for (const auto& [first, second] : {std::pair{broken, std::string()}, std::pair{map, info}}) {
    putString(index, "NAME");
    index.push_back(2);
    index.push_back(0);
    // Five bytes can never match a 32-byte title, so the MatchesMapID checks below pass only if
    // the texts were replaced from the packs.
    for (int i = 0; i < 6; ++i) putText(index, "stale");
    putString(index, first);
    putString(index, second);
  }
  writeFile(folder / "Voyelle.idx", index);

  PackIndexList list;
  ASSERT_TRUE(LoadPackIndex(list, {folder.string()}));
  ASSERT_EQ(list.GetCount(), 2);
  EXPECT_EQ(list.EntryAt(0)->path, map);
  // The second path became an entry of its own, because the list held no information or combined
  // pack of the same map.
  EXPECT_EQ(list.EntryAt(1)->path, info);
  EXPECT_TRUE(list.EntryAt(0)->MatchesMapID(mapIDOf(map)));
  EXPECT_TRUE(list.EntryAt(1)->MatchesMapID(mapIDOf(map)));
}

}  // namespace
}  // namespace packtest
