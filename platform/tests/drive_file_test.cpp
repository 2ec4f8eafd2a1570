#include "platform/drive_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "platform/drive_table.h"
#include "testing/support/iso_image.h"
#include "testing/support/system_error_of.h"
#include "testing/support/temp_dir.h"

namespace {

using platform::SectorDevice;
using testsupport::systemErrorOf;
constexpr std::size_t kSector = SectorDevice::kSectorSize;
constexpr std::uint64_t kDescriptor = 16 * kSector;

// Byte i of a file is (i * 7 + seed) & 0xFF, so that every file and every position differs.
std::string pattern(std::size_t size, int seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + static_cast<std::size_t>(seed)) & 0xFF);
  return bytes;
}

std::string readAll(const SectorDevice& file, std::size_t size) {
  std::string bytes(size, '\0');
  file.readBytes(0, size, bytes.data());
  return bytes;
}

std::uint32_t bigEndian32(const std::string& image, std::uint64_t at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(image[at + static_cast<std::uint64_t>(i)]);
  return v;
}

class DriveFile : public ::testing::Test {
 protected:
  // A disc folder with a root map file and a file in a subfolder, and its ISO 9660 image.
  void SetUp() override {
    std::filesystem::create_directories(dir_ / "disc/Maps");
    std::ofstream(dir_ / "disc/Terrava.map", std::ios::binary) << pattern(kMapSize, 1);
    std::ofstream(dir_ / "disc/Maps/Kanto.map", std::ios::binary) << pattern(kKantoSize, 2);
    testsupport::writeIsoImage(dir_ / "disc", dir_ / "disc.iso");
    std::ifstream in(dir_ / "disc.iso", std::ios::binary);
    image_.assign(std::istreambuf_iterator<char>(in), {});
  }
  void TearDown() override { platform::setCurrentDrives(platform::DriveTable()); }

  // Q: the image as a CD-ROM letter's medium; R: the same disc mounted (its folder).
  void useImage(const std::string& bytes) {
    std::ofstream(dir_ / "q.iso", std::ios::binary | std::ios::trunc) << bytes;
    platform::setCurrentDrives(platform::DriveTable({
        {'Q', platform::DriveKind::CdRom, {}, dir_ / "q.iso"},
        {'R', platform::DriveKind::CdRom, dir_ / "disc", {}},
        {'Z', platform::DriveKind::Remote, {}, {}},
    }));
  }

  static constexpr std::size_t kMapSize = 3 * kSector + 100;
  static constexpr std::size_t kKantoSize = 5000;
  testsupport::TempDir dir_;
  std::string image_;
};

TEST_F(DriveFile, AnUnmountedMediumGivesTheFilesOfItsFileSystem) {
  useImage(image_);
  struct Case {
    const char* path;
    std::size_t size;
    int seed;
  } cases[] = {
      {"Q:\\Terrava.map", kMapSize, 1},
      {"q:\\TERRAVA.MAP", kMapSize, 1},  // any case, as a CD-ROM's files are found
      {"Q:/terrava.map;1", kMapSize, 1},
      {"Q:\\maps\\KANTO.map", kKantoSize, 2},
      {"R:\\terrava.map", kMapSize, 1},  // the mounted disc: the host file
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto file = platform::openDriveFile(c.path);
    EXPECT_EQ(file->sectorCount(), c.size / kSector);
    EXPECT_EQ(readAll(*file, c.size), pattern(c.size, c.seed));
    EXPECT_EQ(readAll(*file->clone(), c.size), pattern(c.size, c.seed));
    // The file ends where it ends, though the medium goes on.
    std::string past(2, '\0');
    EXPECT_EQ(systemErrorOf([&] { file->readBytes(c.size - 1, 2, past.data()); }), EIO);
    std::vector<std::byte> sector(kSector);
    EXPECT_EQ(systemErrorOf([&] { file->readSectors(c.size / kSector, 1, sector.data()); }), EIO);
  }
  const auto onImage = platform::openDriveFile("Q:\\Terrava.map");
  EXPECT_EQ(onImage->path(), dir_ / "q.iso" / "Terrava.map");

  EXPECT_EQ(systemErrorOf([] { platform::openDriveFile("Q:\\Lmmap.map"); }), ENOENT);
  EXPECT_EQ(systemErrorOf([] { platform::openDriveFile("Q:\\Maps"); }), ENOENT);  // a folder
  EXPECT_EQ(systemErrorOf([] { platform::openDriveFile("Q:\\Terrava.map\\x"); }), ENOENT);
  EXPECT_EQ(systemErrorOf([] { platform::openDriveFile("Z:\\Terrava.map"); }), ENODEV);
}

TEST_F(DriveFile, AMediumWithoutAFileSystemOrWithADamagedOneHoldsNoFiles) {
  const std::uint64_t rootFolder = std::uint64_t{bigEndian32(image_, kDescriptor + 162)} * kSector;
  struct Damage {
    const char* what;
    std::uint64_t at;
    std::string bytes;
  } damages[] = {
      {"no volume descriptor", kDescriptor + 1, "XD001"},
      {"sectors of 512 bytes", kDescriptor + 130, std::string("\x02\x00", 2)},
      {"root folder beyond the medium", kDescriptor + 162, std::string("\x00\xFF\xFF\xFF", 4)},
      {"root folder of 2 GiB", kDescriptor + 170, std::string("\x7F\xFF\xFF\xFF", 4)},
      // The third record (the first after the folder and its parent) names more than it holds.
      {"name past its record", rootFolder + 34 + 34 + 32, std::string("\xFA")},
  };
  for (const auto& d : damages) {
    SCOPED_TRACE(d.what);
    std::string damaged = image_;
    damaged.replace(d.at, d.bytes.size(), d.bytes);
    useImage(damaged);
    EXPECT_EQ(systemErrorOf([] { platform::openDriveFile("Q:\\Terrava.map"); }), ENOENT);
    EXPECT_EQ(systemErrorOf([] { platform::openDriveFile("Q:\\Maps\\Kanto.map"); }), ENOENT);
  }

  useImage(image_.substr(0, 17 * kSector));  // cut off after the volume descriptor
  EXPECT_EQ(systemErrorOf([] { platform::openDriveFile("Q:\\Terrava.map"); }), ENOENT);
  useImage(std::string(20 * kSector, '\0'));  // no file system at all
  EXPECT_EQ(systemErrorOf([] { platform::openDriveFile("Q:\\Terrava.map"); }), ENOENT);
}

}  // namespace
