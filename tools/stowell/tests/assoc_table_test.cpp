/*
 * Checks how the association table loads, edits and stores its rows in a profile file of the
 * test's own. Each test points ORLIQUE_WININI into a temporary directory before it builds a
 * CAssocTable, since the constructor reads the profile and may write the default rows to it. Edits
 * through Append, Remove or the registration prompt are then read back from memory, from the raw
 * file, or through a second table built on the same file.
 */
#include "assoc_table.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/win_ini.h"
#include "testing/support/scoped_env.h"
#include "testing/support/temp_dir.h"

namespace {

using stowell::AssocRecord;
using stowell::CAssocTable;

class AssocTableTest : public ::testing::Test {
 protected:
  std::string ini(const std::string& key) { return platform::getProfileString("Stowell", key, "<none>"); }
  std::string iniFile() {
    std::ifstream in(file_);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  testsupport::TempDir dir_;
  // Members are initialised in declaration order: the path needs dir_ and env_ needs the path, so
  // these three must keep their order.
  std::filesystem::path file_ = dir_ / "win.ini";
  testsupport::ScopedEnv env_{"ORLIQUE_WININI", file_.string()};
};

TEST_F(AssocTableTest, FirstStartWritesTheDefaultTable) {
  CAssocTable table;
  EXPECT_EQ(ini("cnum"), "5");
  ASSERT_EQ(table.records(), CAssocTable::defaultRecords());
  // Reset writes its rows without the trailing blank.
  EXPECT_NE(iniFile().find("clist4=%dict% %\\PALM\\PROGRAMS\\CLFILES% %辞書%\n"), std::string::npos);
  EXPECT_EQ(table.records()[4], (AssocRecord{"dict", "\\PALM\\PROGRAMS\\CLFILES", "辞書"}));
}

TEST_F(AssocTableTest, DeletingARowRewritesTheRowsAndLeavesTheOldLastKey) {
  CAssocTable table;
  const auto defaults = CAssocTable::defaultRecords();
  table.Remove(defaults[2].creatorId);
  // Old row 3 moves to clist2 and old row 4 to clist3, both with a trailing blank. clist4 stays as
  // the first start wrote it, without the blank, and the count of 4 keeps it from being loaded.
  EXPECT_EQ(ini("cnum"), "4");
  const std::string text = iniFile();
  EXPECT_NE(text.find("clist2=" + CAssocTable::formatRow(defaults[3], true) + "\n"), std::string::npos);
  EXPECT_NE(text.find("clist3=%dict% %\\PALM\\PROGRAMS\\CLFILES% %辞書% \n"), std::string::npos);
  EXPECT_EQ(ini("clist4"), "%dict% %\\PALM\\PROGRAMS\\CLFILES% %辞書%");

  // Saved and loaded again, row "dict" is unchanged; the trailing blank is not part of the name.
  CAssocTable reloaded;
  ASSERT_EQ(reloaded.records().size(), 4u);
  EXPECT_EQ(reloaded.records()[3], defaults[4]);

  const std::string before = iniFile();
  reloaded.Remove("none");
  EXPECT_EQ(iniFile(), before);
  EXPECT_EQ(reloaded.records().size(), 4u);
}

TEST_F(AssocTableTest, CreatorIdsCompareByteForByte) {
  CAssocTable table;
  EXPECT_TRUE(table.Contains("dict"));
  EXPECT_FALSE(table.Contains("DICT"));
  EXPECT_FALSE(table.Contains("dic"));
  table.Append("DICT", "\\PALM\\PROGRAMS\\UPPER", "Upper");
  EXPECT_EQ(table.LookupFolder("DICT"), "\\PALM\\PROGRAMS\\UPPER");
  EXPECT_EQ(table.LookupFolder("dict"), "\\PALM\\PROGRAMS\\CLFILES");
  EXPECT_EQ(ini("cnum"), "6");
}

TEST_F(AssocTableTest, UnknownCreatorAsksForARegistration) {
  CAssocTable table;
  table.SetCurrentFile("game.prc");
  std::vector<std::string> asked;
  // Captured by reference, so each assignment below changes what the next prompt returns. While it
  // holds no value, the lookup yields an empty folder.
  std::optional<stowell::Registration> answer;
  table.setRegistrationPrompt([&](const std::string& id, const std::string& folder, const std::string& file) {
    asked = {id, folder, file};
    return answer;
  });
  EXPECT_EQ(table.LookupFolder("Game"), "");
  EXPECT_EQ(asked, (std::vector<std::string>{"Game", "\\PALM\\PROGRAMS\\CLFILES", "game.prc"}));
  // A registration without a name is refused: the lookup returns no folder and no row is added.
  answer = stowell::Registration{"", "\\PALM\\PROGRAMS\\GAME"};
  EXPECT_EQ(table.LookupFolder("Game"), "");
  EXPECT_FALSE(table.Contains("Game"));

  answer = stowell::Registration{"ゲーム", "\\PALM\\PROGRAMS\\GAME"};
  EXPECT_EQ(table.LookupFolder("Game"), "\\PALM\\PROGRAMS\\GAME");
  std::vector<AssocRecord> seen;
  table.ForEach([&](const AssocRecord& r) { seen.push_back(r); });
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen.back(), (AssocRecord{"Game", "\\PALM\\PROGRAMS\\GAME", "ゲーム"}));
}

TEST_F(AssocTableTest, DamagedRowsAreReadSafely) {
  platform::writeProfileString("Stowell", "cnum", "5");
  platform::writeProfileString("Stowell", "clist0", "%abcd% %\\F% %Name%");
  platform::writeProfileString("Stowell", "clist1", "%only% %two%");
  platform::writeProfileString("Stowell", "clist2", std::string(600, '%'));
  // Five rows are counted but three load: the first, one record with three empty fields, and this
  // one, whose id of 40 bytes is cut to 15 and whose name of 300, with no closing percent sign, is
  // cut to 255.
  const std::string longId(40, 'x'), longName(300, 'n');
  platform::writeProfileString("Stowell", "clist3", "%" + longId + "% %\\G% %" + longName);
  // clist4 missing.
  CAssocTable table;
  ASSERT_EQ(table.records().size(), 3u);
  EXPECT_EQ(table.records()[0], (AssocRecord{"abcd", "\\F", "Name"}));
  EXPECT_EQ(table.records()[1], (AssocRecord{"", "", ""}));
  EXPECT_EQ(table.records()[2].creatorId, std::string(15, 'x'));
  EXPECT_EQ(table.records()[2].cardFolder, "\\G");
  EXPECT_EQ(table.records()[2].appName, std::string(255, 'n'));
}

TEST_F(AssocTableTest, FieldsNeverBreakTheStoredRow) {
  CAssocTable table;
  table.Append("50%x", "\\PALM\\A", "two\nlines");
  CAssocTable reloaded;
  EXPECT_EQ(reloaded.records().back(), (AssocRecord{"50_x", "\\PALM\\A", "two_lines"}));
  // A name cut to its field keeps whole UTF-8 characters.
  table.Append("kana", "\\K", std::string(254, 'a') + "辞書");
  // Each of the two characters takes 3 bytes, so 254 + 3 passes the limit of 255; the cut drops
  // the whole character instead of keeping its first byte.
  EXPECT_EQ(table.records().back().appName, std::string(254, 'a'));
}

TEST_F(AssocTableTest, AnEmptyCountResetsAndResetClearsOldRows) {
  platform::writeProfileString("Stowell", "cnum", "");
  // This key lies beyond the five default rows, so rewriting those would not touch it; the reset
  // has to clear it.
  platform::writeProfileString("Stowell", "clist7", "%old% %\\O% %Old%");
  CAssocTable table;
  EXPECT_EQ(ini("cnum"), "5");
  EXPECT_EQ(ini("clist7"), "<none>");
}

TEST(AssocTableStore, AnUnwritableProfileLeavesTheDefaultTableInMemory) {
  testsupport::TempDir dir;
  // A regular file where the path needs a directory, so win.ini can be neither read nor created.
  std::ofstream(dir / "file") << "x";
  testsupport::ScopedEnv env("ORLIQUE_WININI", (dir / "file" / "win.ini").string());
  CAssocTable table;
  EXPECT_EQ(table.records(), CAssocTable::defaultRecords());
  table.Append("Abcd", "\\A", "A");
  EXPECT_TRUE(table.Contains("Abcd"));
}

}  // namespace
