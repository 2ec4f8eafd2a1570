#include "command_line.h"

#include <gtest/gtest.h>

TEST(PermoraCommandLine, WordsAreJoinedWithSingleBlanks) {
  const char* none[] = {"Permora"};
  EXPECT_EQ(permora::folderFromArguments(1, none), "");
  const char* words[] = {"Permora", "/srv/My", "Maps", "\"x\""};
  EXPECT_EQ(permora::folderFromArguments(4, words), "/srv/My Maps \"x\"");
}
