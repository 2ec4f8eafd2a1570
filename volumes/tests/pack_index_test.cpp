// The index format, loading, writing, rebuilding and pack folders, with packs whose identity a
// fake reader takes from their text ("title" or "title|second short text"; "BAD" is not a map,
// "NOINFO" has no map information).

#include "packindex/pack_index.h"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

#include "basalis/file.h"
#include "discora/discora.h"
#include "pack_index_fixture.h"
#include "platform/text.h"

namespace packtest {
namespace {

// Has three outcomes, which the index code must tell apart: an exception for a file that is
// missing or not a map, nullopt for a map without information, and an identity otherwise. For
// "MAP|XYZ" the title is "MAP" and the second short text "XYZ", both padded by identity().
std::optional<discora::PackMapIdentity> fakeIdentity(const std::string& path) {
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Reading through the buffer iterators leaves the stream's state alone, so a failed state here
  // means the open failed. An existing empty file passes and gets an identity with a blank title.
  if (!in && text.empty()) throw std::runtime_error("cannot open " + path);
  if (text == "BAD") throw std::runtime_error("not a map: " + path);
  if (text == "NOINFO") return std::nullopt;
  const auto bar = text.find('|');
  if (bar == std::string::npos) return identity(text);
  return identity(text.substr(0, bar), text.substr(bar + 1));
}

class PackIndexTest : public PackFolderTest {
 protected:
  // Being a fixture member, the fake reader is in place before a test body starts and stays until
  // the test ends, so the packs can be plain text files.
  discora::ScopedPackIdentityReader reader_{fakeIdentity};

  // Writes a pack whose content decides what fakeIdentity reports for it, and returns the path in
  // the string form that index entries hold.
  std::string pack(const std::filesystem::path& folder, const std::string& name, const std::string& content) {
    std::filesystem::create_directories(folder);
    writeText(folder / name, content);
    return (folder / name).string();
  }

  // Makes an entry without touching the disk, so the path may name a file that does not exist. The
  // title must match the pack's content where a test later compares the entry with the pack's
  // identity.
  static std::unique_ptr<PackIndexEntry> entryFor(const std::string& path, const std::string& title,
                                                  const std::string& name = "name") {
    auto entry = std::make_unique<PackIndexEntry>();
    entry->FillFromIdentity(identity(title));
    entry->path = path;
    entry->name = name;
    return entry;
  }

