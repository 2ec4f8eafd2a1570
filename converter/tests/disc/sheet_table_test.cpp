// The converter's sheet table over builder discs: every record decoded as written, the levels as
// runs of the table, and tables whose records contradict each other.

#include "disc/sheet_table.h"

#include <gtest/gtest.h>

#include "disc_fixture.h"
#include "testing/discbuilder/sheet_table_writer.h"

namespace tilewright::testing {
namespace {

using discbuilder::AddressForm;
using discbuilder::LabelIdentifier;
using discbuilder::SheetSpec;

// Loads sheet tables from synthetic discs and compares the decoded sheets and levels with the
// records they were written from. tableOf() builds a disc without its own sheets, writes the given
// records onto it and hands it to load(), while codeOfLoading() takes the same path for tables
// expected to be refused. Tests that build or damage a disc themselves call load() directly. Every
// path ends in the one table_ member, so a reference from tableOf() shows whatever was loaded last
// and must be read before the next load.
class SheetTableTest : public DiscFixture {
 protected:
  // A 2.2 disc carrying exactly these records (written unchecked), and its table.
  const SheetTable& tableOf(std::vector<SheetSpec> sheets) {
    discbuilder::MapDiscSpec s = spec22();
    s.writeSheets = false;
    discbuilder::MapDisc map = discbuilder::buildMapDisc(s);
    discbuilder::SheetTableWriter(std::move(sheets)).writeTo(map.disc, false);
    load(map.disc);
    return table_;
  }
  // Tables that the reader refuses at open are read through a stream no map handle checked.
  void load(const discbuilder::DiscBuilder& disc) {
    StreamDiscReader reader(uncheckedStreamOf(disc));
    const auto section = disc.layout().section("sheets");
    std::uint8_t address[3];
    const auto label = disc.labelSector();
    // The table's start is taken from bytes 864 to 866 of the label sector, so it arrives in the
    // disc's own address form; only the length comes from the builder's layout.
    std::copy(label.begin() + 864, label.begin() + 867, address);
    table_.load(reader, {DiscAddress::from(address), 0, section.byteCount});
  }
  int codeOfLoading(std::vector<SheetSpec> sheets) {
    return tvCodeOf([&] { tableOf(std::move(sheets)); });
  }

  // A level-1 sheet of 2 by 1 degrees over two level-0 sheets of one degree each, side by side and
  // linked as neighbours. Edges are in units of 1/36000 degree, so 72000 reads back as 2.0.
  static std::vector<SheetSpec> threeSheets() {
    std::vector<SheetSpec> s(3);
    s[0].level = 1;
    s[0].firstChild = 1;
    s[0].childCount = 2;
    s[0].dataSize = 100;
    s[0].west = 0, s[0].east = 72000, s[0].south = 0, s[0].north = 36000;
    for (int i = 1; i < 3; ++i) {
      s[i].level = 0;
      s[i].dataSize = 100;
      s[i].west = (i - 1) * 36000, s[i].east = i * 36000, s[i].south = 0, s[i].north = 36000;
    }
    s[1].next = 2;
    s[1].neighbours[discbuilder::kEast] = 2;
    s[2].neighbours[discbuilder::kWest] = 1;
    return s;
  }

