/*
 * Checks the free-space, write-protection and write-fault probes, first on real temporary folders
 * and then with faults injected below a path prefix. A ScopedFileFault changes what the probes
 * answer for its path and everything under it until the guard is destroyed. systemErrorOf turns a
 * thrown system error into its number, and 0 means nothing was thrown.
 */
#include "platform/file_probes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include "platform/system_error.h"
#include "testing/support/fault_file_probes.h"
#include "testing/support/system_error_of.h"
#include "testing/support/temp_dir.h"

namespace {

using platform::FileFault;

using testsupport::systemErrorOf;

TEST(FileProbes, SpaceOfAFolder) {
  testsupport::TempDir dir;
  const auto space = platform::fileSystemSpace(dir.path());
  EXPECT_GT(space.totalBytes, 0u);
  EXPECT_LE(space.freeBytes, space.totalBytes);
  EXPECT_GT(space.clusterSize, 0u);
  EXPECT_EQ(space.totalBytes % space.clusterSize, 0u);
  EXPECT_EQ(systemErrorOf([&] { platform::fileSystemSpace(dir / "missing"); }), ENOENT);
}

TEST(FileProbes, WritableFolderIsNotProtectedAndKeepsNoProbe) {
  testsupport::TempDir dir;
  EXPECT_FALSE(platform::isWriteProtected(dir.path()));
  // Finding out whether a folder can be written must leave nothing behind in it.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  EXPECT_EQ(systemErrorOf([&] { platform::isWriteProtected(dir / "missing"); }), ENOENT);
}

TEST(FileProbes, InjectedFaultsReachProbesAndWriters) {
  testsupport::TempDir dir;
  const auto card = dir / "card";
  std::filesystem::create_directories(card / "Maps");
  struct Case {
    int errorNumber;
    bool protectedAnswer;  // ignored when the probe throws
    int probeError;
    bool spaceZero;
    int spaceError;
  };
  // The first three errors read as write protection. ENOSPC leaves the card unprotected but with
  // zero free bytes, and ENOMEDIUM makes both probes throw.
  for (const Case& c : {
           Case{EROFS, true, 0, false, 0},
           Case{EACCES, true, 0, false, 0},
           Case{EPERM, true, 0, false, 0},
           Case{ENOSPC, false, 0, true, 0},
           Case{ENOMEDIUM, false, ENOMEDIUM, false, ENOMEDIUM},
       }) {
    SCOPED_TRACE(c.errorNumber);
    testsupport::ScopedFileFault fault(card, c.errorNumber);
    if (c.probeError == 0)
      EXPECT_EQ(platform::isWriteProtected(card / "Maps"), c.protectedAnswer);
    else
      EXPECT_EQ(systemErrorOf([&] { platform::isWriteProtected(card); }), c.probeError);
    if (c.spaceError == 0)
      EXPECT_EQ(platform::fileSystemSpace(card).freeBytes == 0, c.spaceZero);
    else
      EXPECT_EQ(systemErrorOf([&] { platform::fileSystemSpace(card); }), c.spaceError);
    // The write check throws the injected number in all five cases, even for ENOSPC, which
    // isWriteProtected answers with false.
    EXPECT_EQ(systemErrorOf([&] { platform::checkWriteFault(card / "Maps/new.dat", "create"); }), c.errorNumber);
  }
  // Gone with the guard.
  EXPECT_FALSE(platform::isWriteProtected(card));
  EXPECT_EQ(systemErrorOf([&] { platform::checkWriteFault(card / "x", "create"); }), 0);
}

TEST(FileProbes, FaultPrefixesMatchWholeComponents) {
  testsupport::TempDir dir;
  testsupport::ScopedFileFault outer(dir / "card", EROFS);
  testsupport::ScopedFileFault inner(dir / "card/Maps/", FileFault{0, 4096});
  // "cardboard" begins with the same letters as "card" but is another component, so neither fault
  // applies.
  EXPECT_FALSE(platform::fileFaultFor(dir / "cardboard/x"));
  EXPECT_FALSE(platform::fileFaultFor(dir.path()));
  // The path reduces to card/x, which lies outside Maps, so the outer fault answers. None of these
  // folders exists yet: the match needs only the path.
  EXPECT_EQ(platform::fileFaultFor(dir / "card/./Other/../x")->errorNumber, EROFS);
  // The longest prefix wins: below Maps the card only looks nearly full.
  const auto nearlyFull = platform::fileFaultFor(dir / "card/Maps/a.dat");
  ASSERT_TRUE(nearlyFull);
  EXPECT_EQ(nearlyFull->errorNumber, 0);
  EXPECT_EQ(nearlyFull->freeBytes, 4096u);
  std::filesystem::create_directories(dir / "card/Maps");
  EXPECT_EQ(platform::fileSystemSpace(dir / "card/Maps").freeBytes, 4096u);
  // An error number of 0 lets writes through; this fault only changes the free space reported.
  EXPECT_NO_THROW(platform::checkWriteFault(dir / "card/Maps/a.dat", "write"));
}

}  // namespace
