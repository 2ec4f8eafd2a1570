/*
 * Checks INI parsing and editing in memory, then the profile functions that keep such a document
 * in a win.ini file. The IniDocument tests compare looked-up values and the exact text after
 * edits. The WinIni tests point environment variables at a path first, since those decide which
 * file the profile functions use.
 */
#include "platform/win_ini.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "testing/support/scoped_env.h"
#include "testing/support/temp_dir.h"

namespace {

// Binary mode keeps line ends as they are on disk. A file that cannot be opened also yields an
// empty string.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(IniDocument, ReadsWithTheProfileFunctionsRules) {
  const auto doc = platform::IniDocument::parse(
      "; comment=1\n[windows]\nload=\n[Stowell]\n  CNUM = 5 \nclist0=%a% %b% %c% \nq=\"quoted\"\n"
      "eq=a=b\n[other]\ncnum=9");
  // Names match without regard to case, blanks around key and value are dropped, and the cnum=9 of
  // [other] does not interfere.
  EXPECT_EQ(doc.get("stowell", "cnum"), "5");
  EXPECT_EQ(doc.get("STOWELL", "Clist0"), "%a% %b% %c%");
  EXPECT_EQ(doc.get("Stowell", "q"), "quoted");
  // Only the first equals sign separates key from value.
  EXPECT_EQ(doc.get("Stowell", "eq"), "a=b");
  EXPECT_EQ(doc.get("other", "cnum"), "9");
  // A key with nothing after the equals sign gives an empty string, unlike a missing key, which
  // gives nullopt.
  EXPECT_EQ(doc.get("windows", "load"), "");
  EXPECT_EQ(doc.get("Stowell", "missing"), std::nullopt);
  EXPECT_EQ(doc.get("none", "cnum"), std::nullopt);
  EXPECT_EQ(doc.get("", "comment"), std::nullopt);
}

TEST(IniDocument, EditsKeepTheOtherLines) {
  auto doc = platform::IniDocument::parse("; keep me\n[a]\nx=1\n\n[b]\ny=2\n");
  doc.set("A", "z", "3");
  // The existing line is replaced where it stands and takes the new spelling of the key.
  doc.set("a", "X", "one");
  // The line break becomes a space; kept as it is, it would split the entry into two lines.
  doc.set("c", "w", "line\nbreak");
  doc.removeKey("b", "y");
  EXPECT_EQ(doc.text(), "; keep me\n[a]\nX=one\nz=3\n\n[b]\n\n[c]\nw=line break\n");
  // The blank line after [b] goes with the section, while the one before it stays.
  doc.removeSection("B");
  doc.removeKey("a", "missing");
  EXPECT_EQ(doc.text(), "; keep me\n[a]\nX=one\nz=3\n\n[c]\nw=line break\n");
}

TEST(WinIni, WritesGoToTheFileNamedByTheEnvironment) {
  testsupport::TempDir dir;
  const auto file = dir / "sub" / "win.ini";
  testsupport::ScopedEnv env("ORLIQUE_WININI", file.string());
  EXPECT_EQ(platform::winIniPath(), file);
  // Neither the file nor its folder exists yet, so the default comes back; the first write creates
  // both.
  EXPECT_EQ(platform::getProfileString("Stowell", "cnum", "none"), "none");

  platform::writeProfileString("Stowell", "cnum", "5");
  platform::writeProfileString("Stowell", "clist4", "%dict% %\\PALM\\PROGRAMS\\CLFILES% %辞書% ");
  EXPECT_EQ(readFile(file), "[Stowell]\ncnum=5\nclist4=%dict% %\\PALM\\PROGRAMS\\CLFILES% %辞書% \n");
  // The trailing blank is kept in the file and dropped on reading.
  EXPECT_EQ(platform::getProfileString("Stowell", "clist4"), "%dict% %\\PALM\\PROGRAMS\\CLFILES% %辞書%");

  platform::writeProfileString("Stowell", "cnum", std::nullopt);
  EXPECT_EQ(platform::getProfileString("Stowell", "cnum", "gone"), "gone");
  // Without a key the whole section is removed, header included.
  platform::writeProfileString("Stowell", std::nullopt, std::nullopt);
  EXPECT_EQ(readFile(file), "");
  // No temporary file is left beside the profile.
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
    files += entry.path().extension() != ".lock";
  }
  // The one file counted is the emptied profile itself, so removing the last section does not
  // delete it.
  EXPECT_EQ(files, 1u);
}

TEST(WinIni, DefaultsToTheUsersConfigFolder) {
  testsupport::ScopedEnv noOverride("ORLIQUE_WININI", "");
  testsupport::ScopedEnv config("XDG_CONFIG_HOME", "/home/u/.cfg");
  EXPECT_EQ(platform::winIniPath(), std::filesystem::path("/home/u/.cfg/Vorn/win.ini"));
}

}  // namespace
