/*
 * Exercises sector and byte reads on image files written to a temporary folder, and the errno that
 * a failed read or open carries. The written sectors differ in their fill byte, so a single byte
 * of a buffer shows which sector a read came from. Plain images are opened first, then clones are
 * read from several threads. The last two tests put a fault plan in front of the device, once by
 * wrapping it by hand and once through a scoped guard that acts on SectorDevice::open.
 */
#include "platform/sector_device.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "platform/system_error.h"
#include "testing/support/fault_sector_device.h"
#include "testing/support/system_error_of.h"
#include "testing/support/temp_dir.h"

namespace {

using platform::SectorDevice;
constexpr std::size_t kSector = SectorDevice::kSectorSize;

// Sector s is filled with byte s; the image may end in a partial sector.
std::filesystem::path writeImage(const testsupport::TempDir& dir, std::size_t sectors, std::size_t tail = 0) {
  // The name is fixed, so a second call with the same folder overwrites the first image.
  const auto path = dir / "disc.img";
  std::ofstream out(path, std::ios::binary);
  // The cast keeps one byte, so fills would repeat from sector 256 on; the images here stay at 64
  // sectors or fewer.
  for (std::size_t s = 0; s < sectors; ++s) out << std::string(kSector, static_cast<char>(s));
  out << std::string(tail, '\xEE');
  // The stream is flushed and closed as the function returns, so the caller can open the image at
  // once.
  return path;
}

using testsupport::systemErrorOf;

TEST(SectorDevice, ReadsSectorsAndBytesOfAnImage) {
  testsupport::TempDir dir;
  const auto device = SectorDevice::open(writeImage(dir, 20, 100));
  EXPECT_EQ(device->sectorCount(), 20u);  // the partial tail is no sector
  EXPECT_TRUE(device->mediaPresent());
  EXPECT_EQ(device->path(), dir / "disc.img");

  std::vector<std::byte> buffer(3 * kSector);
  // Sectors 16, 17 and 18 land back to back, so the last byte of the buffer belongs to sector 18.
  device->readSectors(16, 3, buffer.data());
  EXPECT_EQ(buffer[0], std::byte{16});
  EXPECT_EQ(buffer[kSector], std::byte{17});
  EXPECT_EQ(buffer[3 * kSector - 1], std::byte{18});

  unsigned char bytes[4];
  // The range straddles a boundary: two bytes end sector 4 and two begin sector 5.
  device->readBytes(5 * kSector - 2, 4, bytes);
  EXPECT_EQ(bytes[0], 4);
  EXPECT_EQ(bytes[3], 5);
  device->readBytes(20 * kSector, 100, buffer.data());  // the tail is still readable as bytes
  device->readSectors(3, 0, buffer.data());             // nothing to read
}

TEST(SectorDevice, ReadsPastTheEndAreReadErrors) {
  testsupport::TempDir dir;
  const auto device = SectorDevice::open(writeImage(dir, 4, 100));
  std::vector<std::byte> buffer(2 * kSector);
  EXPECT_EQ(systemErrorOf([&] { device->readSectors(4, 1, buffer.data()); }), EIO);  // partial sector only
  // Sector 3 exists and sector 4 does not; the read fails as a whole instead of returning a short
  // count.
  EXPECT_EQ(systemErrorOf([&] { device->readSectors(3, 2, buffer.data()); }), EIO);  // starts inside
  EXPECT_EQ(systemErrorOf([&] { device->readSectors(1000, 1, buffer.data()); }), EIO);
  // Multiplying this sector number by the sector size exceeds 64 bits, so a bounds check on the
  // wrapped product could miss it.
  EXPECT_EQ(systemErrorOf([&] { device->readSectors(UINT64_MAX / 2, 1, buffer.data()); }), EIO);
  // Offset plus length wraps round to 2 here, which would look like a range inside the image.
  EXPECT_EQ(systemErrorOf([&] { device->readBytes(UINT64_MAX - 1, 4, buffer.data()); }), EIO);
}

TEST(SectorDevice, OpenFailuresCarryErrno) {
  testsupport::TempDir dir;
  EXPECT_EQ(systemErrorOf([&] { SectorDevice::open(dir / "missing.img"); }), ENOENT);
  EXPECT_EQ(systemErrorOf([&] { SectorDevice::open(dir.path()); }), EISDIR);
  // The path exists but is a character device, so the error differs from that of a missing file.
  EXPECT_EQ(systemErrorOf([&] { SectorDevice::open("/dev/null"); }), ENODEV);
}

TEST(SectorDevice, EmptyImageHasNoSectors) {
  testsupport::TempDir dir;
  // Even with nothing written the stream creates the file, so opening succeeds with a length of
  // zero.
  const auto device = SectorDevice::open(writeImage(dir, 0));
  EXPECT_EQ(device->sectorCount(), 0u);
  std::byte byte;
  EXPECT_EQ(systemErrorOf([&] { device->readBytes(0, 1, &byte); }), EIO);
}

TEST(SectorDevice, ClonesReadIndependentlyFromThreads) {
  testsupport::TempDir dir;
  const auto path = writeImage(dir, 64);
  const auto original = SectorDevice::open(path);
  // On Linux an unlinked file lives on while a descriptor is open, so clone() cannot depend on
  // opening the path again.
  std::filesystem::remove(path);  // a clone reaches the medium without its name

  std::vector<std::unique_ptr<SectorDevice>> clones;
  for (int i = 0; i < 2; ++i) clones.push_back(original->clone());
  original.get()->readSectors(0, 1, std::vector<std::byte>(kSector).data());

  // Each thread writes only its own element and the vector is read after the joins, so no lock is
  // needed.
  std::vector<int> mismatches(clones.size());
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < clones.size(); ++t) {
    threads.emplace_back([&, t] {
      std::vector<std::byte> buffer(kSector);
      for (int round = 0; round < 200; ++round) {
        // Thread 0 reads sectors 0, 7, 14 and thread 1 reads 13, 20, 27, so a file position shared
        // between clones would show up as a wrong fill byte. As 7 and 64 have no common factor, 64
        // rounds visit every sector.
        const std::uint64_t sector = (round * 7 + t * 13) % 64;
        clones[t]->readSectors(sector, 1, buffer.data());
        if (buffer.front() != std::byte(sector) || buffer.back() != std::byte(sector)) ++mismatches[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(clones.size(), 0));
  EXPECT_EQ(clones[0]->sectorCount(), 64u);
}

TEST(FaultInjectingSectorDevice, FailsChosenSectorsAndPassesTheRest) {
  testsupport::TempDir dir;
  auto plan = std::make_shared<testsupport::SectorFaultPlan>();
  // The three failures are one budget for sectors 10 and 11 together: below, sector 10 uses two
  // and sector 11 one.
  plan->failSectors(10, 2, EIO, 3);  // three failures, then the read succeeds
  testsupport::FaultInjectingSectorDevice device(SectorDevice::open(writeImage(dir, 20)), plan);
  const auto clone = device.clone();

  std::vector<std::byte> buffer(4 * kSector);
  device.readSectors(8, 2, buffer.data());
  // Sector 9 is good, but the range also touches sector 10, which is enough to fail the whole
  // read.
  EXPECT_EQ(systemErrorOf([&] { device.readSectors(9, 2, buffer.data()); }), EIO);
  EXPECT_EQ(systemErrorOf([&] { clone->readBytes(11 * kSector + 5, 1, buffer.data()); }), EIO);  // shared plan
  EXPECT_EQ(systemErrorOf([&] { device.readSectors(10, 1, buffer.data()); }), EIO);
  device.readSectors(10, 1, buffer.data());
  EXPECT_EQ(buffer[0], std::byte{10});
  EXPECT_EQ(plan->faultsRaised(), 3);
  // Failed and successful reads both count, and so does the one made through the clone.
  EXPECT_EQ(plan->readAttempts(), 5);

  plan->ejectMedium();
  EXPECT_FALSE(clone->mediaPresent());
  // Sector 0 has no fault of its own; the ejected medium alone makes this read fail.
  EXPECT_EQ(systemErrorOf([&] { clone->readSectors(0, 1, buffer.data()); }), ENOMEDIUM);
}

TEST(FaultInjectingSectorDevice, GuardWrapsDevicesThatOpenCreates) {
  testsupport::TempDir dir;
  const auto image = writeImage(dir, 4);
  // The temporary stream closes at the end of this statement, so the file is complete before it is
  // opened below.
  std::ofstream(dir / "other.img", std::ios::binary) << std::string(kSector, 'o');
  auto plan = std::make_shared<testsupport::SectorFaultPlan>();
  plan->failSectors(0);
  std::byte byte;
  {
    testsupport::ScopedSectorFaults faults(plan, image);
    EXPECT_EQ(systemErrorOf([&] { SectorDevice::open(image)->readBytes(0, 1, &byte); }), EIO);
    SectorDevice::open(dir / "other.img")->readBytes(0, 1, &byte);  // another path is untouched
  }
  SectorDevice::open(image)->readBytes(0, 1, &byte);  // the guard has gone
}

}  // namespace
