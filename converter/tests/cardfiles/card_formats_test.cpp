// Each management file written for known contents, byte for byte, and read back.
#include "card_fixture.h"
#include "cardfiles/card_paths.h"

namespace tilewright::testing {
namespace {

// Years since 2000 from bit 9 up, month in bits 5 to 8, day in the low five bits: 2048 + 96 + 15 =
// 2159, or 0x086F.
constexpr std::uint16_t kDate = 4u << 9 | 3u << 5 | 15u;  // 2004/03/15
const char* const kData = "POSITION/VCTMAP/QRVKDF2/DATA/";

class CardFormatsTest : public CardTest {
 protected:
  // The base SetUp comes first because Select already reads the vendor list through E:. The date
  // and version set here are the ones the expected headers below carry.
  void SetUp() override {
    CardTest::SetUp();
    Select(set_);
    set_.SetDate(PackCardDate("2004/03/15"));
    set_.SetVersion(256);
  }
  CardFileSet set_;
};

TEST_F(CardFormatsTest, VendorListBytesAndReadBack) {
  VendorRecord& record = set_.vendors.records[0];
  ASSERT_TRUE(record.SetName("Map"));
  ASSERT_TRUE(record.SetRights("(C)2004 Maker"));
  ASSERT_EQ(set_.vendors.Append("ABCDEFGH"), 1);  // exactly 8 bytes: no terminator
  // Nine bytes do not fit the 8-byte code field, so Append refuses the text instead of cutting it,
  // and the list keeps its two records.
  EXPECT_EQ(set_.vendors.Append("ABCDEFGHI"), -1);
  VendorList full;
  for (int i = 0; i < VendorList::kMaxRecords; ++i) ASSERT_EQ(full.Append("V" + std::to_string(i)), i);
  EXPECT_EQ(full.Append("ONEMORE"), -1);  // the header counts records in one byte
  set_.WriteVendorsStylesAndIconDefs();

  Bytes expected;
  // In the headers of this test file the first number after the magic is the version and the
  // second is the header's own length: here 4 + 2 + 2 + 2 + 1 + 1 + 244 = 256. The byte before the
  // zeros is the record count, 2.
  expected.s("VNDR").u16(256).u16(256).u16(kDate).u8(0).u8(2).z(244);
  // A record is 256 bytes as well: 4 + 2 + 8 + 64 + 1 + 1 + 176. The byte before the rights text
  // is 1 where rights were set and 0 in the second record, which also shows the name a record has
  // when SetName is not called.
  expected.s("KDF2").u16(256).name("QRVKDF2", 8).name("Map", 64).u8(1).u8(1).name("(C)2004 Maker", 176);
  expected.s("KDF2").u16(256).name("ABCDEFGH", 8).name("MORVEX", 64).u8(1).u8(0).z(176);
  EXPECT_EQ(ReadHost("POSITION/VCTMAP/VENDER.DAT"), expected.v);

  CardFileSet again;
  again.SetRoot(kRoot);
  again.ReadVendors();
  ASSERT_EQ(again.vendors.records.size(), 2u);
  EXPECT_EQ(again.vendors.records[0], set_.vendors.records[0]);
  EXPECT_EQ(again.vendors.records[1].code, "ABCDEFGH");
  EXPECT_EQ(again.vendors.Find("ABCDEFGH"), 1);
  again.SelectVendor(1);
  EXPECT_EQ(again.Directory(), "ABCDEFGH");

  // Read on its own, the list keeps the file's date and version, so that one written back with
  // a record fewer is the same file otherwise.
  CardFileReader reader;
  ASSERT_TRUE(reader.Open("E:\\POSITION\\VCTMAP\\VENDER.DAT"));
  CardInput in(reader);
  VendorList read;
  read.Read(in);
  EXPECT_EQ(read.date, kDate);
  EXPECT_EQ(read.version, 256);
}

TEST_F(CardFormatsTest, MapSetBytesReadBackAndComparison) {
  set_.mapSet.SetLevelCount(2);
  set_.mapSet.datum = 2;
  set_.mapSet.paletteName = "QUENPAL";
  ASSERT_TRUE(set_.mapSet.AddIconName("QUEN1010"));
  // A name already in the list is refused, and so is one that with ".ICO" would overrun the
  // 12-byte field: 11 + 4 = 15 for the next.
  ASSERT_FALSE(set_.mapSet.AddIconName("QUEN1010"));
  ASSERT_FALSE(set_.mapSet.AddIconName("TOOLONGNAME"));
  LevelTiling& level = set_.mapSet.levels[1];
  level.layerStyleName = "QUENLS1";
  level.tileOriginX = 100;
  level.tileOriginY = -200;
  level.tileWidth = 3'600'000;
  level.tileHeight = 2'400'000;
  ASSERT_TRUE(level.SetDisplayBounds(5, 9));
  // Equal bounds are refused and leave the earlier 5 and 9 in place, as the last eight bytes of
  // the expected file show.
  ASSERT_FALSE(level.SetDisplayBounds(9, 9));
  set_.WriteMapSet();

  Bytes expected;
  // The last four bytes hold 0, the datum, the length of a level record and the number of levels.
  // A record takes 12 + 12 + 2 + 2 + 4 * 4 + 2 * 4 = 52 bytes.
  expected.s("BOQ2").u16(256).u16(16).u16(0).u16(kDate).u8(0).u8(2).u8(52).u8(2);
  expected.name("QUENPAL.CPT", 12).z(12).name("ICONDEF.DAT", 12).u32(1).name("QUEN1010.ICO", 12);
  // The icon list ends on the line above; this is level 0, left at its defaults. Its empty style
  // name is written as 12 zeros, without the ".LAY" that level 1 gets.
  expected.z(12).z(12).u16(4).u16(4).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0);
  // The negative origin is stored in two's complement: 2^32 - 200 = 0xFFFFFF38.
  expected.z(12).name("QUENLS1.LAY", 12).u16(4).u16(4).u32(100).u32(0xFFFFFF38).u32(3'600'000).u32(2'400'000);
  // The upper display bound is written before the lower one.
  expected.u32(9).u32(5);
  EXPECT_EQ(ReadHost(std::string(kData) + "MAPMNG.DAT"), expected.v);

