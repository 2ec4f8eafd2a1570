#include "csv/cn_csv2.h"

#include <gtest/gtest.h>

#include <fstream>

#include "csv/mapped_text_file.h"
#include "platform/drive_table.h"
#include "testing/support/temp_dir.h"

namespace tilewright {
namespace {

std::vector<std::string> tokensOfLine(const std::string& text) {
  MappedTextFile file;
  file.OpenText(text.data(), text.size());
  std::vector<std::string> tokens;
  for (std::string token; file.NextToken(token);) tokens.push_back(token);
  return tokens;
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(CsvTokenizerTest, CellsOfOneLine) {
  using Tokens = std::vector<std::string>;
  const std::pair<std::string, Tokens> cases[] = {
      {"a, \"b,c\" ,d\n", {"a", "b,c", "d"}},
      {"x\\ty", {"x\ty"}},
      {"x\\\\y,x\\ny,x\\ry,x\\qy", {"x\\y", "x\ny", "x\ry", "x\\qy"}},
      {"\"kept\"dropped,next", {"kept", "next"}},
      {"'single, quoted',z", {"single, quoted", "z"}},
      {"\"multi\nline\",z\n", {"multi\nline", "z"}},
      {"in ner  ,  lead\r\n", {"in ner  ", "lead"}},
      {"a,,c", {"a", "", "c"}},
      {"\"open to the end", {"open to the end"}},
      {"end\\", {"end\\"}},
      // 表 (0x95 0x5C) and ソ (0x83 0x5C) end in a backslash byte that is not an escape; a
      // double-byte character whose second byte is a comma-free 0x2C does not exist, but a lead
      // byte right before a comma keeps the comma as its second byte.
      {"\x95\x5cn,\x83\x5c", {"\x95\x5cn", "\x83\x5c"}},
      {"\x82\xa0\x82\xa2,b", {"\x82\xa0\x82\xa2", "b"}},
      {"\x81", {"\x81"}},  // a lone lead byte at the end of the data
  };
  for (const auto& [line, expected] : cases) EXPECT_EQ(tokensOfLine(line), expected) << line;
}

TEST(CnCSV2Test, HeaderRowsMissingAndSurplusCells) {
  CnCSV2 table;
  table.LoadText("NAME,R,G,B,R\nred,255,0\n\"a,b\",1,2,3,4,5,6\n\n\x8a\xdb,9\n");
  EXPECT_EQ(table.ColumnCount(), 5);
  EXPECT_EQ(table.ColumnIndex("NAME"), 0);
  EXPECT_EQ(table.ColumnIndex("R"), 4);  // the later of two equal names
  EXPECT_EQ(table.ColumnIndex("r"), -1);
  ASSERT_EQ(table.RowCount(), 4);

  const CnCSV2::Row& red = table.GetRow(0);
  EXPECT_STREQ(red.Cell(0), "red");
  EXPECT_EQ(red.Int(1), 255);
  EXPECT_TRUE(red.IsEmpty(3));  // the line stopped short
  EXPECT_STREQ(red.Cell(4), "");

  EXPECT_STREQ(table.GetRow(1).Cell(0), "a,b");
  EXPECT_EQ(table.GetRow(1).Int(4), 4);  // 5 and 6 are surplus
  for (int column = 0; column < 5; ++column) EXPECT_TRUE(table.GetRow(2).IsEmpty(column));
  EXPECT_STREQ(table.GetRow(3).Cell(0), "\x8a\xdb");
}

TEST(CnCSV2Test, OutOfRangeRowsAndColumnsThrowCodeOne) {
  CnCSV2 table;
  table.LoadText("A,B\n1,2\n");
  const auto code = [](auto&& call) {
    try {
      call();
    } catch (const CnCSV2::Exception& e) {
      return e.code;
    }
    return 0;
  };
  EXPECT_EQ(code([&] { table.GetRow(1); }), 1);
  EXPECT_EQ(code([&] { table.GetRow(-1); }), 1);
  EXPECT_EQ(code([&] { table.GetRow(0).Cell(table.ColumnIndex("MISSING")); }), 1);
  EXPECT_EQ(code([&] { table.GetRow(0).Cell(2); }), 1);
  EXPECT_EQ(code([&] { table.GetRow(0).Int(-1); }), 1);
}

TEST(CnCSV2Test, NumbersReadAsAtoiAndCheckedStrictly) {
  CnCSV2 table;
  table.LoadText("V\n12\n -7 \n12abc\nabc\n99999999999\n\n+3\n");
  struct Case {
    int atoi;
    std::optional<int> strict;
  };
  const Case expected[] = {
      {12, 12},          {-7, -7}, {12, std::nullopt}, {0, std::nullopt}, {2147483647, std::nullopt},
      {0, std::nullopt}, {3, 3}};
  ASSERT_EQ(table.RowCount(), 7);
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(table.GetRow(i).Int(0), expected[i].atoi) << i;
    EXPECT_EQ(table.GetRow(i).Number(0), expected[i].strict) << i;
  }
}

TEST(CnCSV2Test, LoadsFilesAndRefusesMissingOnes) {
  testsupport::TempDir dir;
  CnCSV2 table;
  table.LoadText("A\n1\n");
  EXPECT_FALSE(table.Load((dir / "missing.csv").string()));
  EXPECT_EQ(table.RowCount(), 0);  // the old contents are gone
  EXPECT_EQ(table.ColumnCount(), 0);

  writeFile(dir / "empty.csv", "");
  EXPECT_TRUE(table.Load((dir / "empty.csv").string()));
  EXPECT_EQ(table.ColumnCount(), 0);
  EXPECT_EQ(table.RowCount(), 0);

  writeFile(dir / "colours.csv", "R,G,B\r\n1,2,3\r\n4,5,6");  // no final line feed
  ASSERT_TRUE(table.Load((dir / "colours.csv").string()));
  EXPECT_EQ(table.FileName(), (dir / "colours.csv").string());
  ASSERT_EQ(table.RowCount(), 2);
  EXPECT_EQ(table.GetRow(1).Int(table.ColumnIndex("B")), 6);

  EXPECT_FALSE(table.Load(dir.path().string()));  // a folder is not a table
}

TEST(CnCSV2Test, DrivePathsGoThroughTheDriveTable) {
  testsupport::TempDir dir;
  writeFile(dir / "Levels.csv", "KDF2LNO\n0\n");
  platform::setCurrentDrives(platform::DriveTable::parse("P=fixed:" + dir.path().string()));
  CnCSV2 table;
  EXPECT_TRUE(table.Load("P:\\LEVELS.CSV"));  // matched without regard to case, as on the card
  EXPECT_EQ(table.RowCount(), 1);
  EXPECT_FALSE(table.Load("Q:\\x.csv"));  // no such drive
  platform::setCurrentDrives(platform::DriveTable());
}

}  // namespace
}  // namespace tilewright
