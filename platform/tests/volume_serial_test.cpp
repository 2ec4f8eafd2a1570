#include "platform/volume_serial.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <utility>

#include "platform/file_descriptor.h"
#include "testing/support/card_images.h"
#include "testing/support/parts_needed.h"
#include "testing/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::string serialOf(const fs::path& folder) {
  const platform::FileDescriptor open(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  EXPECT_TRUE(open.valid()) << folder;
  return platform::volumeSerialOf(open.get());
}

// Cards mounted one after the other at one folder from one loop device show the same device,
// root inode and mount id; the serial tells them apart, and tells the first card again when it
// comes back.
TEST(VolumeSerialTest, CardsInTurnAtOneFolderFromOneDeviceAreToldApartByTheirSerial) {
  std::string why;
  if (!testsupport::enterOwnMountNamespace(why)) ORLIQUE_CANNOT_SET_UP(why);
  testsupport::TempDir work;
  ASSERT_TRUE(
      testsupport::makeCardImage(work / "a.img", why, {.uuid = "1b4e28ba-2fa1-11d2-883f-0016d3cca427"}) &&
      testsupport::makeCardImage(work / "b.img", why, {.uuid = "6fa459ea-ee8a-3ca4-894e-db77e160355e"}))
      << why;
  testsupport::CardReader reader(work / "reader");

  const auto deviceAndInode = [&] {
    struct stat seen {};
    EXPECT_EQ(::stat((work / "reader").c_str(), &seen), 0);
    return std::pair(seen.st_dev, seen.st_ino);
  };
  ASSERT_TRUE(reader.insert(work / "a.img"));
  EXPECT_EQ(serialOf(work / "reader"), "fs-uuid:1b4e28ba2fa111d2883f0016d3cca427");
  const auto first = deviceAndInode();
  ASSERT_TRUE(reader.insert(work / "b.img"));
  EXPECT_EQ(serialOf(work / "reader"), "fs-uuid:6fa459eaee8a3ca4894edb77e160355e");
  EXPECT_EQ(deviceAndInode(), first);  // what does not tell them apart
  ASSERT_TRUE(reader.insert(work / "a.img"));
  ASSERT_TRUE(reader.sameDeviceAsBefore());
  EXPECT_EQ(serialOf(work / "reader"), "fs-uuid:1b4e28ba2fa111d2883f0016d3cca427");

  // A folder of the card, as a drive's folder or bound to a folder of its own, is no card: every
  // folder of one disk would share the serial.
  fs::create_directories(work / "reader" / "inside");
  EXPECT_EQ(serialOf(work / "reader" / "inside"), "");
  fs::create_directories(work / "bound");
  ASSERT_EQ(
      ::mount((work / "reader" / "inside").c_str(), (work / "bound").c_str(), nullptr, MS_BIND, nullptr), 0);
  EXPECT_EQ(serialOf(work / "bound"), "");
  ASSERT_TRUE(testsupport::unmountFolder(work / "bound"));
  // The whole file system bound elsewhere is the same card.
  ASSERT_EQ(::mount((work / "reader").c_str(), (work / "bound").c_str(), nullptr, MS_BIND, nullptr), 0);
  EXPECT_EQ(serialOf(work / "bound"), "fs-uuid:1b4e28ba2fa111d2883f0016d3cca427");
  ASSERT_TRUE(testsupport::unmountFolder(work / "bound"));
}

// A card mounted at a folder named for its label: the name may hold any character but the four the
// kernel escapes in its table, and the card is still found there with its serial.
TEST(VolumeSerialTest, ACardKeepsItsSerialWhateverItsMountPointHolds) {
  std::string why;
  if (!testsupport::enterOwnMountNamespace(why)) ORLIQUE_CANNOT_SET_UP(why);
  testsupport::TempDir work;
  ASSERT_TRUE(
      testsupport::makeCardImage(work / "a.img", why, {.uuid = "1b4e28ba-2fa1-11d2-883f-0016d3cca427"}))
      << why;
  for (const char* label : {"\vY\v-\vtmpfs", "\rY\r-\rramfs", "A - B\\134"}) {
    testsupport::CardReader reader(work / label);
    ASSERT_TRUE(reader.insert(work / "a.img")) << label;
    EXPECT_EQ(serialOf(work / label), "fs-uuid:1b4e28ba2fa111d2883f0016d3cca427") << label;
  }
}

// A file system formatted with the null UUID keeps none: every card formatted so would share it,
// and a serial that every such card has tells none of them apart.
TEST(VolumeSerialTest, AnAllZeroUuidIsNone) {
  std::string why;
  if (!testsupport::enterOwnMountNamespace(why)) ORLIQUE_CANNOT_SET_UP(why);
  testsupport::TempDir work;
  ASSERT_TRUE(testsupport::makeCardImage(work / "zero.img", why, {.uuid = "00000000-0000-0000-0000-000000000000"}))
      << why;
  testsupport::CardReader reader(work / "reader");
  ASSERT_TRUE(reader.insert(work / "zero.img"));
  EXPECT_EQ(serialOf(work / "reader"), "");
}

// A tmpfs makes a new UUID at every mount, and a plain folder is no file system's root: neither
// has a serial that could tell a card again.
TEST(VolumeSerialTest, TmpfsAndPlainFoldersHaveNone) {
  testsupport::TempDir work;
  fs::create_directories(work / "folder");
  EXPECT_EQ(serialOf(work / "folder"), "");
  std::string why;
  if (!testsupport::enterOwnMountNamespace(why)) ORLIQUE_CANNOT_SET_UP(why);
  ASSERT_TRUE(testsupport::mountTmpfs(work / "tmpfs"));
  EXPECT_EQ(serialOf(work / "tmpfs"), "");
  ASSERT_TRUE(testsupport::unmountFolder(work / "tmpfs"));
}

}  // namespace
