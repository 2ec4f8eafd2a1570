/*
 * Builds small map discs, presents them as the drives of a made-up drive table, and checks what
 * detection and opening make of them. A test writes its folders or images first, then installs the
 * drives, and only then calls terrava_detectNewDisc or terrava_open. Detection reports a disc as a
 * 16-bit code that terrava_open accepts again: the low bits number the drive from A = 0, the high
 * bits tell how the map is reached. The open interposer is shared by the whole process, so a test
 * that sets it by hand also clears it.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "drive_fixture.h"
#include "terrava/terrava.h"
#include "testing/discbuilder/sample_disc.h"
#include "platform/sector_device.h"
#include "platform/system_error.h"
#include "testing/support/fault_sector_device.h"
#include "testing/support/iso_image.h"

using namespace discbuilder;
using platform::DriveKind;

namespace {

using DiscListPtr = std::unique_ptr<TerravaDiscList, TerravaDiscListDeleter>;

bool sameID(const TerravaMapID& a, const TerravaMapID& b) { return std::memcmp(a.bytes, b.bytes, 450) == 0; }

// Gets a disc's map ID by the plain file route, as the value to compare detection with. The ID is
// copied before terrava_close, and the title in the file name keeps discs with different titles
// apart.
TerravaMapID idOf(const DiscBuilder& disc, const testsupport::TempDir& dir) {
  const auto path = dir.path() / ("id-" + disc.label().title + ".map");
  disc.writeMapFile(path);
  const std::int16_t h = terrava_open(path.c_str(), TerravaOpenMode::read);
  const TerravaMapID id = terrava_getMapInfo(h)->mapID();
  terrava_close(h);
  return id;
}

class Detection : public DriveFixture {};

TEST_F(Detection, RootMapFilesOnCdRomAndNetworkDrives) {
  const DiscBuilder d = sampleDisc(LabelIdentifier::Standard, "DISC D");
  const DiscBuilder e1 = sampleDisc(LabelIdentifier::SupplierDvd, "DISC E LMMAP");
  const DiscBuilder e2 = sampleDisc(LabelIdentifier::Standard, "DISC E TERRAVA");
  const DiscBuilder f = sampleDisc(LabelIdentifier::SupplierItc, "DISC F");
  const DiscBuilder n = sampleDisc(LabelIdentifier::Standard, "DISC N");
  d.writeMapFile(folder("d") / "LMMAP.MAP");  // found whatever its case
  e1.writeMapFile(folder("e") / "Lmmap.map");
  e2.writeMapFile(folder("e") / "Terrava.map");
  f.writeMapFile(folder("f") / "Terrava.map");
  n.writeMapFile(folder("n") / "Terrava.map");
  sampleDisc().writeMapFile(folder("g") / "Lmmap.map");           // removable: not examined
  sampleDisc(LabelIdentifier::Standard, "DISC Q RAW").writeRawImage(dir / "q.img");  // no root file
  std::vector<std::uint8_t> junk(4096, 0x41);
  folder("r");
  { std::FILE* fp = std::fopen((dir / "r" / "Lmmap.map").c_str(), "wb"); std::fwrite(junk.data(), 1, junk.size(), fp); std::fclose(fp); }

  useDrives({drive('D', DriveKind::CdRom, dir / "d"), drive('E', DriveKind::CdRom, dir / "e"),
             drive('F', DriveKind::CdRom, dir / "f"), drive('G', DriveKind::Removable, dir / "g"),
             drive('N', DriveKind::Remote, dir / "n"), drive('Q', DriveKind::CdRom, {}, dir / "q.img"),
             drive('R', DriveKind::CdRom, dir / "r")});

  DiscListPtr list(terrava_detectNewDisc());
  ASSERT_EQ(list->count, 5);
  // D is drive 3, and a root Lmmap.map adds 0xE000, giving 0xE003. Terrava.map adds 0xC000 on a
  // CD-ROM drive, so F, drive 5, gives 0xC005, but 0x8000 on the network drive N, number 13,
  // giving 0x800D. A raw disc adds nothing: Q is 16, or 0x0010.
  EXPECT_EQ(list->entries[0].discCode, 0xE003);
  EXPECT_EQ(list->entries[1].discCode, 0xE004);  // Lmmap.map wins over Terrava.map
  EXPECT_EQ(list->entries[2].discCode, 0xC005);
  EXPECT_EQ(list->entries[3].discCode, 0x800D);
  EXPECT_EQ(list->entries[4].discCode, 0x0010);  // examined through its sectors
  EXPECT_TRUE(sameID(list->entries[0].mapID, idOf(d, dir)));
  EXPECT_TRUE(sameID(list->entries[1].mapID, idOf(e1, dir)));
  EXPECT_TRUE(sameID(list->entries[2].mapID, idOf(f, dir)));
  EXPECT_TRUE(sameID(list->entries[3].mapID, idOf(n, dir)));

  // The lumara column follows the label identifier, not the file name: DISC D has a Standard label
  // in an Lmmap.map and expects 0, DISC F a supplier label in a Terrava.map and expects 1. The
  // image column is 1 for maps found as root files.
  struct Expect {
    const char* title;
    int remote, lumara;
    int image;
  } expect[] = {{"DISC D", 0, 0, 1}, {"DISC E LMMAP", 0, 1, 1}, {"DISC F", 0, 1, 1}, {"DISC N", 1, 0, 1},
                {"DISC Q RAW", 0, 0, 0}};
  for (int i = 0; i < 5; ++i) {
    const std::int16_t h = terrava_open(list->entries[i].discCode);
    EXPECT_EQ(field(terrava_getMapInfo(h)->title, std::strlen(expect[i].title)), expect[i].title);
    EXPECT_EQ(terrava_isFile(h), 0);
    EXPECT_EQ(terrava_isRemoteDisc(h), expect[i].remote);
    EXPECT_EQ(terrava_isPseudoISODisc(h), expect[i].image);
    EXPECT_EQ(terrava_isLumaraExclusive(h), expect[i].lumara);
    terrava_close(h);
  }

  // A null path opens the first map found.
  const std::int16_t first = terrava_open(nullptr, TerravaOpenMode::read);
  EXPECT_EQ(field(terrava_getMapInfo(first)->title, 6), "DISC D");
}

TEST_F(Detection, RawDiscIsOpenedByItsDriveCode) {
  sampleDisc(LabelIdentifier::SupplierDvd, "RAW DVD").writeRawImage(dir / "q.img");
  useDrives({drive('Q', DriveKind::CdRom, {}, dir / "q.img"), drive('P', DriveKind::CdRom, dir / "p")});

  DiscListPtr list(terrava_detectNewDisc());
  ASSERT_EQ(list->count, 1);  // P: has neither a root map file nor a device
  EXPECT_EQ(list->entries[0].discCode, 16);

  const std::int16_t h = terrava_open(std::uint16_t{16});  // Q:, logical drive device
  EXPECT_EQ(field(terrava_getMapInfo(h)->title, 7), "RAW DVD");
  EXPECT_EQ(terrava_isFile(h), 0);
  EXPECT_EQ(terrava_isPseudoISODisc(h), 0);
  EXPECT_EQ(terrava_isLumaraExclusive(h), 1);
  const TerravaVendMan* vend = terrava_getVendMan(h);  // found through a binary sector address
  ASSERT_NE(vend, nullptr);
  EXPECT_EQ(vend->bytes[0], 'O');
  terrava_close(h);

  EXPECT_EQ(terravaCodeOf([] { terrava_open(std::uint16_t{16 | 0x2000}); }), 0u);
  // The lambda above did not keep its handle, so the first eight handle numbers are closed
  // blindly. This relies on terrava_close not throwing for a number that is not open.
  for (std::int16_t h2 = 0; h2 < 8; ++h2) terrava_close(h2);

  try {
    terrava_open(std::uint16_t{16 | 0x4000});
    FAIL();
  } catch (const TerravaException& e) {
    EXPECT_STREQ(e.strerr(), "Can't load VXD WITH CreateDispatch");
  }
  EXPECT_EQ(terravaCodeOf([] { terrava_open(std::uint16_t{15}); }), 1093u);       // P: has no raw device
  EXPECT_EQ(terravaCodeOf([] { terrava_open(std::uint16_t{25}); }), 1093u);       // Z: does not exist
  // With the 0x8000 bit the code asks for a root map file on P:, so the failure is the file
  // system's own error number and not 1093.
  EXPECT_EQ(terravaCodeOf([] { terrava_open(std::uint16_t{0x8000 | 15}); }), static_cast<std::uint32_t>(ENOENT));
}

TEST_F(Detection, RootMapFileInTheFileSystemOfADiscImage) {
  // Disc images as genisoimage makes them: the volume descriptor at sector 16, the root map file
  // somewhere after it. Only the file system finds the map.
  sampleDisc(LabelIdentifier::SupplierDvd, "ISO LMMAP").writeMapFile(folder("p") / "Lmmap.map");
  sampleDisc(LabelIdentifier::Standard, "ISO TERRAVA").writeMapFile(folder("q") / "Terrava.map");
  std::FILE* readme = std::fopen((folder("r") / "README.TXT").c_str(), "wb");
  std::fputs("no map here", readme);
  std::fclose(readme);
  for (const char* name : {"p", "q", "r"}) testsupport::writeIsoImage(dir / name, dir / (std::string(name) + ".iso"));
  useDrives({drive('P', DriveKind::CdRom, {}, dir / "p.iso"), drive('Q', DriveKind::CdRom, {}, dir / "q.iso"),
             drive('R', DriveKind::CdRom, {}, dir / "r.iso")});

  testing::internal::CaptureStderr();
  DiscListPtr list(terrava_detectNewDisc());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // a disc without a map is no failure
  ASSERT_EQ(list->count, 2);
  // The codes match those of a root folder: 0xE000 with drive 15, 0xC000 with drive 16. A map
  // inside an ISO image is not reported as a raw disc, although it is read through the device.
  EXPECT_EQ(list->entries[0].discCode, 0xE00F);
  EXPECT_EQ(list->entries[1].discCode, 0xC010);
  struct Expect {
    const char* title;
    int lumara;
  } expect[] = {{"ISO LMMAP", 1}, {"ISO TERRAVA", 0}};
  for (int i = 0; i < 2; ++i) {
    const std::int16_t h = terrava_open(list->entries[i].discCode);
    EXPECT_EQ(field(terrava_getMapInfo(h)->title, std::strlen(expect[i].title)), expect[i].title);
    EXPECT_EQ(terrava_isLumaraExclusive(h), expect[i].lumara);
    EXPECT_NE(terrava_getVendMan(h), nullptr);  // read from sectors after the label
    terrava_close(h);
  }
}

TEST_F(Detection, ADriveThatCannotBeReadIsLeftOutAndSaidSo) {
  for (const char* name : {"q.img", "r.img", "s.img"}) sampleDisc().writeRawImage(dir / name);
  useDrives({drive('Q', DriveKind::CdRom, {}, dir / "q.img"), drive('R', DriveKind::CdRom, {}, dir / "r.img"),
             drive('S', DriveKind::CdRom, {}, dir / "s.img")});
  // R: every read fails; S: the medium refuses to be opened.
  auto plan = std::make_shared<testsupport::SectorFaultPlan>();
  plan->failSectors(0, 1000);
  // Decides by path whether to throw, wrap the device or pass it through. The lambda captures plan
  // by reference, so it must not stay installed after this test ends.
  platform::SectorDevice::setOpenInterposer([&](std::unique_ptr<platform::SectorDevice> device)
                                                -> std::unique_ptr<platform::SectorDevice> {
    if (device->path() == dir / "s.img") throw platform::SystemError(EACCES, "open " + device->path().string());
    if (device->path() == dir / "r.img")
      return std::make_unique<testsupport::FaultInjectingSectorDevice>(std::move(device), plan);
    return device;
  });

  testing::internal::CaptureStderr();
  DiscListPtr list(terrava_detectNewDisc());
  const std::string said = testing::internal::GetCapturedStderr();
  // Cleared before the first ASSERT, because a failed ASSERT returns at once and would leave the
  // interposer active for the tests that follow.
  platform::SectorDevice::setOpenInterposer({});
  ASSERT_EQ(list->count, 1);
  EXPECT_EQ(list->entries[0].discCode, 16);
  EXPECT_NE(said.find("drive R: cannot be read"), std::string::npos) << said;
  EXPECT_NE(said.find("drive S: cannot be read"), std::string::npos) << said;
  EXPECT_EQ(said.find("drive Q:"), std::string::npos) << said;
}

TEST_F(Detection, DrivePathsAndDriveSwitching) {
  sampleDisc(LabelIdentifier::Standard, "ON N").writeMapFile(folder("n/Maps") / "Kanto.MAP");
  sampleDisc(LabelIdentifier::Standard, "RAW Q").writeRawImage(dir / "q.img");
  sampleDisc(LabelIdentifier::SupplierDvd, "RAW S").writeRawImage(dir / "s.img");
  useDrives({drive('N', DriveKind::Remote, dir / "n"), drive('Q', DriveKind::CdRom, {}, dir / "q.img"),
             drive('S', DriveKind::CdRom, {}, dir / "s.img")});

  // A drive path is resolved through the drive table, its components matched in any case.
  const std::int16_t h = terrava_open("N:\\maps\\kanto.map", TerravaOpenMode::read);
  EXPECT_EQ(field(terrava_getMapInfo(h)->title, 4), "ON N");
  EXPECT_EQ(terrava_isFile(h), 1);

  TerravaDriveStream stream(16);
  // The answer is more than yes or no: 1 for the Standard label on Q:, and 2 further down for the
  // supplier label on S:.
  EXPECT_EQ(stream.isTerrava(), 1);
  char title[6];
  (stream + 48).getString(5, title);
  EXPECT_STREQ(title, "RAW Q");
  // Taken while the stream is still on Q:, so that the switch to S: can show whether the two share
  // any state.
  const auto copy = stream.clone(true);
  stream.selectDrive(18);
  EXPECT_EQ(stream.tellgSA(), SectorAddress(0));
  EXPECT_EQ(stream.isTerrava(), 2);
  (stream + 48).getString(5, title);
  EXPECT_STREQ(title, "RAW S");
  (*copy + 48).getString(5, title);  // the copy keeps its own drive and buffer
  EXPECT_STREQ(title, "RAW Q");
  EXPECT_EQ(copy->sectorCount(), 18u);
  stream.selectDrive(13);  // N: is no CD-ROM drive: no device, no map
  EXPECT_EQ(stream.isOpen(), 0);
}

TEST_F(Detection, RawDriveReadFailures) {
  sampleDisc().writeRawImage(dir / "q.img");
  useDrives({drive('Q', DriveKind::CdRom, {}, dir / "q.img")});
  auto plan = std::make_shared<testsupport::SectorFaultPlan>();
  // Installed before the drive is opened, while the plan is still empty, so that terrava_open
  // succeeds. The plan is shared, so faults added later still reach the device that is already
  // open.
  testsupport::ScopedSectorFaults faults(plan);

  const std::int16_t h = terrava_open(std::uint16_t{16});
  // Sector 17 fails 20 times and then reads normally: the first attempt and 19 retries fail, the
  // 20th retry succeeds.
  plan->failSectors(17, 1, EIO, 20);  // the raw drive's retry limit is 20
  EXPECT_NE(terrava_getVendMan(h), nullptr);
  terrava_close(h);

  const std::int16_t h2 = terrava_open(std::uint16_t{16});
  // One failure more uses up the first attempt and all 20 retries, so the error comes out. The new
  // handle makes sure the sector is really read again.
  plan->failSectors(17, 1, EIO, 21);
  EXPECT_EQ(terravaCodeOf([&] { terrava_getVendMan(h2); }), 1040u);
  terrava_close(h2);

  const std::int16_t h3 = terrava_open(std::uint16_t{16});
  plan->ejectMedium();
  const int before = plan->readAttempts();
  try {
    terrava_getVendMan(h3);
    FAIL();
  } catch (const TerravaException& e) {
    EXPECT_STREQ(e.strerr(), "Drive not ready");
  }
  EXPECT_EQ(plan->readAttempts() - before, 1);  // a missing disc is not retried
  terrava_close(h3);
  // A drive without a disc is no map.
  EXPECT_EQ(terravaCodeOf([] { terrava_open(std::uint16_t{16}); }), 1002u);
}

TEST_F(Detection, EmptyDriveIsNoMap) {
  // The platform refuses to open a drive that holds no disc (ENOMEDIUM); the drive is there all
  // the same, it just is not ready, so the stream is made and answers that it cannot be read.
  sampleDisc().writeRawImage(dir / "q.img");
  useDrives({drive('Q', DriveKind::CdRom, {}, dir / "q.img")});
  // Ties the refusing interposer to the lifetime of one object, so it is removed on every way out
  // of the test, an exception included.
  struct EmptyDrives {
    EmptyDrives() {
      platform::SectorDevice::setOpenInterposer([](std::unique_ptr<platform::SectorDevice>) -> std::unique_ptr<platform::SectorDevice> {
        throw platform::SystemError(ENOMEDIUM, "open");
      });
    }
    ~EmptyDrives() { platform::SectorDevice::setOpenInterposer({}); }
  } empty;

  TerravaDriveStream stream(16);
  EXPECT_EQ(stream.isOpen(), 0);
  EXPECT_EQ(stream.isTerrava(), 0);
  EXPECT_EQ(terravaCodeOf([] { terrava_open(std::uint16_t{16}); }), 1002u);
}

TEST_F(Detection, NothingFound) {
  useDrives({drive('D', DriveKind::CdRom, folder("empty")), drive('N', DriveKind::Remote, folder("net"))});
  DiscListPtr list(terrava_detectNewDisc());
  // Finding nothing is an ordinary result for detection and gives an empty list. Opening the first
  // map found has nothing to return, so it raises 1072 instead.
  EXPECT_EQ(list->count, 0);
  EXPECT_EQ(list->entries, nullptr);
  EXPECT_STREQ(TerravaException(1072).strerr(), "No Terrava disc found on any CD-ROM drives");
  EXPECT_EQ(terravaCodeOf([] { terrava_open(nullptr, TerravaOpenMode::read); }), 1072u);
}

TEST_F(Detection, DrivesFromTheEnvironment) {
  sampleDisc(LabelIdentifier::Standard, "FROM ENV").writeMapFile(folder("m") / "Terrava.map");
  // The recipe names the letter, the kind and the folder. M is drive 12, so a remote Terrava.map
  // there gives 0x8000 plus 12, or 0x800C.
  const std::string recipe = "M=remote:" + (dir / "m").string();
  ::setenv("ORLIQUE_DRIVES", recipe.c_str(), 1);
  // The variable has to be set before this call to take effect. It is unset again ahead of the
  // first ASSERT, which could leave the test early.
  platform::reloadDrives();
  DiscListPtr list(terrava_detectNewDisc());
  ::unsetenv("ORLIQUE_DRIVES");
  ASSERT_EQ(list->count, 1);
  EXPECT_EQ(list->entries[0].discCode, 0x800C);
}

}  // namespace