  SheetTable table_;
};

TEST_F(SheetTableTest, DecodesEveryRecordAsWrittenInBothAddressForms) {
  for (auto id : {LabelIdentifier::Standard, LabelIdentifier::SupplierDvd}) {
    SCOPED_TRACE(static_cast<int>(id));
    discbuilder::MapDisc map = discbuilder::buildMapDisc(spec22(id));
    load(map.disc);
    // This must stop the test on a mismatch, since the loop below dereferences a sheet for each
    // record written.
    ASSERT_EQ(table_.sheetCount(), map.sheets.size());
    const AddressForm form = map.disc.addressForm();
    for (std::size_t i = 0; i < map.sheets.size(); ++i) {
      const SheetSpec& w = map.sheets[i];
      const DiscSheet& s = *table_.sheet(static_cast<std::uint16_t>(i));
      SCOPED_TRACE(i);
      EXPECT_EQ(s.index, i);
      EXPECT_EQ(s.level, w.level);
      EXPECT_EQ(s.dataSize, w.dataSize);
      EXPECT_EQ(s.dataAddress.bytes, discbuilder::encodeSectorAddress(form, w.dataSector));
      EXPECT_DOUBLE_EQ(s.west, degreesOf(w.west));
      EXPECT_DOUBLE_EQ(s.east, degreesOf(w.east));
      EXPECT_DOUBLE_EQ(s.north, degreesOf(w.north));
      EXPECT_DOUBLE_EQ(s.south, degreesOf(w.south));
      // The low five bits are the value and the bits above them the power of ten: 0x2A would be 10
      // * 10 = 100. This formula covers powers 0 and 1; the next-but-one test takes power 2.
      EXPECT_EQ(s.scale, (w.scaleCode & 0x1F) * (w.scaleCode >> 5 == 1 ? 10u : 1u));
      EXPECT_EQ(s.divisions, (std::array<std::uint16_t, 2>{2, 2}));
      // Turns a link back into the index the record holds. The subtraction relies on the sheets
      // lying in one array, and a null link stands for 0xFFFF.
      auto indexOf = [&](const DiscSheet* p) {
        return p ? static_cast<std::uint16_t>(p - table_.sheet(0)) : 0xFFFF;
      };
      EXPECT_EQ(indexOf(s.next), w.next);
      // The record has eight directions, but the decoded array keeps slot 4 for the sheet itself,
      // so directions from 4 on move up by one: 3 stays 3, 4 is read from slot 5.
      for (int d = 0; d < 8; ++d) EXPECT_EQ(indexOf(s.neighbours[d < 4 ? d : d + 1]), w.neighbours[d]) << d;
      EXPECT_EQ(s.neighbours[DiscSheet::kSelf], &s);
      EXPECT_EQ(s.childCount, w.childCount);
      EXPECT_EQ(s.firstChild, w.childCount ? w.firstChild : -1);
    }
    // Levels are the runs of the table; the grid has levels 2, 1, 0 and -1.
    std::size_t end = 0;
    for (int level : {2, 1, 0, -1}) {
      const DiscLevel& l = *table_.level(level);
      // Each level must start where the one before ended, and the last end must equal the table's
      // size, so the four runs leave no gap and no overlap.
      EXPECT_EQ(l.first(), end);
      EXPECT_EQ(l.key(), DiscLevelKey(level, 0));
      double width = 0;
      for (std::size_t i = l.first(); i < l.end(); ++i) {
        EXPECT_EQ(map.sheets[i].level, level);
        width += degreesOf(map.sheets[i].east - map.sheets[i].west);
      }
      EXPECT_DOUBLE_EQ(l.averageWidth(), width / static_cast<double>(l.sheets().size()));
      EXPECT_EQ(l.scale(), l.sheets().front().scale);
      end = l.end();
    }
    EXPECT_EQ(end, map.sheets.size());
    EXPECT_EQ(table_.sheet(0xFFFF), nullptr);
    EXPECT_EQ(table_.sheet(static_cast<std::uint16_t>(map.sheets.size())), nullptr);
    EXPECT_EQ(table_.level(10), nullptr);
    EXPECT_EQ(table_.level(-2), nullptr);
  }
}

TEST_F(SheetTableTest, ALevelWithoutSheetsHasNoExtentsRatherThanADivisionByZero) {
  const SheetTable& t = tableOf(threeSheets());
  const DiscLevel& empty = *t.level(5);
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(empty.averageWidth(), 0.0);
  EXPECT_EQ(empty.averageHeight(), 0.0);
  EXPECT_EQ(empty.scale(), 1u);
  EXPECT_EQ(empty.sheetAt(0.5, 0.5), nullptr);
  EXPECT_DOUBLE_EQ(t.level(0)->averageWidth(), 1.0);
}

TEST_F(SheetTableTest, ScaleDivisionsSwappedEdgesAndPointsOnASharedEdge) {
  std::vector<SheetSpec> s = threeSheets();
  // 0x45 is 5 in the low five bits and 2 above them: 5 * 100 = 500.
  s[1].scaleCode = 0x45;
  // In binary 011 010, that is 3 and 2; the divisions expected are one more each, 4 and 3.
  s[1].divisions = 0x1A;
  std::swap(s[2].west, s[2].east);
  std::swap(s[2].south, s[2].north);
  const SheetTable& t = tableOf(s);
  EXPECT_EQ(t.sheet(1)->scale, 500u);
  EXPECT_EQ(t.sheet(1)->divisions, (std::array<std::uint16_t, 2>{4, 3}));
  EXPECT_DOUBLE_EQ(t.sheet(2)->west, 1.0);
  EXPECT_DOUBLE_EQ(t.sheet(2)->east, 2.0);
  EXPECT_DOUBLE_EQ(t.sheet(2)->south, 0.0);
  EXPECT_DOUBLE_EQ(t.sheet(2)->north, 1.0);
  const DiscLevel& level0 = *t.level(0);
  // Longitude 1.0 belongs to both sheets, and the earlier one in the table wins. The next point
  // lies on the north edge, which counts as inside.
  EXPECT_EQ(level0.sheetAt(1.0, 0.5), t.sheet(1));
  EXPECT_EQ(level0.sheetAt(1.5, 1.0), t.sheet(2));
  EXPECT_EQ(level0.sheetAt(2.5, 0.5), nullptr);
}

TEST_F(SheetTableTest, LinksOutsideTheTableAreDroppedAndChildrenCutAtItsEnd) {
  std::vector<SheetSpec> s = threeSheets();
  s[1].next = 7;
  s[1].neighbours[discbuilder::kNorth] = 300;
  // Children 1 to 5 are claimed in a table of three records, so the count is cut to 3 - 1 = 2.
  s[0].childCount = 5;  // two of them exist
  s[2].firstChild = 9;
  s[2].childCount = 1;
  const SheetTable& t = tableOf(s);
  EXPECT_EQ(t.sheet(1)->next, nullptr);
  EXPECT_EQ(t.sheet(1)->neighbours[1], nullptr);
  EXPECT_EQ(t.sheet(1)->neighbours[5], t.sheet(2));
  EXPECT_EQ(t.sheet(0)->childCount, 2);
  EXPECT_EQ(t.sheet(2)->childCount, 0);
  EXPECT_EQ(t.sheet(2)->firstChild, -1);
}

TEST_F(SheetTableTest, RecordsThatContradictEachOtherRefuseTheTable) {
  // The sheet index at bytes 2..3 places each record; the builder writes the record's position.
  auto withIndex = [](std::size_t record, std::uint16_t index) {
    return [=](discbuilder::MapDisc& map) {
      // Records are 48 bytes long, and the index is stored high byte first.
      const auto at = map.disc.layout().section("sheets").byteAddress() + record * 48 + 2;
      map.disc.writeBytesAt(at, std::vector<std::uint8_t>{std::uint8_t(index >> 8), std::uint8_t(index)});
    };
  };
  // In turn: record 1 claims the place of record 2, record 2 claims the first place past the end,
  // and record 0 claims 0xFFFF.
  for (auto damage : {withIndex(1, 2), withIndex(2, 3), withIndex(0, 0xFFFF)}) {
    discbuilder::MapDiscSpec s = spec22();
    s.writeSheets = false;
    discbuilder::MapDisc map = discbuilder::buildMapDisc(s);
    discbuilder::SheetTableWriter(threeSheets()).writeTo(map.disc, false);
    damage(map);
    EXPECT_EQ(tvCodeOf([&] { load(map.disc); }), TVException::kInconsistentData);
    EXPECT_EQ(table_.sheetCount(), 0u);
  }

  // Level 0 met again after level -1's run.
  std::vector<SheetSpec> ungrouped = threeSheets();
  // The levels now run 1, 0, -1, 0.
  ungrouped.push_back(ungrouped[2]);
  ungrouped[2].level = -1;
  EXPECT_EQ(codeOfLoading(ungrouped), TVException::kInconsistentData);

  // Levels outside -1..9 belong to no level but break no run.
  std::vector<SheetSpec> outside = threeSheets();
  outside[0].level = 12;
  const SheetTable& t = tableOf(outside);
  EXPECT_EQ(t.sheetCount(), 3u);
  EXPECT_EQ(t.level(0)->sheets().size(), 2u);
}

}  // namespace
}  // namespace tilewright::testing
