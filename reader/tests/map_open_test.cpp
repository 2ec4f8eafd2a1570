/*
 * Exercises opening, querying, copying and closing maps through the terrava functions, mostly on
 * disc images that a builder writes into the fixture's directory. An open reads the label, refuses
 * media it does not accept and takes one of eight map handles; road handles and stream copies are
 * then asked for through that handle and need the map to be open. Failures arrive as
 * TerravaException, so codes, texts and details are compared as well as results. The handle tables
 * are shared, so a map left open changes the numbers that later opens get.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "disc/own_stream.h"
#include "drive_fixture.h"
#include "roads/road_handle_table.h"
#include "terrava/terrava.h"
#include "testing/discbuilder/sample_disc.h"
#include "testing/discbuilder/sheet_table_writer.h"
#include "testing/discbuilder/vendor_record_writer.h"
#include "testing/support/fault_sector_device.h"
#include "testing/support/thread_state.h"

using terrava::detail::MapHandleTable;
using namespace discbuilder;

namespace {

class MapOpen : public DriveFixture {
 protected:
  std::string mapFile(const DiscBuilder& disc, const std::string& name = "Terrava.map") {
    const auto path = dir / name;
    disc.writeMapFile(path);
    return path.string();
  }
  // The temporary path string lives until terrava_open returns, so the pointer is valid for the
  // whole call and no longer.
  std::int16_t openFile(const DiscBuilder& disc) { return terrava_open(mapFile(disc).c_str(), TerravaOpenMode::read); }
};

TEST_F(MapOpen, MapFileByPathGivesTheLabelAsMapInformation) {
  const std::int16_t h = openFile(sampleDisc(LabelIdentifier::Standard, "KANTO"));
  EXPECT_EQ(h, 0);
  const TerravaMapInfo* info = terrava_getMapInfo(h);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->majorVersion, 2);
  EXPECT_EQ(info->minorVersion, 2);
  EXPECT_EQ(field(info->title, 32), padded("KANTO", 32));
  EXPECT_EQ(field(info->text1, 128), padded("(C) Orlique sample data", 128));
  EXPECT_EQ(field(info->text2, 128), padded("Synthetic disc for tests", 128));
  EXPECT_EQ(field(info->text3, 128), padded("No real map content", 128));
  EXPECT_EQ(field(info->shortText1, 16), padded("2024", 16));
  EXPECT_EQ(field(info->shortText2, 16), padded("2024-04-01", 16));
  EXPECT_EQ(info->labelValue, 0x0102);
  EXPECT_EQ(info->hasSearchData, 0);
  EXPECT_TRUE(info->sheetTable.isEmpty());
  EXPECT_EQ(info->levelCount, 0);
  EXPECT_EQ(info->extensionTag, 0x01000004u);
  EXPECT_EQ(info->extensionSection, SectorAddress(17));
  EXPECT_EQ(info->extensionBytes, 12u);

  // The ID is the version and the label texts laid end to end at fixed widths: 2 version bytes, a
  // 32-byte title, three texts of 128, then two of 16. That puts the first text at 34, the first
  // short text at 34 + 3 * 128 = 418 and the second at 434.
  const TerravaMapID id = info->mapID();
  EXPECT_EQ(id.bytes[0], 2);
  EXPECT_EQ(id.bytes[1], 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(id.bytes + 2), 5), "KANTO");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(id.bytes + 34), 3), "(C)");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(id.bytes + 418), 4), "2024");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(id.bytes + 434), 10), "2024-04-01");

  EXPECT_EQ(terrava_isFile(h), 1);
  EXPECT_EQ(terrava_isRemoteDisc(h), 0);
  EXPECT_EQ(terrava_isPseudoISODisc(h), 0);
  EXPECT_EQ(terrava_isLumaraExclusive(h), 0);
  EXPECT_EQ(terrava_getDisplayableMaxScale(h), 0.0);
  EXPECT_EQ(terrava_setDeltaThreshold(h, 5), 1);
  EXPECT_EQ(terrava_setDeltaThreshold(h, 7), 5);

  const TerravaVendMan* vend = terrava_getVendMan(h);
  ASSERT_NE(vend, nullptr);
  const std::uint8_t expected[8] = {'O', 'R', 'L', 'Q', 'U', 'E', 0x01, 0x02};  // bytes 6-9 skipped
  EXPECT_EQ(std::memcmp(vend->bytes, expected, 8), 0);
  EXPECT_EQ(terrava_getVendMan(h), vend);  // cached

  terrava_close(h);
  EXPECT_EQ(terravaCodeOf([&] { terrava_getMapInfo(h); }), 1025u);
  EXPECT_EQ(terravaCodeOf([&] { terrava_isFile(h); }), 1025u);
}

// Expected flags for one label form. In the cases, lumara is set for both supplier forms but
// binary just for the DVD one, so a stream's address form can't be derived from the exclusive
// flag.
struct LabelCase {
  LabelIdentifier identifier;
  std::uint8_t minor;
  int lumara;
  std::uint8_t binary;
};

TEST_F(MapOpen, LabelFieldsInEveryIdentifierFormAndVersion) {
  const LabelCase cases[] = {
      {LabelIdentifier::Standard, 0, 0, 0},    {LabelIdentifier::Standard, 2, 0, 0},
      {LabelIdentifier::SupplierDvd, 1, 1, 1}, {LabelIdentifier::SupplierDvd, 2, 1, 1},
      {LabelIdentifier::SupplierItc, 2, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "identifier " << int(c.identifier) << " minor " << int(c.minor));
    LabelSpec label;
    label.identifier = c.identifier;
    label.minorVersion = c.minor;
    label.sheetTableSector = 4350;
    label.sheetTableBytes = 47;  // less than one record: no sheet is read
    label.searchDataSector = 300;
    label.searchDataValue = 3;
    label.dpatSector = 400;
    label.dpatBytes = 0x1234;
    // Sectors count from 0, so a table here needs a file image of 449850 sectors, which is set
    // below.
    label.dpat2Sector = 449849;
    label.dpat2Bytes = 0x0200;
    DiscBuilder disc(label);
    // Opening reads the sheet table the label points at: give it two consistent records.
    SheetSpec root;
    root.level = 1;
    root.childCount = 1;
    root.firstChild = 1;
    root.dataSize = 1;
    const SheetTableWriter sheets({root, SheetSpec{}});
    disc.fillSection(disc.placeSection("sheets", 4350, 96), sheets.encode(c.minor, disc.addressForm()));
    // The first terrava_getMapInfo reads the display attribute table: zeros decode as empty tables.
    disc.setMinimumSectorCount(449850);
    const std::int16_t h = openFile(disc);
    const TerravaMapInfo& info = *terrava_getMapInfo(h);
    EXPECT_EQ(info.minorVersion, c.minor);
    EXPECT_EQ(info.sheetTable, SectorAddress(4350));
    EXPECT_EQ(info.sheetTableBytes, 47u);
    EXPECT_EQ(info.hasSearchData, 1);
    EXPECT_EQ(info.dpatSection, SectorAddress(400));
    EXPECT_EQ(info.dpatBytes, 0x1234);
    EXPECT_EQ(info.dpat2Section, SectorAddress(449849));
    EXPECT_EQ(info.dpat2Bytes, 0x0200);
    EXPECT_TRUE(info.extensionSection.isEmpty());
    EXPECT_EQ(terrava_getVendMan(h), nullptr);  // no extension tag: nothing read
    EXPECT_EQ(terrava_isLumaraExclusive(h), c.lumara);
    EXPECT_EQ(MapHandleTable::instance().checked(h).stream->binarySectorAddresses, c.binary);
    EXPECT_EQ(MapHandleTable::instance().checked(h).stream->formatMinorVersion, c.minor);
    terrava_close(h);
  }
}

TEST_F(MapOpen, SearchDataNeedsBothAddressAndValue) {
  LabelSpec label;
  label.searchDataSector = 300;
  EXPECT_EQ(terrava_getMapInfo(openFile(DiscBuilder(label)))->hasSearchData, 0);
  terrava_close(0);
  label.searchDataSector = 0;
  label.searchDataValue = 1;
  EXPECT_EQ(terrava_getMapInfo(openFile(DiscBuilder(label)))->hasSearchData, 0);
}

TEST_F(MapOpen, RefusedMedia) {
  struct Case {
    const char* what;
    LabelSpec label;
    std::uint32_t code;
  };
  LabelSpec v23, v10, v20, unknownTag, standard;
  v23.minorVersion = 3;
  v10.majorVersion = 1;
  v10.minorVersion = 0;
  v20.minorVersion = 0;
  unknownTag.identifier = LabelIdentifier::SupplierItc;
  unknownTag.supplierTagOverride = "CDR";
  const Case cases[] = {
      {"version 2.3", v23, 1005}, {"version 1.0", v10, 1005}, {"version 2.0", v20, 0},
      {"unknown supplier tag", unknownTag, 1002},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A code of 0 means that nothing was thrown: version 2.0 is the accepted case among the
    // refused ones, and the handle it opens is what the loop below has to close.
    EXPECT_EQ(terravaCodeOf([&] { openFile(DiscBuilder(c.label)); }), c.code);
    for (std::int16_t h = 0; h < 8; ++h) terrava_close(h);
    EXPECT_EQ(MapHandleTable::instance().highWater(), 0);  // a refused open leaves no entry behind
  }

  // A supplier label whose tag is wrong is no map even when the standard identifiers are there.
  DiscBuilder both(unknownTag);
  both.writeBytesAt(16 * 2048 + 9, std::vector<std::uint8_t>{'V', 'O', 'R', 'N'});
  EXPECT_EQ(terravaCodeOf([&] { openFile(both); }), 1002u);

  DiscBuilder spoiled(standard);
  spoiled.writeBytesAt(16 * 2048 + 16, std::vector<std::uint8_t>{'n'});
  EXPECT_EQ(terravaCodeOf([&] { openFile(spoiled); }), 1002u);
}

TEST_F(MapOpen, TruncatedAndMissingFiles) {
  // A file shorter than the label sector is read 11 times, then refused as no map.
  const auto truncated = dir / "short.map";
  sampleDisc().writeMapFile(truncated);
  std::filesystem::resize_file(truncated, 1000);
  EXPECT_EQ(terravaCodeOf([&] { terrava_open(truncated.c_str(), TerravaOpenMode::read); }), 1002u);

  try {
    terrava_open((dir / "missing.map").c_str(), TerravaOpenMode::read);
    FAIL();
  } catch (const TerravaException& e) {
    // For a file that can't be opened the code is the errno value itself and the detail is the
    // path, unlike the library's own codes, which here start at 1000.
    EXPECT_EQ(e.code, static_cast<std::uint32_t>(ENOENT));
    EXPECT_EQ(e.detail, (dir / "missing.map").string());
  }

  for (int mode : {1, 2, 4}) {
    try {
      // The file is missing here too, yet the mode error is reported, so the mode is checked
      // before the path is opened.
      terrava_open((dir / "missing.map").c_str(), static_cast<TerravaOpenMode>(mode));
      FAIL();
    } catch (const TerravaException& e) {
      EXPECT_STREQ(e.strerr(), "Unimplemented function WITH Sorry, terrava_open support only Read");
    }
  }
  EXPECT_EQ(MapHandleTable::instance().highWater(), 0);
}

TEST_F(MapOpen, MalformedVendorRecordIsInconsistentData) {
  DiscBuilder disc = sampleDisc();
  disc.label().extensionBytes = 4;  // shorter than the 12-byte record
  const std::int16_t h = openFile(disc);
  EXPECT_EQ(terravaCodeOf([&] { terrava_getVendMan(h); }), 1049u);
  EXPECT_EQ(terravaCodeOf([&] { terrava_getVendMan(h); }), 1049u);  // nothing half-cached
}

TEST_F(MapOpen, BinaryAddressesReachPastFourGigabytes) {
  // A sparse map file whose vendor record lies beyond 4 GiB, found through a binary address.
  LabelSpec label;
  label.identifier = LabelIdentifier::SupplierDvd;
  DiscBuilder disc(label);
  // 2200000 * 2048 is 4505600000, past 2^32 = 4294967296. Cut to 32 bits it would become
  // 210632704, so byte addresses must be kept in 64 bits.
  const SectionInfo far = disc.placeSection("vendman", 2'200'000, 12);
  disc.fillSection(far, std::vector<std::uint8_t>{9, 8, 7, 6, 5, 4, 0, 0, 0, 0, 3, 2});
  disc.label().extensionTag = VendorRecordWriter::kExtensionTag;
  disc.label().extensionSector = far.firstSector;
  disc.label().extensionBytes = 12;
  const std::int16_t h = openFile(disc);
  EXPECT_EQ(terrava_getMapInfo(h)->extensionSection.byteAddress(), 2'200'000ull * 2048);
  const TerravaVendMan* vend = terrava_getVendMan(h);
  ASSERT_NE(vend, nullptr);
  EXPECT_EQ(vend->bytes[0], 9);
  // Bytes 6 to 9 of the record are dropped, so its last byte, number 11, lands at index 7.
  EXPECT_EQ(vend->bytes[7], 2);
}

TEST_F(MapOpen, FailingSectorReadsAreRetriedThenReported) {
  const std::string path = mapFile(sampleDisc());
  auto plan = std::make_shared<testsupport::SectorFaultPlan>();
  testsupport::ScopedSectorFaults faults(plan);
  const std::int16_t h = terrava_open(path.c_str(), TerravaOpenMode::read);

  // The vendor record is the file's second sector.
  plan->failSectors(1, 1, EIO, 10);
  // Ten failures are survived: one read and ten retries make eleven attempts, and the eleventh
  // succeeds.
  ASSERT_NE(terrava_getVendMan(h), nullptr);
  terrava_close(h);

  // A new handle is needed because the first one has cached the record and would not read the
  // sector again.
  const std::int16_t h2 = terrava_open(path.c_str(), TerravaOpenMode::read);
  plan->failSectors(1, 1, EIO, testsupport::SectorFaultPlan::kForever);
  const int before = plan->readAttempts();
  try {
    terrava_getVendMan(h2);
    FAIL();
  } catch (const TerravaException& e) {
    EXPECT_STREQ(e.strerr(), "Read I/O error WITH retry out");
  }
  EXPECT_EQ(plan->readAttempts() - before, 11);
}

TEST_F(MapOpen, NinthMapHandleIsRefusedAndFreedEntriesAreReused) {
  const std::string path = mapFile(sampleDisc());
  for (int i = 0; i < 8; ++i) EXPECT_EQ(terrava_open(path.c_str(), TerravaOpenMode::read), i);
  try {
    terrava_open(path.c_str(), TerravaOpenMode::read);
    FAIL();
  } catch (const TerravaException& e) {
    EXPECT_EQ(e.code, 1000u);
    EXPECT_STREQ(e.strerr(), "No more terrava(map) handles");
  }
  for (std::int16_t h = 0; h < 8; ++h) EXPECT_EQ(terrava_isFile(h), 1);  // the eight are untouched

  terrava_close(3);
  // Closing an entry below the top one leaves the mark alone: 7 is still open, so it stays at 8.
  // Closing 7 then lowers it to 7, although entry 3 below is free.
  EXPECT_EQ(MapHandleTable::instance().highWater(), 8);
  terrava_close(7);
  EXPECT_EQ(MapHandleTable::instance().highWater(), 7);
  EXPECT_EQ(terrava_open(path.c_str(), TerravaOpenMode::read), 3);
  EXPECT_EQ(terrava_open(path.c_str(), TerravaOpenMode::read), 7);

  // Closing an unknown or already closed handle is silently ignored, whereas the calls below throw
  // on one.
  for (std::int16_t bad : {-1, 8, 100}) terrava_close(bad);
  terrava_close(2);
  terrava_close(2);
  EXPECT_EQ(terravaCodeOf([] { terrava_setDeltaThreshold(2, 1); }), 1025u);
  try {
    terrava_getVendMan(-1);
    FAIL();
  } catch (const TerravaException& e) {
    EXPECT_EQ(e.detail, "getVendMan");
  }
}

TEST_F(MapOpen, ClosingAMapFreesItsRoadHandles) {
  const std::string path = mapFile(sampleDisc());
  const std::int16_t a = terrava_open(path.c_str(), TerravaOpenMode::read);
  const std::int16_t b = terrava_open(path.c_str(), TerravaOpenMode::read);
  auto& roads = terrava::detail::RoadHandleTable::instance();
  const std::int16_t r0 = terrava_newRoadHandle(a);
  const std::int16_t r1 = terrava_newRoadHandle(b);
  const std::int16_t r2 = terrava_newRoadHandle(a);
  EXPECT_EQ(roads.openCount(), 3);
  terrava_close(a);
  EXPECT_EQ(roads.openCount(), 1);
  EXPECT_EQ(roads.highWater(), 2);  // r2 was the top entry; r0 below it stays counted
  try {
    terrava_freeRoadHandle(r0);
    FAIL();
  } catch (const TerravaException& e) {
    EXPECT_STREQ(e.strerr(), "Road handle not created WITH freeRoadHandle");
  }
  EXPECT_EQ(terravaCodeOf([&] { terrava_freeRoadHandle(r2); }), 1062u);
  terrava_freeRoadHandle(r1);
  // An open count of 0 with a mark of 1 shows that the mark is an upper bound for the entries in
  // use, not a count; code that goes through the entries below it must skip free ones.
  EXPECT_EQ(roads.openCount(), 0);
  EXPECT_EQ(roads.highWater(), 1);  // lowered by one only: free entry 0 stays below the mark
  EXPECT_EQ(terravaCodeOf([&] { terrava_newRoadHandle(a); }), 1025u);
}

TEST_F(MapOpen, RoadHandleTableLimits) {
  const std::int16_t h = terrava_open(mapFile(sampleDisc()).c_str(), TerravaOpenMode::read);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(terrava_newRoadHandle(h), i);
  EXPECT_EQ(terravaCodeOf([&] { terrava_newRoadHandle(h); }), 1061u);
  terrava_freeRoadHandle(2);
  EXPECT_EQ(terrava_newRoadHandle(h), 2);
  terrava_freeRoadHandle(7);
  EXPECT_EQ(terrava::detail::RoadHandleTable::instance().highWater(), 7);
  terrava_freeRoadHandle(4);
  EXPECT_EQ(terrava::detail::RoadHandleTable::instance().highWater(), 7);
  EXPECT_EQ(terravaCodeOf([] { terrava_freeRoadHandle(-1); }), 1062u);
  EXPECT_EQ(terravaCodeOf([] { terrava_freeRoadHandle(7); }), 1062u);
}

TEST_F(MapOpen, ClonesReadIndependentlyFromSeveralThreads) {
  // Sectors 17.. each carry their own number; every thread reads through its own clone.
  DiscBuilder disc = sampleDisc();
  for (std::uint32_t s = 0; s < 32; ++s) {
    disc.placeSection("s" + std::to_string(s), 100 + s, 4);
    disc.writeBytesAt(std::uint64_t{100 + s} * 2048, std::vector<std::uint8_t>{0, 0, 0, static_cast<std::uint8_t>(s)});
  }
  TerravaFileStream original(mapFile(disc));
  std::vector<std::unique_ptr<TerravaObjectByteStream>> clones;
  // Even threads get duplicates that carry the original's position, odd ones get empty clones, so
  // both kinds are read at the same time.
  for (int t = 0; t < 8; ++t) clones.push_back(original.clone(t % 2 == 0));
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      TerravaObjectByteStream& s = *clones[t];
      for (int i = 0; i < 500; ++i) {
        // The factor 7 starts the eight threads on different sectors (0, 7, 14, 21, 28, 3, 10,
        // 17), so a position or buffer shared between clones would show up as a wrong number.
        const std::uint32_t sector = (t * 7 + i) % 32;
        std::uint32_t value = 0;
        s.seekg(SectorAddress(100 + sector), 4) >> value;
        if (value != sector) ++wrong;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong, 0);
}

// Another reader copies the map's stream (terrava_newBOBS) while the map is being closed: the close
// waits for the copy, which stays whole and readable, and a copy asked for later is refused.
TEST_F(MapOpen, ClosingAMapWaitsForACopyOfItsStreamBeingMade) {
  const std::string path = mapFile(sampleDisc());
  auto plan = std::make_shared<testsupport::SectorFaultPlan>();
  testsupport::ScopedSectorFaults faults(plan);
  const std::int16_t h = terrava_open(path.c_str(), TerravaOpenMode::read);

  // The copy is held while it copies the device, until the close has ended or waits.
  std::mutex mutex;
  // The mutex guards copying, goOn and closedWhileCopying; closed is atomic instead, because the
  // closing thread sets it without taking the mutex.
  std::condition_variable changed;
  bool copying = false, goOn = false;
  std::atomic<bool> closed{false};
  bool closedWhileCopying = false;
  // Runs on the copying thread in the middle of the clone. It reports that the copy has begun,
  // sleeps until goOn is set, and then notes whether the close finished in the meantime, which is
  // what the test is about.
  plan->setCloneHook([&] {
    std::unique_lock lock(mutex);
    copying = true;
    changed.notify_all();
    changed.wait(lock, [&] { return goOn; });
    closedWhileCopying = closed;
  });
  std::unique_ptr<TerravaObjectByteStream> copy;
  std::thread copier([&] { copy.reset(terrava_newBOBS(h)); });
  {
    std::unique_lock lock(mutex);
    // The closer must not start before the copy is under way, or it could close the map first and
    // the copy would be refused.
    changed.wait(lock, [&] { return copying; });
  }
  std::atomic<pid_t> closerId{0};
  std::thread closer([&] {
    closerId = testsupport::currentThreadId();
    terrava_close(h);
    closed = true;
  });
  while (!closerId) std::this_thread::yield();
  // A close that waits is asleep by now; one that did not wait has ended and set closed. The copy
  // may go on in either case, so the result is not checked, and the time limit keeps a failure
  // from hanging here.
  testsupport::waitUntilAsleep(closerId, std::chrono::seconds(10));  // or it has ended already
  {
    std::lock_guard lock(mutex);
    goOn = true;
    changed.notify_all();
  }
  // Both threads are joined before the assertions, because an early return from ASSERT_NE would
  // destroy a joinable thread and end the program.
  copier.join();
  closer.join();
  // The hook captures this test's locals by reference, so it is taken out before they go.
  plan->setCloneHook({});

  EXPECT_FALSE(closedWhileCopying) << "the stream was freed while it was being copied";
  ASSERT_NE(copy, nullptr);
  copy->seekgDiscLabel() + 48;
  char title[6];
  copy->getString(5, title);
  EXPECT_STREQ(title, "SAMPL");
  EXPECT_EQ(terravaCodeOf([&] { std::unique_ptr<TerravaObjectByteStream>(terrava_newBOBS(h)); }), 1025u);
}

// A copy asked for while the map's own stream is in use waits for it; when the map is closed in the
// meantime, the copy finds it closed.
TEST_F(MapOpen, ACopyThatWaitedForTheStreamOfAClosedMapIsRefused) {
  const std::int16_t h = terrava_open(mapFile(sampleDisc()).c_str(), TerravaOpenMode::read);
  TerravaStreamLock* streamLock = nullptr;
  terrava_getBOBS(h, streamLock);
  streamLock->lock();  // this thread reads the map's own stream

  std::atomic<pid_t> copierId{0};
  std::uint32_t code = 0;
  std::thread copier([&] {
    copierId = testsupport::currentThreadId();
    code = terravaCodeOf([&] { std::unique_ptr<TerravaObjectByteStream>(terrava_newBOBS(h)); });
  });
  while (!copierId) std::this_thread::yield();
  // Here the copier must really be asleep: if it had not yet reached the lock, the refusal would
  // prove nothing about a copy that waited.
  EXPECT_TRUE(testsupport::waitUntilAsleep(copierId, std::chrono::seconds(10)));
  terrava_close(h);  // on the thread that holds the stream (the lock is recursive)
  // The lock is released after the map is closed, so the lock object must outlive the close.
  streamLock->unlock();
  copier.join();
  EXPECT_EQ(code, 1025u);
}

TEST_F(MapOpen, DuplicateCloneKeepsThePosition) {
  TerravaFileStream original(mapFile(sampleDisc()));
  original.seekgDiscLabel() + 48;
  const auto copy = original.clone(true);
  EXPECT_EQ(copy->tellgSA(), SectorAddress(16));
  // The position is a sector and an offset in it. The duplicate takes both, so it reads the title
  // at byte 48 without seeking.
  EXPECT_EQ(copy->tellgDS(), 48);
  char title[6];
  copy->getString(5, title);
  EXPECT_STREQ(title, "SAMPL");
  const auto empty = original.clone(false);
  EXPECT_EQ(empty->buffer, nullptr);
  // The sample disc's map file holds sectors 16 and 17, the label and the vendor record.
  EXPECT_EQ(original.sectorCount(), 2u);
}

}  // namespace
