#include "testing/support/fault_file_system.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/file_system.h"
#include "platform/system_error.h"
#include "testing/support/system_error_of.h"
#include "testing/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::FileFault;
using testsupport::systemErrorOf;

// The file system card writers use, with the guards' decorator in front while they live.
std::shared_ptr<platform::FileSystem> current() { return platform::currentFileSystem(); }

TEST(FaultFileSystem, EachFaultFailsWhatItWouldOnACard) {
  testsupport::TempDir dir;
  const auto card = dir / "card";
  fs::create_directories(card / "Maps");
  struct Case {
    int errorNumber;
    bool protectedAnswer;  // ignored when the probe throws
    int probeError;
    bool spaceZero;
    int readError;    // of status, list, space and opening for reading
    int changeError;  // of making a file or folder, renaming and removing
  };
  for (const Case& c : {
           Case{EROFS, true, 0, false, 0, EROFS},
           Case{EACCES, true, 0, false, 0, EACCES},
           Case{EPERM, true, 0, false, 0, EPERM},
           Case{ENOSPC, false, 0, true, 0, 0},
           Case{ENOMEDIUM, false, ENOMEDIUM, false, ENOMEDIUM, ENOMEDIUM},
           Case{ENXIO, false, ENXIO, false, ENXIO, ENXIO},
       }) {
    SCOPED_TRACE(c.errorNumber);
    testsupport::ScopedFileFault fault(card, c.errorNumber);
    if (c.probeError == 0)
      EXPECT_EQ(current()->isWriteProtected(card / "Maps"), c.protectedAnswer);
    else
      EXPECT_EQ(systemErrorOf([&] { current()->isWriteProtected(card); }), c.probeError);
    if (c.readError == 0)
      EXPECT_EQ(current()->space(card).freeBytes == 0, c.spaceZero);
    else
      EXPECT_EQ(systemErrorOf([&] { current()->space(card); }), c.readError);
    EXPECT_EQ(systemErrorOf([&] { current()->list(card); }), c.readError);
    EXPECT_EQ(systemErrorOf([&] { current()->status(card / "Maps"); }), c.readError);

    EXPECT_EQ(systemErrorOf([&] { current()->createFolder(card / "New"); }), c.changeError);
    EXPECT_EQ(systemErrorOf([&] { current()->createFolder(card / "Maps"); }), c.readError);  // already there
    EXPECT_EQ(systemErrorOf([&] { current()->remove(card / "Maps/none"); }), c.changeError);
    std::unique_ptr<platform::WritableFile> file;
    EXPECT_EQ(systemErrorOf([&] { file = current()->openForWrite(card / "Maps/new.dat"); }), c.changeError);
    // Whatever the fault, the bytes do not land; a full card takes the empty file.
    if (file) {
      EXPECT_EQ(systemErrorOf([&] { file->write("x", 1); }), c.errorNumber);
    }
    file.reset();
    fs::remove_all(card / "New");
    fs::remove(card / "Maps/new.dat");
  }
  // Gone with the guard.
  EXPECT_FALSE(current()->isWriteProtected(card));
  EXPECT_EQ(platform::currentFileSystem(), platform::hostFileSystem());
}

TEST(FaultFileSystem, FaultsCoverWholeComponentsAndTheLongestFolderWins) {
  testsupport::TempDir dir;
  fs::create_directories(dir / "card/Maps");
  fs::create_directories(dir / "cardboard");
  testsupport::ScopedFileFault outer(dir / "card", EROFS);
  testsupport::ScopedFileFault inner(dir / "card/Maps/", FileFault{0, 4096});
  EXPECT_EQ(systemErrorOf([&] { current()->createFolder(dir / "cardboard/x"); }), 0);
  EXPECT_EQ(systemErrorOf([&] { current()->createFolder(dir / "card/./Other/../x"); }), EROFS);
  // Below Maps the card only looks nearly full.
  EXPECT_EQ(current()->space(dir / "card/Maps").freeBytes, 4096u);
  EXPECT_NE(current()->space(dir / "card").freeBytes, 4096u);
  auto file = current()->openForWrite(dir / "card/Maps/a.dat");
  EXPECT_NO_THROW(file->write("abc", 3));
  EXPECT_NO_THROW(file->close());
}

}  // namespace