  EXPECT_TRUE(set_.MapSetExists());
  EXPECT_TRUE(set_.MapSetCheck());
  // Another run of the same disc names its icons and styles differently: still the same set.
  MapSetRecord other = set_.mapSet;
  // Matches also passes over the display bounds, but a tile width off by one, as set further down,
  // makes it another map set.
  other.iconNames = {"QUEN4222"};
  other.levels[1].layerStyleName = "X";
  other.levels[1].displayUpper = 77;
  EXPECT_TRUE(other.Matches(set_.mapSet));
  other.levels[1].tileWidth += 1;
  EXPECT_FALSE(other.Matches(set_.mapSet));
  set_.mapSet.datum = 0;
  EXPECT_FALSE(set_.MapSetCheck());
}

TEST_F(CardFormatsTest, MapSetWithShortLevelRecordsReadsWithoutDisplayBounds) {
  Bytes file;
  // The header gives its length as 20 instead of 16, so the reader has to go by that number to
  // find the palette name. It gives 44 as the length of a level record, which is 52 less the two
  // 4-byte display bounds.
  file.s("BOQ2").u16(256).u16(20).u16(0).u16(kDate).u8(0).u8(0).u8(44).u8(1).z(4);  // 4 extra header bytes
  file.name("QUENPAL.CPT", 12).z(12).name("ICONDEF.DAT", 12).u32(0);
  file.z(12).name("QUENLS0.LAY", 12).u16(4).u16(4).u32(1).u32(2).u32(3).u32(4);
  WriteHost(std::string(kData) + "MAPMNG.DAT", file.v);

  set_.mapSet.SetLevelCount(1);
  set_.mapSet.levels[0].tileOriginX = 1;
  set_.mapSet.levels[0].tileOriginY = 2;
  set_.mapSet.levels[0].tileWidth = 3;
  set_.mapSet.levels[0].tileHeight = 4;
  // The file has no bounds to compare with, so these must not make the check fail.
  set_.mapSet.levels[0].SetDisplayBounds(1, 2);
  EXPECT_TRUE(set_.MapSetCheck());

  // Cut short inside the level records (a copy stopped halfway): a damaged file, told by its name,
  // not a map set of another kind.
  file.v.erase(file.v.end() - 3, file.v.end());
  WriteHost(std::string(kData) + "MAPMNG.DAT", file.v);
  try {
    set_.MapSetCheck();
    // Without this line a check that returned either answer would pass the test unnoticed.
    ADD_FAILURE() << "taken for a map set";
  } catch (const DamagedCardFile& damaged) {
    // The path is the card path built from DataFolder, not the host path the test wrote to.
    EXPECT_EQ(damaged.path, set_.DataFolder() + "\\MAPMNG.DAT");
  }
}

TEST_F(CardFormatsTest, TileArithmetic) {
  LevelTiling tiling;
  tiling.tileOriginX = 0;
  tiling.tileOriginY = 0;
  tiling.tileWidth = 3'600'000;  // one degree
  tiling.tileHeight = 2'400'000;
  // Tiles count from -180 degrees longitude and -90 degrees latitude. 139.5 + 180 = 319.5 tiles of
  // one degree gives x 319. A height of 2,400,000 is two thirds of a degree, and (35.7 + 90) /
  // (2/3) = 188.55 gives y 188.
  const auto [x, y] = tiling.TileOfPoint(139.5, 35.7);
  EXPECT_EQ(x, 319);
  EXPECT_EQ(y, 188);
  const TileRectangle rect = tiling.TileRect(x, y);
  EXPECT_DOUBLE_EQ(rect.west, 139.0);
  EXPECT_DOUBLE_EQ(rect.east, 140.0);
  // The way back: 188 * 2/3 - 90 = 35.333 is the south edge, and one tile height more gives 36.
  // Thirds have no exact binary form, hence the tolerance.
  EXPECT_NEAR(rect.south, 35.333333333, 1e-6);
  EXPECT_NEAR(rect.north, 36.0, 1e-9);
}

TEST_F(CardFormatsTest, IconDefinitionsPadOddNamesAndCutLongOnesWhole) {
  EXPECT_EQ(set_.iconDefs.Add("\x82\xbb\x82\xcc\x91\xbc"), 1);  // その他 is fixed entry 1
  // Entries 0 and 1 are fixed, so the first new name gets index 2. Adding the same name again
  // below returns 2 once more and adds nothing.
  EXPECT_EQ(set_.iconDefs.Add("ABC"), 2);
  // 127 double-byte characters and one more byte: 255 bytes, whose even length would not fit
  // the length byte; the text is cut to 254 bytes, 127 whole characters.
  std::string longName;
  for (int i = 0; i < 127; ++i) longName += "\x88\x9f";
  longName += "x";
  EXPECT_EQ(set_.iconDefs.Add(longName), 3);
  std::string unevenCut = "y";
  for (int i = 0; i < 127; ++i) unevenCut += "\x88\x9f";  // 255 bytes; 254 would split a character
  EXPECT_EQ(set_.iconDefs.Add(unevenCut), 4);
  EXPECT_EQ(set_.iconDefs.Add("ABC"), 2);
  set_.WriteVendorsStylesAndIconDefs();

  Bytes expected;
  // The count is 3 although the list holds five names, because the two fixed entries are not
  // written.
  expected.s("INDF").u16(256).u16(16).u16(0).u16(kDate).u8(0).u8(1).u16(3);
  // An entry is its index, a zero, the text length and the text, padded with a zero to an even
  // length: "ABC" is stored as 4 bytes.
  expected.u16(2).u8(0).u8(4).s("ABC").u8(0);
  expected.u16(3).u8(0).u8(254).s(longName.substr(0, 254));
  // The cut falls back to 253 bytes, "y" and 126 whole characters, and a zero pads it to 254.
  expected.u16(4).u8(0).u8(254).s(unevenCut.substr(0, 253)).u8(0);
  EXPECT_EQ(ReadHost(std::string(kData) + "ICONDEF.DAT"), expected.v);

  CardFileSet again;
  Select(again);
  // Reading replaces the list, so this name must be gone afterwards, with the two fixed entries
  // back in front of the three from the file.
  again.iconDefs.names = {"stale"};
  again.ReadIconDefinitions();
  ASSERT_EQ(again.iconDefs.names.size(), 5u);
  EXPECT_EQ(again.iconDefs.names[0], "\x96\xa2\x95\xaa\x97\xde");  // 未分類
  // The padding zero is not part of the name that is read back.
  EXPECT_EQ(again.iconDefs.names[2], "ABC");
  EXPECT_EQ(again.iconDefs.names[3], longName.substr(0, 254));
}

TEST_F(CardFormatsTest, IconDefinitionsWithGapsAndBadHeaders) {
  Bytes file;
  // Three entries reach index 4 at most: two name index 3, so index 2 is a gap; 5 lies beyond.
  file.s("INDF").u16(256).u16(16).u16(0).u16(kDate).u8(0).u8(1).u16(3);
  file.u16(3).u8(0).u8(2).s("Yy").u16(5).u8(0).u8(2).s("Xx").u16(3).u8(0).u8(2).s("Zz");
  WriteHost(std::string(kData) + "ICONDEF.DAT", file.v);
  set_.ReadIconDefinitions();
  // The list ends at the highest index that was filled, 3, not at the limit of 4. Of the two
  // entries for index 3 the later one wins.
  ASSERT_EQ(set_.iconDefs.names.size(), 4u);
  EXPECT_EQ(set_.iconDefs.names[2], "");
  EXPECT_EQ(set_.iconDefs.names[3], "Zz");

  const std::vector<Bytes> bad = {
      Bytes().s("INDX").u16(256).u16(16).u16(0).u16(0).u8(0).u8(1).u16(0),      // magic
      Bytes().s("INDF").u16(257).u16(16).u16(0).u16(0).u8(0).u8(1).u16(0),      // version
      Bytes().s("INDF").u16(256).u16(16),                                       // cut short
      Bytes().s("INDF").u16(256).u16(16).u16(0).u16(0).u8(0).u8(1).u16(60000),  // more than it holds
  };
  for (const Bytes& b : bad) {
    WriteHost(std::string(kData) + "ICONDEF.DAT", b.v);
    EXPECT_EQ(CatchKdf2([&] { set_.ReadIconDefinitions(); }), (KDF2Exception{4, 0}));
  }
}

TEST_F(CardFormatsTest, PaletteWritesOnlyRangesWithColours) {
  ColorPalette& palette = set_.palettes["QUENPAL"];
  const int low = palette.AddRange(0, 16);
  const int high = palette.AddRange(16, 240);
  // Indexes 10 to 19 would cut into both ranges above. The second range stays without colours, so
  // the file below counts one range.
  EXPECT_EQ(palette.AddRange(10, 10), -1);  // overlaps
  EXPECT_EQ(palette.AddColour(low, 0x00112233), 0);
  EXPECT_EQ(palette.AddColour(low, 0x000000FF), 1);
  EXPECT_EQ(palette.FindColour(0x000000FF), 1);
  EXPECT_EQ(palette.FindColour(0x00FF0000), -1);
  // FindColour wants an exact match, while NearestColour settles for the closest: 0xF0 is 15 away
  // from the blue at index 1.
  EXPECT_EQ(palette.NearestColour(0x000000F0), 1);
  (void)high;
  ColorPalette tiny;
  const int one = tiny.AddRange(5, 1);
  EXPECT_EQ(tiny.NearestColour(0), -1);
  // A colour's index is the start of its range plus its position, so the first one in a range that
  // starts at 5 gets 5.
  EXPECT_EQ(tiny.AddColour(one, 1), 5);
  EXPECT_EQ(tiny.AddColour(one, 2), -1);  // full
  set_.WritePalettes();

  Bytes expected;
  expected.s("CPQ2").u16(256).u16(14).u16(0).u16(kDate).u16(1);
  // Start index 0 and two colours follow; a colour is 255 and then its three low bytes, highest
  // first, so 0x00112233 gives 255, 0x11, 0x22, 0x33.
  expected.u16(0).u16(2).u8(255).u8(0x11).u8(0x22).u8(0x33).u8(255).u8(0).u8(0).u8(0xFF);
  EXPECT_EQ(ReadHost(std::string(kData) + "QUENPAL.CPT"), expected.v);
}

TEST_F(CardFormatsTest, LayerStyleFileWithPatternsAndAttributes) {
  LayerStyleSet& styles = set_.styleSets["QUENLS0"];
  styles.name = "QUENLS0";
  // Patterns 0 to 2 are predefined. All zeros and all ones come back as 1 and 2, so the first
  // pattern really added gets 3.
  EXPECT_EQ(styles.patterns.Add(8, 8, std::vector<std::uint8_t>(8, 0xFF)), 2);  // all ones: nothing added
  EXPECT_EQ(styles.patterns.Add(8, 8, std::vector<std::uint8_t>(8, 0)), 1);
  std::vector<std::uint8_t> bits(18, 0xAA);
  EXPECT_EQ(styles.patterns.Add(12, 12, bits), 3);
  EXPECT_EQ(styles.patterns.Find(12, 12, bits), 3);
  EXPECT_EQ(styles.patterns.Add(12, 12, bits, 3), -1);  // in use
  // The last argument asks for a particular index; it is refused when that index is taken or
  // predefined.
  EXPECT_EQ(styles.patterns.Add(2, 1, {0x80}, 200), 200);
  EXPECT_EQ(styles.patterns.Add(2, 1, {0x40}, 2), -1);  // predefined

  ASSERT_NE(styles.DefineLayer(7), nullptr);
  // DefineLayer gives a null pointer for a number already defined and for numbers outside 1 to
  // 255.
  EXPECT_EQ(styles.DefineLayer(7), nullptr);
  EXPECT_EQ(styles.DefineLayer(0), nullptr);
  EXPECT_EQ(styles.DefineLayer(256), nullptr);
  LayerAttribute* face = styles.DefineLayer(3);
  face->tile = 1;
  face->color2 = face->color3 = 9;
  face->italic = true;
  face->shadow = 2;
  face->Settle();  // thin solid outline in the fill colour: no frame
  EXPECT_FALSE(face->frame);
  set_.WriteVendorsStylesAndIconDefs();

  // The count, three predefined patterns of 4 bytes without bits, 12 x 12 pixels in 18 bytes, and
  // 2 x 1 pixels in one byte.
  const unsigned patternSize = 2 + 4 * 3 + (4 + 18) + (4 + 1);  // 41
  Bytes expected;
  expected.s("LYQ2").u16(256).u16(36).u16(0).u16(kDate).name("QUENLS0", 8);
  // Offset and size of the two sections. The pattern size is the unpadded 41, but the attributes
  // start after three padding bytes, at 36 + 44 = 80, and take 2 + 14 * 2 = 30 bytes.
  expected.u32(36).u32(patternSize).u32(36 + 44).u32(2 + 14 * 2);
  expected.u16(5).u8(0).u8(0).u8(8).u8(8).u8(1).u8(0).u8(8).u8(8).u8(2).u8(0).u8(8).u8(8);
  expected.u8(3).u8(0).u8(12).u8(12).append(bits).u8(200).u8(0).u8(2).u8(1).u8(0x80).z(3);
  expected.u16(2);
  // Layers are written in order of number, although 7 was defined first. The tenth byte is 0 here
  // because Settle dropped the frame, against 128 in layer 7, and 0x50 carries the italic and
  // shadow settings together.
  expected.u8(3).u8(0).u8(1).u8(3).u8(9).u8(9).u8(1).u8(1).u8(0).u8(0).u8(1).u8(0x50).u8(1).u8(10);
  expected.u8(7).u8(0).u8(1).u8(3).u8(0).u8(0).u8(1).u8(1).u8(0).u8(128).u8(1).u8(0).u8(1).u8(10);
  EXPECT_EQ(ReadHost(std::string(kData) + "QUENLS0.LAY"), expected.v);
}

TEST_F(CardFormatsTest, IconFileBytesReadBackAndRefusals) {
  IconSet& icons = set_.iconSets["QUEN1010"];
  ASSERT_TRUE(icons.SetPaletteName("QUENPALS"));
  ASSERT_FALSE(icons.SetPaletteName("QUENPALS9"));
  ASSERT_FALSE(icons.SetSize(2, 2, 4));
  ASSERT_TRUE(icons.SetSize(2, 3));
  icons.SetBaseIndex(100);
  EXPECT_EQ(icons.AddIcon({1, 2, 3, 4, 5, 6}), 0);
  EXPECT_EQ(icons.AddIcon({9, 9, 9, 9, 9, 9}), 1);
  EXPECT_EQ(icons.AddIcon({1, 2, 3, 4, 5, 6}), 0);  // identical: the same position
  // An icon has to bring width times height bytes, here 2 * 3 = 6.
  EXPECT_EQ(icons.AddIcon({1}), -1);
  set_.WriteIconFiles();

  Bytes expected;
  expected.s("MKQ2").u16(256).u16(52).u16(0).u16(kDate).name("QUENPALS", 8).u8(2).u8(3).u8(8).u8(0);
  // Base index, icon count, offset of the icon data and its size: two icons of one leading byte
  // and six pixels make 14.
  expected.u32(100).u32(2).u32(52).u32(14).z(12);
  expected.u8(1).u8(1).u8(2).u8(3).u8(4).u8(5).u8(6).u8(1).u8(9).u8(9).u8(9).u8(9).u8(9).u8(9);
  const std::string path = std::string(kData) + "ICON/QUEN1010.ICO";
  EXPECT_EQ(ReadHost(path), expected.v);

  CardFileSet again;
  Select(again);
  // Naming a set in the map creates it empty; that entry is what makes ReadIconFiles look for its
  // file.
  again.iconSets["QUEN1010"];
  again.iconSets["QUEN1212"];  // not on the card: stays empty
  again.ReadIconFiles();
  const IconSet& read = again.iconSets["QUEN1010"];
  EXPECT_EQ(read.Icons(), icons.Icons());
  EXPECT_EQ(read.Width(), 2);
  EXPECT_EQ(read.BaseIndex(), 100);
  EXPECT_EQ(read.PaletteName(), "QUENPALS");
  EXPECT_TRUE(again.iconSets["QUEN1212"].Icons().empty());

  // 4 bits per pixel, and a count the file cannot hold, are bad headers.
  Bytes fourBits = expected;
  // Byte 22 is the bits per pixel, after 12 bytes of header start, the 8-byte palette name, width
  // and height.
  fourBits.v[22] = 4;
  WriteHost(path, fourBits.v);
  EXPECT_EQ(CatchKdf2([&] { again.ReadIconFiles(); }), (KDF2Exception{4, 0}));
  Bytes tooMany = expected;
  tooMany.v[28] = 0x7F;  // count 0x7F000002
  WriteHost(path, tooMany.v);
  EXPECT_EQ(CatchKdf2([&] { again.ReadIconFiles(); }), (KDF2Exception{4, 0}));
  WriteHost(path, std::vector<std::uint8_t>(expected.v.begin(), expected.v.begin() + 20));
  EXPECT_EQ(CatchKdf2([&] { again.ReadIconFiles(); }), (KDF2Exception{4, 0}));
}

// A later run reads the card's vendor list, icon definitions and icon files, adds to them and
// writes them again: every header then carries that run's date and version, not the old file's.
TEST_F(CardFormatsTest, FilesReadBackAndWrittenAgainCarryTheNewDateAndVersion) {
  set_.iconDefs.Add("ABC");
  IconSet& icons = set_.iconSets["QUEN1010"];
  icons.SetSize(1, 1);
  icons.AddIcon({7});
  set_.WriteVendorsStylesAndIconDefs();
  set_.WriteIconFiles();
  const std::string files[] = {"POSITION/VCTMAP/VENDER.DAT", std::string(kData) + "ICONDEF.DAT",
                               std::string(kData) + "ICON/QUEN1010.ICO"};
  for (const std::string& file : files) {
    std::vector<std::uint8_t> bytes = ReadHost(file);
    bytes[4] = 0;  // an older writer's version 255
    bytes[5] = 255;
    WriteHost(file, bytes);
  }

  CardFileSet later;
  later.SetRoot(kRoot);
  later.SetDate(PackCardDate("2005/07/08"));
  later.SetVersion(256);
  later.ReadVendors();
  later.SelectVendor(later.vendors.Find("QRVKDF2"));
  later.ReadIconDefinitions();
  later.iconSets["QUEN1010"];
  later.ReadIconFiles();
  later.iconDefs.Add("DEF");
  later.WriteVendorsStylesAndIconDefs();
  later.WriteIconFiles();

  const std::uint16_t newDate = 5u << 9 | 7u << 5 | 8u;
  // The vendor list has no two-byte zero in front of its date, so the date sits at 8 there and at
  // 10 in the other two.
  const std::pair<std::string, std::size_t> dateAt[] = {{files[0], 8}, {files[1], 10}, {files[2], 10}};
  for (const auto& [file, offset] : dateAt) {
    const std::vector<std::uint8_t> bytes = ReadHost(file);
    ASSERT_GE(bytes.size(), offset + 2) << file;
    EXPECT_EQ(bytes[4] << 8 | bytes[5], 256) << file;
    EXPECT_EQ(bytes[offset] << 8 | bytes[offset + 1], newDate) << file;
  }
}

TEST(IconSetChoiceTest, SmallestSetThatHoldsTheSize) {
  IconSet a, b, c;
  a.SetSize(10, 10);
  b.SetSize(16, 12);
  c.SetSize(14, 12);
  const std::vector<const IconSet*> sets = {&a, &b, &c};
  EXPECT_EQ(ChooseIconSet(sets, 9, 9), 0);
  // 10 x 10 is too small; 16 x 12 and 14 x 12 both hold the icon, and the narrower one wins.
  EXPECT_EQ(ChooseIconSet(sets, 13, 11), 2);
  EXPECT_EQ(ChooseIconSet(sets, 15, 12), 1);
  // One side too long for all the sets is enough to find none, however small the other side is.
  EXPECT_EQ(ChooseIconSet(sets, 17, 1), -1);
}

}  // namespace
}  // namespace tilewright::testing