  static std::vector<std::string> paths(const PackIndexList& list) {
    std::vector<std::string> out;
    for (const auto& e : list.entries()) out.push_back(e->path);
    return out;
  }
};

// ---- format ----

TEST_F(PackIndexTest, WrittenIndexHasTheExactVersionTwoLayout) {
  // The expected file is 35 bytes: a 10-byte header, 5 for the name, 2 for the format, 9 for the
  // six texts and 9 for the path.
  PackIndexList list;
  // Four different bytes, so that a swapped byte order would show in the comparison.
  list.headerValue = 0x01020304;
  auto entry = std::make_unique<PackIndexEntry>();
  entry->name = "N";
  entry->formatMajor = 2;
  entry->formatMinor = 1;
  // Lengths are given explicitly because the texts are counted fields: here they are stored
  // unpadded, as 1 and 2 bytes.
  entry->texts[PackIndexEntry::title].assign("T", 1);
  entry->texts[PackIndexEntry::shortText2].assign("S2", 2);
  entry->path = "/p.mf";
  list.Append(std::move(entry));
  std::filesystem::create_directories(root_ / "f");
  ASSERT_TRUE(WritePackIndex(list, (root_ / "f").string()));

  Bytes expected;
  putU16(expected, 2);
  putU32(expected, 0x01020304);
  putU32(expected, 1);
  putString(expected, "N");
  expected.push_back(2);
  expected.push_back(1);
  // Six texts in file order, the title first and the second short text last. The four left unset
  // still take one zero length byte each, which keeps the later fields in place.
  for (const char* text : {"T", "", "", "", "", "S2"}) putText(expected, text);
  putString(expected, "/p.mf");
  EXPECT_EQ(fileBytes(root_ / "f" / "Voyelle.idx"), expected);
}

TEST_F(PackIndexTest, IndexWrittenForAFolderReadsBackEqual) {
  const auto folder = root_ / "other" / "VolumeManager";
  PackIndexList written;
  written.headerValue = 77;
  written.Append(entryFor(pack(folder, "1.mf", "A"), "A", "first"));
  // A name of bytes that are not valid UTF-8. It must come back byte for byte, so neither writing
  // nor reading may convert it.
  written.Append(entryFor(pack(folder, "1.if", "A"), "A", std::string("\x93\xFA\x96\x7B", 4)));
  // The check that drops entries whose pack is gone must not apply to this one, though no file can
  // be found for it.
  written.Append(entryFor("", "EMPTY PATH", ""));  // an empty path is kept
  ASSERT_TRUE(WritePackIndex(written, folder.string()));

  PackIndexList read;
  ASSERT_TRUE(LoadPackIndex(read, {folder.string()}));
  EXPECT_EQ(read.headerValue, 77u);
  ASSERT_EQ(read.GetCount(), written.GetCount());
  // Compares whole entries, so a field lost on the way fails here even when the paths agree.
  for (int i = 0; i < read.GetCount(); ++i) EXPECT_EQ(*read.EntryAt(i), *written.EntryAt(i)) << i;
  EXPECT_TRUE(messages_.empty());
}

// ---- rebuild ----

TEST_F(PackIndexTest, RebuildTakesPacksByKindThenNameAndNumbersFromTheLastOne) {
  const auto folder = root_ / "packs";
  pack(folder, "3x.if", "THREE");
  pack(folder, "12ab.mf", "TWELVE  ");
  // The explicit length of 9 keeps the NUL and the four letters after it; without it the string
  // would end at "FULL".
  pack(folder, "2024.ff", std::string("FULL\0JUNK", 9));
  // From here on, only "5.MF" ends up in the list. The others fall out for different reasons: no
  // leading digit, a reader that throws, no map information, and two foreign extensions.
  pack(folder, "abc.mf", "NO DIGIT");
  pack(folder, "5.MF", "CAPITALS");
  pack(folder, "6.mf", "BAD");
  pack(folder, "7.mf", "NOINFO");
  pack(folder, "8.mfx", "OTHER");
  pack(folder, "9.txt", "OTHER");
  std::filesystem::create_directories(folder / "10.mf");  // a folder, not a pack

  PackIndexList list;
  ASSERT_TRUE(RebuildPackIndex(list, folder.string()));
  // ".mf" scan (case-insensitive, by name), then ".if", then ".ff".
  EXPECT_EQ(paths(list),
            (std::vector<std::string>{(folder / "12ab.mf").string(), (folder / "5.MF").string(),
                                      (folder / "3x.if").string(), (folder / "2024.ff").string()}));
  // The number comes from the last pack taken (2024.ff), not from the largest or the ".if" one.
  EXPECT_EQ(list.headerValue, 2025u);
  // Entry names are held in code page 932, so the expected suffix has to be converted from this
  // source's UTF-8 before comparing.
  const std::string suffix = platform::utf8ToCp932(" （Voyelle）");
  // The two blanks after TWELVE in the pack's title are trimmed before the suffix is added.
  EXPECT_EQ(list.EntryAt(0)->name, "TWELVE" + suffix);
  EXPECT_EQ(list.EntryAt(3)->name, "FULL" + suffix);  // the title ends at its first NUL
  // The texts keep their full field lengths, padding included; trimming affects the name alone.
  // MatchesIdentity relies on this, as it refuses shortened texts.
  EXPECT_EQ(list.EntryAt(0)->texts[PackIndexEntry::title].length(), 32);
  EXPECT_EQ(list.EntryAt(0)->texts[PackIndexEntry::longText1].length(), 128);
  EXPECT_EQ(list.EntryAt(0)->texts[PackIndexEntry::shortText2].length(), 16);
  // Capitals are indexed but are neither kind.
  EXPECT_FALSE(list.EntryAt(1)->isMapPack());
  EXPECT_FALSE(list.EntryAt(1)->isInformationPack());

  // Loading from the folder shows that the rebuild also wrote the index file and did not just fill
  // the list in memory.
  PackIndexList read;
  ASSERT_TRUE(LoadPackIndex(read, {folder.string()}));
  EXPECT_EQ(read.headerValue, 2025u);
  EXPECT_EQ(paths(read), paths(list));
}

TEST_F(PackIndexTest, RebuildNumbersFromTheInformationScanWhenItComesLast) {
  const auto folder = root_ / "packs";
  pack(folder, "12ab.mf", "A");
  pack(folder, "3x.if", "A");
  PackIndexList list;
  ASSERT_TRUE(RebuildPackIndex(list, folder.string()));
  // The information scan runs after the map scan, so 3x.if is taken last and gives 3 + 1 = 4, not
  // 12 + 1 = 13.
  EXPECT_EQ(list.headerValue, 4u);
}

TEST_F(PackIndexTest, RebuildOfAFolderWithoutPacksWritesAnEmptyIndex) {
  const auto folder = root_ / "empty";
  std::filesystem::create_directories(folder);
  PackIndexList list;
  // A value and an entry left from before, to show that a rebuild starts afresh instead of adding
  // to the list.
  list.headerValue = 99;
  list.Append(entryFor("/old.mf", "OLD"));
  ASSERT_TRUE(RebuildPackIndex(list, folder.string()));
  EXPECT_TRUE(list.IsEmpty());
  // Ten header bytes: version 2, header value 1, entry count 0. With no pack to number from, the
  // value falls back to 1 and the earlier 99 is gone.
  EXPECT_EQ(fileBytes(folder / "Voyelle.idx"), (Bytes{0, 2, 0, 0, 0, 1, 0, 0, 0, 0}));
}

TEST_F(PackIndexTest, RebuildOfAMissingFolderFailsAndKeepsTheList) {
  PackIndexList list;
  list.Append(entryFor("/old.mf", "OLD"));
  // A folder that cannot be scanned must not cost the caller the list it already has; compare the
  // empty folder above, which does clear it.
  EXPECT_FALSE(RebuildPackIndex(list, (root_ / "nowhere").string()));
  EXPECT_EQ(list.GetCount(), 1);
}

// ---- loading ----

TEST_F(PackIndexTest, MissingTruncatedOrDamagedInstallIndexIsRebuilt) {
  struct Case {
    const char* name;
    Bytes index;  // empty: no index file
    // Separates a missing file from an empty one, as both cases carry no bytes.
    bool present;
  };
  Bytes hugeCount;
  putU16(hugeCount, 2);
  putU32(hugeCount, 1);
  // The largest 32-bit count with nothing behind it. A reader must run into the end of the file
  // rather than reserve room for that many entries or take the count as -1.
  putU32(hugeCount, 0xFFFFFFFF);
  Bytes longName;  // one entry whose name claims 4 GiB
  putU16(longName, 2);
  putU32(longName, 1);
  putU32(longName, 1);
  putU32(longName, 0xFFFFFFF0);
  longName.push_back('x');
  const Case cases[] = {
      {"missing", {}, false},
      {"empty file", {}, true},
      {"cut in the header", {0, 2, 0}, true},
      {"entry count past the end", hugeCount, true},
      {"name length past the end", longName, true},
  };
  for (const Case& c : cases) {
    // Removes the index that the previous case's rebuild left behind; otherwise the next load
    // could read that good file instead of meeting the damage.
    std::filesystem::remove_all(installPacks_);
    pack(installPacks_, "1.mf", "MAP");
    if (c.present) writeFile(installPacks_ / "Voyelle.idx", c.index);

    std::vector<std::string> folders;
    // Takes the folder from the registry lookup, because the rebuild applies just to the install
    // pack folder, and here the lookup must yield exactly that one.
    GetPackFolders(folders);
    ASSERT_EQ(folders, (std::vector<std::string>{installPacks_.string()})) << c.name;
    PackIndexList list;
    EXPECT_TRUE(LoadPackIndex(list, folders)) << c.name;
    EXPECT_EQ(paths(list), (std::vector<std::string>{(installPacks_ / "1.mf").string()})) << c.name;
    // The rebuilt value is 1 + 1 = 2, from 1.mf. A value of 1, which the damaged headers carry,
    // would mean the old header had survived.
    EXPECT_EQ(list.headerValue, 2u) << c.name;

    // The second load meets the index the first one wrote and must arrive at the same packs.
    PackIndexList again;
    ASSERT_TRUE(LoadPackIndex(again, folders)) << c.name;
    EXPECT_EQ(paths(again), paths(list)) << c.name;
  }
  // Rebuilding is silent: none of the five cases may show the user a message.
  EXPECT_TRUE(messages_.empty());
}

TEST_F(PackIndexTest, DamagedIndexOutsideTheInstallFolderEndsTheLoadAndIsLeftAlone) {
  const auto lumara = root_ / "lumara" / "VolumeManager";
  const auto paldo = root_ / "paldo" / "VolumeManager";
  PackIndexList good;
  good.Append(entryFor(pack(lumara, "1.mf", "L"), "L"));
  good.Append(entryFor(pack(lumara, "2.mf", "L2"), "L2"));
  ASSERT_TRUE(WritePackIndex(good, lumara.string()));
  Bytes damaged = fileBytes(lumara / "Voyelle.idx");
  // Bytes 0 and 1 hold the version, 2 to 5 the header value and 6 to 9 the big-endian count, so
  // byte 9 is the count's low byte.
  damaged[9] = 3;  // three entries announced, two present
  writeFile(lumara / "Voyelle.idx", damaged);
  // A sound index in the second folder, so that its pack missing from the result can be put down
  // to the load having stopped.
  PackIndexList paldoList;
  paldoList.Append(entryFor(pack(paldo, "3.mf", "P"), "P"));
  ASSERT_TRUE(WritePackIndex(paldoList, paldo.string()));

  PackIndexList list;
  EXPECT_FALSE(LoadPackIndex(list, {lumara.string(), paldo.string()}));
  EXPECT_EQ(paths(list), paths(good));  // what was read stays; the next folder is not read
  // Unlike the install folder's index, this one is not replaced, although its packs are there to
  // be scanned.
  EXPECT_EQ(fileBytes(lumara / "Voyelle.idx"), damaged);
}

TEST_F(PackIndexTest, LaterVersionIsRefusedAndNeitherReadNorRebuilt) {
  pack(installPacks_, "1.mf", "MAP");
  // A complete header with no entries: the version number alone causes the refusal. Were it
  // treated as damage, the install folder would be rebuilt and 1.mf would turn up in the list.
  Bytes version3;
  putU16(version3, 3);
  putU32(version3, 1);
  putU32(version3, 0);
  writeFile(installPacks_ / "Voyelle.idx", version3);
  const auto lumara = root_ / "lumara" / "VolumeManager";
  PackIndexList lumaraList;
  lumaraList.Append(entryFor(pack(lumara, "1.mf", "L"), "L"));
  ASSERT_TRUE(WritePackIndex(lumaraList, lumara.string()));

  PackIndexList list;
  // The refusal also ends the load, so the valid index in the second folder adds nothing.
  EXPECT_FALSE(LoadPackIndex(list, {installPacks_.string(), lumara.string()}));
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_EQ(fileBytes(installPacks_ / "Voyelle.idx"), version3);
}

TEST_F(PackIndexTest, GonePacksAreDroppedWithoutRewritingTheIndex) {
  const auto folder = root_ / "other";
  PackIndexList written;
  written.Append(entryFor(pack(folder, "1.mf", "A"), "A"));
  // Names a file that was not created, between two that were, so the dropping must also keep the
  // order of the rest.
  written.Append(entryFor((folder / "2.mf").string(), "GONE"));
  written.Append(entryFor(pack(folder, "3.mf", "C"), "C"));
  ASSERT_TRUE(WritePackIndex(written, folder.string()));
  const Bytes before = fileBytes(folder / "Voyelle.idx");

  PackIndexList list;
  ASSERT_TRUE(LoadPackIndex(list, {folder.string()}));
  EXPECT_EQ(paths(list), (std::vector<std::string>{(folder / "1.mf").string(), (folder / "3.mf").string()}));
  // Loading filters the list in memory only; the entry for 2.mf is still in the file afterwards.
  EXPECT_EQ(fileBytes(folder / "Voyelle.idx"), before);
}

// An index names the packs of its own folder by file name, so that a pack folder moved or copied
// with its index (an install moved as a whole) keeps its packs; a pack elsewhere keeps its path.
TEST_F(PackIndexTest, AMovedPackFolderKeepsItsPacks) {
  const auto folder = root_ / "before" / "VolumeManager";
  const std::string elsewhere = pack(root_ / "elsewhere", "7.mf", "ELSEWHERE");
  PackIndexList written;
  written.Append(entryFor(pack(folder, "1.mf", "A"), "A"));
  written.Append(entryFor(pack(folder, "2.ff", "B"), "B"));
  written.Append(entryFor(elsewhere, "ELSEWHERE"));
  ASSERT_TRUE(WritePackIndex(written, folder.string()));
  // The raw bytes are searched because loading joins folder and file name again, which would hide
  // a full path stored in the file.
  const Bytes bytes = fileBytes(folder / "Voyelle.idx");
  const std::string indexText(bytes.begin(), bytes.end());
  EXPECT_EQ(indexText.find(folder.string()), std::string::npos) << "the index names its own folder";

  const auto moved = root_ / "after" / "VolumeManager";
  // rename does not create missing parents, so the target's parent has to exist first.
  std::filesystem::create_directories(moved.parent_path());
  std::filesystem::rename(folder, moved);
  PackIndexList list;
  ASSERT_TRUE(LoadPackIndex(list, {moved.string()}));
  ASSERT_EQ(paths(list),
            (std::vector<std::string>{(moved / "1.mf").string(), (moved / "2.ff").string(), elsewhere}));
  EXPECT_TRUE(list.EntryAt(1)->MatchesIdentity(identity("B")));
}

// Version one stores two paths per entry, the pack's and its companion's, where version two has
// one. The texts are filled with "stale", so a test can tell identities refilled from the packs
// from those read out of the index.
Bytes versionOneIndex(const std::vector<std::pair<std::string, std::string>>& pathPairs) {
  Bytes out;
  putU16(out, 1);
  putU32(out, 5);
  putU32(out, static_cast<std::uint32_t>(pathPairs.size()));
  for (const auto& [first, second] : pathPairs) {
    putString(out, "OLD NAME");
    out.push_back(2);
    out.push_back(0);
    for (int i = 0; i < 6; ++i) putText(out, "stale");
    putString(out, first);
    putString(out, second);
  }
  return out;
}

TEST_F(PackIndexTest, VersionOneIndexGivesCompanionEntriesAndRewritesAsVersionTwo) {
  const auto folder = root_ / "v1";
  const std::string map = pack(folder, "1.mf", "ONE");
  const std::string info = pack(folder, "1.if", "ONE");
  const std::string full = pack(folder, "2.ff", "TWO");
  writeFile(folder / "Voyelle.idx", versionOneIndex({{map, info}, {full, full}}));

  PackIndexList list;
  ASSERT_TRUE(LoadPackIndex(list, {folder.string()}));
  // The ".ff" pack is its own companion: no second entry for it.
  ASSERT_EQ(paths(list), (std::vector<std::string>{map, info, full}));
  EXPECT_EQ(list.headerValue, 5u);
  // Identities were refilled from the packs; the names were kept.
  EXPECT_TRUE(list.EntryAt(0)->MatchesIdentity(identity("ONE")));
  EXPECT_TRUE(list.EntryAt(1)->MatchesIdentity(identity("ONE")));
  EXPECT_EQ(list.EntryAt(1)->name, "OLD NAME");
  // The pair from a single old entry must still find each other through the ordinary companion
  // search, which works on identities and kinds.
  EXPECT_EQ(list.FindCompanion(list.EntryAt(0)), list.EntryAt(1));

  ASSERT_TRUE(WritePackIndex(list, folder.string()));
  // Byte 1 is the low byte of the big-endian version, so the file has moved from 1 to 2.
  EXPECT_EQ(fileBytes(folder / "Voyelle.idx")[1], 2);
  PackIndexList read;
  ASSERT_TRUE(LoadPackIndex(read, {folder.string()}));
  ASSERT_EQ(read.GetCount(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(*read.EntryAt(i), *list.EntryAt(i)) << i;
}

TEST_F(PackIndexTest, VersionOnePackThatIsNotAMapIsDroppedAndTheLoadGoesOn) {
  const auto folder = root_ / "v1";
  const std::string bad = pack(folder, "1.mf", "BAD");
  const std::string badInfo = pack(folder, "1.if", "BAD");
  const std::string good = pack(folder, "2.mf", "GOOD");
  const std::string goodInfo = pack(folder, "2.if", "GOOD");
  writeFile(folder / "Voyelle.idx",
            versionOneIndex({{bad, badInfo}, {good, goodInfo}, {(folder / "9.mf").string(), ""}}));
  const auto later = root_ / "later";
  PackIndexList laterList;
  laterList.Append(entryFor(pack(later, "3.mf", "L"), "L"));
  ASSERT_TRUE(WritePackIndex(laterList, later.string()));

  PackIndexList list;
  // A pack that cannot be read costs just its own entries. The load still succeeds and goes on to
  // the next folder, unlike with a damaged index.
  EXPECT_TRUE(LoadPackIndex(list, {folder.string(), later.string()}));
  EXPECT_EQ(paths(list), (std::vector<std::string>{good, goodInfo, (later / "3.mf").string()}));
}

TEST_F(PackIndexTest, OnlyTheInstallPackFolderItselfIsRebuilt) {
  // Another product installed below our install folder: its path contains ours, yet its index
  // is not ours to write.
  const auto lumaraRoot = install_ / "lumara";
  const auto lumaraPacks = lumaraRoot / "VolumeManager";
  pack(lumaraPacks, "1.mf", "LUMARA");
  setLumaraRoot(lumaraRoot);
  // A folder whose name only starts like ours.
  const auto lookalike = root_ / "install" / "VolumeManager2";
  pack(lookalike, "2.mf", "LOOKALIKE");

  std::vector<std::string> folders;
  GetPackFolders(folders);
  ASSERT_EQ(folders, (std::vector<std::string>{installPacks_.string(), lumaraPacks.string()}));
  folders.push_back(lookalike.string());
  PackIndexList list;
  // A folder without an index is no failure: the load returns true and passes over its packs,
  // which is why the list stays empty.
  EXPECT_TRUE(LoadPackIndex(list, folders));
  EXPECT_TRUE(std::filesystem::exists(installPacks_ / "Voyelle.idx"));
  EXPECT_FALSE(std::filesystem::exists(lumaraPacks / "Voyelle.idx"));
  EXPECT_FALSE(std::filesystem::exists(lookalike / "Voyelle.idx"));
  EXPECT_TRUE(list.IsEmpty());

  // The same folder spelled with a trailing separator is still ours.
  std::filesystem::remove(installPacks_ / "Voyelle.idx");
  EXPECT_TRUE(LoadPackIndex(list, {installPacks_.string() + "/"}));
  EXPECT_TRUE(std::filesystem::exists(installPacks_ / "Voyelle.idx"));
}

// ---- comparisons and queries ----

TEST_F(PackIndexTest, SameMapLooksAtTwelveBytesOfTheSecondShortText) {
  PackIndexEntry a, b;
  // Both second short texts agree in their first 12 bytes and differ in the last 4. SameMap
  // therefore accepts the pair, while MatchesIdentity compares all 16 bytes and refuses.
  a.FillFromIdentity(identity("MAP", "ABCDEFGHIJKL1111"));
  b.FillFromIdentity(identity("MAP", "ABCDEFGHIJKL2222"));
  EXPECT_TRUE(a.SameMap(&b));
  EXPECT_TRUE(a.SameMap(&a));
  EXPECT_FALSE(a.SameMap(nullptr));
  EXPECT_TRUE(a.MatchesIdentity(identity("MAP", "ABCDEFGHIJKL1111")));
  EXPECT_FALSE(a.MatchesIdentity(identity("MAP", "ABCDEFGHIJKL2222")));

  PackIndexEntry other = a;
  other.formatMinor = 1;
  EXPECT_FALSE(a.SameMap(&other));
  other = a;
  other.texts[PackIndexEntry::shortText1].assign("X", 1);
  EXPECT_FALSE(a.SameMap(&other));
  // A second short text shorter than 12 bytes is never the same map, not even with an equal one.
  PackIndexEntry shortA = a, shortB = a;
  shortA.texts[PackIndexEntry::shortText2].assign("ABC", 3);
  shortB.texts[PackIndexEntry::shortText2].assign("ABC", 3);
  EXPECT_FALSE(shortA.SameMap(&shortB));
  // Texts cut shorter than the identity's fields do not match it.
  PackIndexEntry cut = a;
  // "MAP" with length 3 against the identity's 32-byte padded title: the blanks count, so equal
  // letters are not enough.
  cut.texts[PackIndexEntry::title].assign("MAP", 3);
  EXPECT_FALSE(cut.MatchesIdentity(identity("MAP", "ABCDEFGHIJKL1111")));
}

TEST_F(PackIndexTest, ListQueriesFollowListOrderAndKinds) {
  PackIndexList list;
  list.Append(entryFor("/a/1.if", "ONE"));
  list.Append(entryFor("/a/1.MF", "ONE"));
  list.Append(entryFor("/a/1.mf", "ONE"));
  list.Append(entryFor("/a/2.ff", "TWO"));
  list.Append(entryFor("/a/1.ff", "ONE"));
  // Starts at a value no result can have, so the call must set it in both checks: to a position
  // here, and to -1 for the empty list below.
  int first = 99;
  // Counts 1.mf and the two .ff packs, at positions 2, 3 and 4. 1.MF at position 1 does not count,
  // since kinds go by lower-case extensions.
  EXPECT_EQ(list.CountMapPacks(first), 3);
  EXPECT_EQ(first, 2);
  EXPECT_EQ(list.FindCompanion(list.EntryAt(2)), list.EntryAt(0));  // first in list order
  EXPECT_EQ(list.FindCompanion(list.EntryAt(3)), list.EntryAt(3));  // a ".ff" is its own
  EXPECT_EQ(list.FindCompanion(nullptr), nullptr);
  EXPECT_EQ(list.EntryAt(-1), nullptr);
  EXPECT_EQ(list.EntryAt(5), nullptr);
  // On a bad position PathAt returns false and leaves the caller's string as it was.
  std::string path = "unchanged";
  EXPECT_FALSE(list.PathAt(5, path));
  EXPECT_EQ(path, "unchanged");
  EXPECT_TRUE(list.PathAt(4, path));
  EXPECT_EQ(path, "/a/1.ff");

  PackIndexList none;
  EXPECT_EQ(none.CountMapPacks(first), 0);
  EXPECT_EQ(first, -1);
  EXPECT_EQ(none.headerValue, 1u);
}

// ---- pack folders ----

TEST_F(PackIndexTest, PackFoldersAreInstallLumaraPaldoInThatOrder) {
  const auto lumaraRoot = root_ / "lumara";
  const auto paldoRoot = root_ / "paldo";
  setLumaraRoot(lumaraRoot);
  setPaldoRoot(paldoRoot);
  // Only the root is made, without its pack folder, so Lumara must be absent from the first
  // result.
  std::filesystem::create_directories(lumaraRoot);
  std::filesystem::create_directories(paldoRoot / "volumemanager");  // found whatever its case

  std::vector<std::string> folders;
  GetPackFolders(folders);
  // The install pack folder is made; Lumara's is only taken when it exists.
  EXPECT_EQ(folders,
            (std::vector<std::string>{installPacks_.string(), (paldoRoot / "volumemanager").string()}));
  EXPECT_TRUE(std::filesystem::is_directory(installPacks_));

  std::filesystem::create_directories(lumaraRoot / "VolumeManager");
  // Emptied so that the comparison covers this call's folders alone.
  folders.clear();
  GetPackFolders(folders);
  EXPECT_EQ(folders,
            (std::vector<std::string>{installPacks_.string(), (lumaraRoot / "VolumeManager").string(),
                                      (paldoRoot / "volumemanager").string()}));
  EXPECT_TRUE(messages_.empty());
}

TEST_F(PackIndexTest, UnusableInstallFolderIsReportedOnceAndLeftOut) {
  const auto lumaraRoot = root_ / "lumara";
  std::filesystem::create_directories(lumaraRoot / "VolumeManager");
  setLumaraRoot(lumaraRoot);

  // The pack folder's name is taken by a file: it cannot be made.
  writeText(installPacks_, "not a folder");
  std::vector<std::string> folders;
  GetPackFolders(folders);
  EXPECT_EQ(folders, (std::vector<std::string>{(lumaraRoot / "VolumeManager").string()}));
  EXPECT_EQ(messages_,
            (std::vector<std::string>{"パス\"" + installPacks_.string() + "\"にアクセスできません"}));

  // The install folder itself is missing.
  messages_.clear();
  // Now the message must name the install folder instead of the pack folder below it, and the
  // folder must not be created on the way.
  setInstallRoot(root_ / "missing");
  folders.clear();
  GetPackFolders(folders);
  EXPECT_EQ(folders, (std::vector<std::string>{(lumaraRoot / "VolumeManager").string()}));
  EXPECT_EQ(messages_,
            (std::vector<std::string>{"パス\"" + (root_ / "missing").string() + "\"にアクセスできません"}));
  EXPECT_FALSE(std::filesystem::exists(root_ / "missing"));
}

TEST_F(PackIndexTest, IndexThatCannotBeWrittenIsReported) {
  const auto folder = root_ / "ro";
  // A directory of that name blocks opening the file for writing, even for a user whom file
  // permissions would not stop.
  std::filesystem::create_directories(folder / "Voyelle.idx");  // a folder where the file should go
  PackIndexList list;
  EXPECT_FALSE(WritePackIndex(list, folder.string()));
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_NE(messages_[0].find((folder / "Voyelle.idx").string()), std::string::npos);
}

}  // namespace
}  // namespace packtest
