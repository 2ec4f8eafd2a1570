/*
 * Checks the disc builder's output against bytes and sizes worked out by hand. The tests climb
 * from the address encoding and the byte writer to the label sector, then to whole discs written
 * into a TempDir and read back. Both label tests draw on fullLabel, so a change to its values
 * changes the bytes they expect. Offsets in a raw image count from sector 0 and those in a map
 * file from the label sector, 16, so the same byte lies 16 * 2048 lower in the map.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testing/discbuilder/disc_builder.h"
#include "testing/discbuilder/sample_disc.h"
#include "testing/discbuilder/vendor_record_writer.h"
#include "testing/support/temp_dir.h"

namespace discbuilder {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Does not check the range: `at + n` must not pass the end of `b`, so the test that slices whole
// files asserts their sizes first.
Bytes slice(const Bytes& b, std::size_t at, std::size_t n) { return Bytes(b.begin() + at, b.begin() + at + n); }
Bytes ascii(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A file that cannot be opened gives an empty result rather than an error; the caller's size
// assertion is what catches it.
Bytes readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Reads only the wanted bytes, for map files too large to load whole.
Bytes readFileAt(const std::filesystem::path& path, std::size_t at, std::size_t n) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(at));
  // Zero-filled before the read, so bytes past the file's end come back as zeros and the result
  // still has `n` bytes. Expect non-zero bytes from it.
  Bytes out(n);
  in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(n));
  return out;
}

struct AddressCase {
  AddressForm form;
  std::uint32_t sector;
  std::array<std::uint8_t, 3> bytes;
};

// Both forms add 150 to the sector. Bcd then splits the sum into minutes, seconds and 75ths of a
// second, two decimal digits to a byte: 16 + 150 = 166 is 2 seconds and 16 frames, 00 02 16.
// Binary stores the sum as it is, 0xA6. Sector 0 becomes FF FF FF in both forms.
TEST(SectorAddressEncoding, BothFormsCountFromTheLeadIn) {
  const AddressCase cases[] = {
      {AddressForm::Bcd, 0, {0xFF, 0xFF, 0xFF}},       {AddressForm::Binary, 0, {0xFF, 0xFF, 0xFF}},
      {AddressForm::Bcd, 1, {0x00, 0x02, 0x01}},       {AddressForm::Binary, 1, {0x00, 0x00, 0x97}},
      {AddressForm::Bcd, 16, {0x00, 0x02, 0x16}},      {AddressForm::Binary, 16, {0x00, 0x00, 0xA6}},
      {AddressForm::Bcd, 4350, {0x01, 0x00, 0x00}},    {AddressForm::Binary, 0x10000, {0x01, 0x00, 0x96}},
      {AddressForm::Bcd, 449849, {0x99, 0x59, 0x74}},  {AddressForm::Binary, 0xFFFF68, {0xFF, 0xFF, 0xFE}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encodeSectorAddress(c.form, c.sector), c.bytes) << "sector " << c.sector;
  }
  // 449850 + 150 = 450000 frames is 100:00:00, and 100 minutes do not fit in two digits.
  EXPECT_THROW(encodeSectorAddress(AddressForm::Bcd, 449850), std::out_of_range);
  // The sum would be 0xFFFFFF, the bytes that already stand for sector 0.
  EXPECT_THROW(encodeSectorAddress(AddressForm::Binary, 0xFFFF69), std::out_of_range);
}

TEST(ByteWriter, WritesBigEndianAtAnyOffset) {
  ByteWriter w;
  // Moving to offset 4 in an empty writer leaves four zero bytes before the first value.
  w.at(4).u16(0x1234).u24(0xABCDEF).u32(0x01020304).i8(-2).discAngle(-1).text("AB", 4, '*');
  EXPECT_EQ(w.data(), (Bytes{0, 0, 0, 0, 0x12, 0x34, 0xAB, 0xCD, 0xEF, 1, 2, 3, 4, 0xFE, 0xFF, 0xFF, 0xFF, 'A', 'B', '*', '*'}));
  // One above 0x7FFFFF, the largest angle that three signed bytes hold.
  EXPECT_THROW(w.discAngle(0x800000), std::out_of_range);
}

// Gives nearly every field a value of its own, so that a field written at another's offset shows
// up.
LabelSpec fullLabel(LabelIdentifier id, std::uint8_t minor) {
  LabelSpec l;
  l.identifier = id;
  l.minorVersion = minor;
  l.title = "TITLE";
  l.text1 = "one";
  l.text2 = "two";
  l.text3 = "three";
  l.shortText1 = "1999";
  l.shortText2 = "date";
  l.labelValue = 0xBEEF;
  l.sheetTableSector = 4350;
  l.sheetTableBytes = 0x00012345;
  l.searchDataSector = 1;
  l.searchDataValue = 7;
  l.dpatSector = 16;
  l.dpatBytes = 0x0102;
  l.dpat2Sector = 0;
  l.dpat2Bytes = 0x0304;
  l.extensionTag = 0x01000004;
  l.extensionSector = 17;
  l.extensionBytes = 12;
  return l;
}

TEST(LabelSector, StandardLabelFieldsAndBcdAddresses) {
  const Bytes s = encodeLabelSector(fullLabel(LabelIdentifier::Standard, 2));
  // Stops the test on a wrong size, before the slices below could run past the end.
  ASSERT_EQ(s.size(), 2048u);
  EXPECT_EQ(slice(s, 9, 4), ascii("QEBO"));
  EXPECT_EQ(slice(s, 16, 17), ascii("NAVIGATION SYSTEM"));
  EXPECT_EQ(s[14], 2);
  EXPECT_EQ(s[15], 2);
  EXPECT_EQ(slice(s, 48, 32), ascii("TITLE" + std::string(27, ' ')));
  EXPECT_EQ(slice(s, 342, 128), ascii("one" + std::string(125, ' ')));
  EXPECT_EQ(slice(s, 470, 3), ascii("two"));
  EXPECT_EQ(slice(s, 598, 5), ascii("three"));
  EXPECT_EQ(slice(s, 790, 16), ascii("1999            "));
  EXPECT_EQ(slice(s, 806, 4), ascii("date"));
  EXPECT_EQ(slice(s, 906, 2), (Bytes{0xBE, 0xEF}));
  EXPECT_EQ(slice(s, 864, 3), (Bytes{0x01, 0x00, 0x00}));  // sector 4350 = 1:00:00
  EXPECT_EQ(slice(s, 930, 4), (Bytes{0x00, 0x01, 0x23, 0x45}));
  EXPECT_EQ(slice(s, 869, 4), (Bytes{0, 0, 0, 0}));  // the 2.0/2.1 place stays empty
  // Sector 1 is frame 151, so 00 02 01; the two bytes after it are the search value 7.
  EXPECT_EQ(slice(s, 873, 5), (Bytes{0x00, 0x02, 0x01, 0x00, 0x07}));
  EXPECT_EQ(slice(s, 880, 3), (Bytes{0x00, 0x02, 0x16}));
  EXPECT_EQ(slice(s, 885, 2), (Bytes{0x01, 0x02}));
  // dpat2Sector is 0, which is written as FF FF FF while its byte count is still stored.
  EXPECT_EQ(slice(s, 943, 3), (Bytes{0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(slice(s, 948, 2), (Bytes{0x03, 0x04}));
  EXPECT_EQ(slice(s, 988, 4), (Bytes{0x01, 0x00, 0x00, 0x04}));
  EXPECT_EQ(slice(s, 1004, 3), (Bytes{0x00, 0x02, 0x17}));
  EXPECT_EQ(slice(s, 1008, 4), (Bytes{0, 0, 0, 12}));
}

TEST(LabelSector, SupplierLabelsCarryTheirMediumTagAndAddressForm) {
  const Bytes dvd = encodeLabelSector(fullLabel(LabelIdentifier::SupplierDvd, 1));
  EXPECT_EQ(slice(dvd, 9, 4), ascii("VORN"));
  EXPECT_EQ(slice(dvd, 16, 12), ascii("MORVEX/VORN."));
  EXPECT_EQ(slice(dvd, 28, 3), ascii("DVD"));
  EXPECT_EQ(slice(dvd, 864, 3), (Bytes{0x00, 0x11, 0x94}));  // 4350 + 150 = 0x1194
  EXPECT_EQ(slice(dvd, 869, 4), (Bytes{0x00, 0x01, 0x23, 0x45}));  // format 2.1 place
  EXPECT_EQ(slice(dvd, 930, 4), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(slice(dvd, 1004, 3), (Bytes{0x00, 0x00, 0xA7}));

  // Unlike the DVD label, this one keeps the BCD form: sector 4350 is 01 00 00 again, not 00 11
  // 94.
  const Bytes itc = encodeLabelSector(fullLabel(LabelIdentifier::SupplierItc, 2));
  EXPECT_EQ(slice(itc, 28, 3), ascii("ITC"));
  EXPECT_EQ(slice(itc, 864, 3), (Bytes{0x01, 0x00, 0x00}));

  // The override replaces the three tag bytes that the identifier would have set.
  LabelSpec odd = fullLabel(LabelIdentifier::SupplierItc, 2);
  odd.supplierTagOverride = "XYZ";
  EXPECT_EQ(slice(encodeLabelSector(odd), 28, 3), ascii("XYZ"));
}

TEST(DiscBuilder, RawImageAndMapFileHoldTheSameSectorsAtTheirOffsets) {
  testsupport::TempDir dir;
  DiscBuilder disc = sampleDisc(LabelIdentifier::SupplierDvd, "IMAGE");
  const Bytes payload{1, 2, 3, 4, 5};
  // Added before either file is written, so both must hold it, in the sector after the vendor
  // record.
  const SectionInfo extra = disc.addSection("extra", payload);
  disc.writeRawImage(dir / "disc.img");
  disc.writeMapFile(dir / "Lmmap.map");

  const DiscLayout layout = disc.layout();
  EXPECT_EQ(layout.addressForm, AddressForm::Binary);
  EXPECT_EQ(layout.section("vendman").firstSector, 17u);
  EXPECT_EQ(layout.section("vendman").byteCount, 12u);
  EXPECT_EQ(extra.firstSector, 18u);
  // Sector 18 is the last one used, and counting from 0 makes 19 sectors. The map file leaves out
  // the first 16, hence the 3 sectors asserted below.
  EXPECT_EQ(layout.sectorCount, 19u);

  const Bytes raw = readFile(dir / "disc.img");
  const Bytes map = readFile(dir / "Lmmap.map");
  ASSERT_EQ(raw.size(), 19u * 2048);
  ASSERT_EQ(map.size(), 3u * 2048);
  EXPECT_EQ(slice(raw, 16 * 2048, 2048), disc.labelSector());
  EXPECT_EQ(slice(map, 0, 2048), disc.labelSector());
  EXPECT_EQ(slice(raw, 16 * 2048 + 9, 4), ascii("VORN"));
  EXPECT_EQ(slice(raw, 16 * 2048 + 1004, 3), (Bytes{0x00, 0x00, 0xA7}));  // vendor record at 17
  EXPECT_EQ(slice(raw, 17 * 2048, 12), (Bytes{'O', 'R', 'L', 'Q', 'U', 'E', 0xAA, 0xBB, 0xCC, 0xDD, 1, 2}));
  EXPECT_EQ(slice(map, 1 * 2048, 12), slice(raw, 17 * 2048, 12));
  EXPECT_EQ(slice(raw, 18 * 2048, 5), payload);
  EXPECT_EQ(slice(map, 2 * 2048, 5), payload);
  EXPECT_EQ(disc.imageBytes(18 * 2048, 5), payload);
}

TEST(DiscBuilder, FarSectionsAndDamage) {
  testsupport::TempDir dir;
  DiscBuilder disc;
  // Four bytes at sector 100000 stretch the disc to 100001 sectors, and the map to 99985 sectors
  // or about 200 MB, so this test reads it back in small pieces.
  const SectionInfo far = disc.placeSection("far", 100000, 4);
  disc.fillSection(far, Bytes{9, 8, 7, 6});
  disc.writeBytesAt(16 * 2048 + 9, ascii("XXXX"));  // spoil the identifier after the fact
  // Sector 16 belongs to the label, so nothing else may be placed there.
  EXPECT_THROW(disc.placeSection("bad", 16, 1), std::invalid_argument);
  // The limit is the section's own four bytes, not the 2048 of its sector.
  EXPECT_THROW(disc.fillSection(far, Bytes(5)), std::length_error);
  EXPECT_EQ(disc.layout().sectorCount, 100001u);
  disc.writeMapFile(dir / "Terrava.map");
  EXPECT_EQ(std::filesystem::file_size(dir / "Terrava.map"), (100001u - 16) * 2048);
  const auto map = dir / "Terrava.map";
  EXPECT_EQ(readFileAt(map, (100000 - 16) * 2048, 4), (Bytes{9, 8, 7, 6}));
  EXPECT_EQ(readFileAt(map, 9, 4), ascii("XXXX"));
  // The label text beside the overwritten identifier is still there: the patch changes only the
  // bytes it names.
  EXPECT_EQ(readFileAt(map, 16, 17), ascii("NAVIGATION SYSTEM"));
}

TEST(VendorRecordWriter, PointsTheLabelAtItsRecord) {
  DiscBuilder disc;
  // writeTo both adds the record's section and changes the label held by `disc`, so the label is
  // read after this call.
  const SectionInfo s = VendorRecordWriter({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}).writeTo(disc);
  EXPECT_EQ(disc.label().extensionTag, 0x01000004u);
  EXPECT_EQ(disc.label().extensionSector, s.firstSector);
  EXPECT_EQ(disc.label().extensionBytes, 12u);
  EXPECT_EQ(disc.imageBytes(s.byteAddress(), 12), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
}

}  // namespace
}  // namespace discbuilder
