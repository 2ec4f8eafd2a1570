// The volume manager core: opening and closing through the reader, start-up discovery, and the
// discs following device notices.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <chrono>
#include <cstdint>
#include <thread>

#include "platform/sector_device.h"
#include "platform/system_error.h"
#include "platform/ui/device_change.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/message_box.h"
#include "terrava/disc_detection.h"
#include "terrava/map_info.h"
#include "terrava/terrava_exception.h"
#include "testing/discbuilder/disc_builder.h"
#include "testing/support/event_wait.h"
#include "volume_fixture.h"

namespace voltest {
namespace {

using platform::DBT_DEVICEARRIVAL;
using platform::DBT_DEVICEREMOVECOMPLETE;
using Log = std::vector<std::string>;

// Has to give the same text as the fixture's own hex, lower case without prefix or padding,
// because expected log lines are compared with what FakeProgram wrote.
std::string hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", value);
  return text;
}

// The reader throws TerravaException for a handle that is not open, and that is the whole test; an
// exception of another type passes through and fails the calling test.
bool handleIsOpen(short handle) {
  try {
    terrava_getMapInfo(handle);
    return true;
  } catch (const TerravaException&) {
    return false;
  }
}

void clickButton(QDialog& dialog, int id) {
  auto* button = qobject_cast<QPushButton*>(platform::ui::findControl(&dialog, id));
  // A control that is missing or is no push button ends up as nullptr here. The assertion leaves
  // this helper alone, so the caller goes on with the dialog not clicked.
  ASSERT_NE(button, nullptr);
  button->click();
}

// Receives the results of the discovery calls and owns them: the manager hands the paths out as
// new[] arrays, freed here at the end of the block. A block that reused one object for two calls
// would lose the first arrays, since the manager resets the pointers without freeing them.
struct Paths {
  short kind = -1;
  unsigned short discCode = 0;
  char* mapPath = nullptr;
  char* infoPath = nullptr;
  ~Paths() {
    delete[] mapPath;
    delete[] infoPath;
  }
  // A null path becomes "<null>", so a failed comparison shows it apart from an empty one and no
  // std::string is built from a null pointer.
  std::string map() const { return mapPath ? mapPath : "<null>"; }
  std::string info() const { return infoPath ? infoPath : "<null>"; }
};

// ---- Opening and closing ----

TEST_F(VolumeTest, OpensAMapDiscByItsCodeAndClosesItInTheReader) {
  setDrives({{'Q', makeDisc("KANTO", /*searchData=*/true)}});
  short map = -1, info = -1;
  ASSERT_TRUE(manager().OpenVolume(kVolumeMapDisc, codeOf('Q'), nullptr, nullptr, &map, &info));
  EXPECT_GE(map, 0);
  EXPECT_EQ(info, map) << "a map with its own search data is its information source";
  EXPECT_TRUE(handleIsOpen(map));

  manager().CloseVolume(kVolumeDataPack, map, info);  // not the open kind: nothing happens
  EXPECT_TRUE(handleIsOpen(map));
  manager().CloseVolume(kVolumeMapDisc, map, info);
  EXPECT_FALSE(handleIsOpen(map));
}

TEST_F(VolumeTest, ADiscCodeThatNoDriveHoldsOpensNothing) {
  setDrives({{'Q', makeDisc("KANTO")}});
  // Neither value is a result the failed call may leave behind: both must come back as -1, so
  // starting from 7 proves that they are written.
  short map = 7, info = 7;
  // The low byte for Q is 0x10, so adding one gives 0x11, the index of drive R, which is not in
  // the table.
  EXPECT_FALSE(manager().OpenVolume(kVolumeMapDisc, codeOf('Q') + 1, nullptr, nullptr, &map, &info));
  EXPECT_EQ(map, -1);
  EXPECT_EQ(info, -1);
}

TEST_F(VolumeTest, DataPacksOpenByPathWithTheirInformationSource) {
  std::string combined = makePack("1kanto.ff", "KANTO", /*searchData=*/true).string();
  std::string plain = makePack("2tohoku.ff", "TOHOKU").string();
  // Same title as the plain pack but with search data, so the third case can take its information
  // from a second file, while the second case finds none in the map itself.
  std::string infoOnly = makePack("2tohoku.if", "TOHOKU", true).string();

  struct Case {
    const char* what;
    std::string map, info;
    bool mapOpens, infoIsMap, infoOpens;
  } cases[] = {
      {"same .ff with search data: opened once", combined, combined, true, true, false},
      {"same .ff without search data: no information", plain, plain, true, false, false},
      {"map and a separate information pack", plain, infoOnly, true, false, true},
      {"only an information pack", "", infoOnly, false, false, true},
      {"only a map pack", plain, "", true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(program_.openPack(c.map, c.info));
    // Copied before closeDocument sets the program's handles to -1, so that the old numbers can
    // still be checked in the reader afterwards.
    short map = program_.mapHandle, info = program_.infoHandle;
    EXPECT_EQ(map >= 0, c.mapOpens);
    if (c.infoIsMap) {
      EXPECT_EQ(info, map);
    } else if (c.infoOpens) {
      EXPECT_GE(info, 0);
      EXPECT_NE(info, map);
    } else {
      EXPECT_EQ(info, -1);
    }
    program_.closeDocument();
    // The check for -1 comes first, since a case without a map or information pack has no handle
    // to look up. In the combined case both lines look at the same handle.
    EXPECT_FALSE(map >= 0 && handleIsOpen(map));
    EXPECT_FALSE(info >= 0 && handleIsOpen(info));
  }
}

TEST_F(VolumeTest, FormatErrorsAreReportedAndTheOpenFailsWithNothingLeftOpen) {
  // A file that is no map gives 1002, a format 2.3 label 1005.
  std::filesystem::create_directories(installPacks_);
  packtest::writeText(installPacks_ / "junk.mf", std::string(40000, 'x'));
  discbuilder::LabelSpec future;
  future.title = "FUTURE";
  future.minorVersion = 3;
  discbuilder::DiscBuilder(future).writeMapFile(installPacks_ / "future.mf");
  std::string good = makePack("1kanto.mf", "KANTO").string();

  struct Case {
    std::string map, info;
    const char* text;
  } cases[] = {
      {(installPacks_ / "junk.mf").string(), "", "Terravaフォーマット以外には対応していません。"},
      {(installPacks_ / "future.mf").string(), "", "このTerravaフォーマットのディスクには対応していません。"},
      // The map opens, its information pack does not: the map is closed again.
      {good, (installPacks_ / "junk.mf").string(), "Terravaフォーマット以外には対応していません。"},
  };
  for (const Case& c : cases) {
    // The fixture's handler collects boxes over the whole test, so the list is emptied to count
    // the one box that this case must show.
    boxes_.clear();
    EXPECT_FALSE(program_.openPack(c.map, c.info)) << c.map;
    EXPECT_EQ(program_.mapHandle, -1);
    EXPECT_EQ(program_.infoHandle, -1);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, QString::fromUtf8(c.text));
    // The mask leaves the icon bits alone, so the choice of buttons in the same value does not
    // matter here.
    EXPECT_EQ(boxes_[0].type & platform::ui::MB_ICONMASK, platform::ui::MB_ICONEXCLAMATION);
  }
  // Every handle was given back: the next open gets the first handle again.
  ASSERT_TRUE(program_.openPack(good, ""));
  EXPECT_EQ(program_.mapHandle, 0);
}

TEST_F(VolumeTest, AReadErrorWhileOpeningFailsTheOpenAndQueuesTheProgramsEnd) {
  // The label names a map-sheet table beyond the end of the file: reading it fails until the
  // retries run out (1040).
  discbuilder::LabelSpec label;
  label.title = "BROKEN";
  label.sheetTableSector = 400;
  label.sheetTableBytes = 48;
  std::filesystem::path folder = discs_ / "broken";
  std::filesystem::create_directories(folder);
  discbuilder::DiscBuilder(label).writeMapFile(folder / "Terrava.map");
  setDrives({{'Q', folder}});
  unsigned short code = codeOf('Q');

  bool errorDialogShown = false;
  // The error dialog is modal and runs inside openDisc, so the hook must be in place before the
  // call; it notes whether the dialog is the expected one by its id and then ends it with OK.
  platform::ui::ScopedModalHook hook([&](QDialog& dialog) {
    errorDialogShown = dialog.property(platform::ui::kCtrlIdProperty).toInt() == 8208;
    clickButton(dialog, platform::ui::IDOK);
  });
  EXPECT_FALSE(program_.openDisc(code));
  EXPECT_TRUE(errorDialogShown);
  // Nothing is closed while the document is still opening ...
  EXPECT_TRUE(program_.log.empty());
  EXPECT_EQ(mainWindow_.closeRequests, 0);
  // ... the close and the end follow from the event loop.
  pump();
  // The handle is -1 because the document never opened. closeDocument returns at once on
  // documentOpen being false, so the log line is all that this callback leaves.
  EXPECT_EQ(program_.log, Log{"close -1"});
  EXPECT_EQ(mainWindow_.closeRequests, 1);
  // The reader's handle was given back.
  short map = -1, info = -1;
  setDrives({{'Q', makeDisc("KANTO")}});
  ASSERT_TRUE(manager().OpenVolume(kVolumeMapDisc, codeOf('Q'), nullptr, nullptr, &map, &info));
  EXPECT_EQ(map, 0);
  // This disc was opened without program_, so the fixture's destructor would not close it.
  manager().CloseVolume(kVolumeMapDisc, map, info);
}

// ---- Start-up discovery ----

TEST_F(VolumeTest, TheRememberedMapIsFoundOnADiscOrInADataPack) {
  setDrives({{'Q', makeDisc("KANTO")}, {'R', makeDisc("TOHOKU")}});
  makePack("5kinki.mf", "KINKI");
  makePack("5kinki.if", "KINKI", true);
  writePackIndex({{"Kinki", "5kinki.mf"}, {"Kinki info", "5kinki.if"}});

  std::unique_ptr<TerravaDiscList, TerravaDiscListDeleter> discs(terrava_detectNewDisc());
  ASSERT_EQ(discs->count, 2);
  // The list follows the drive letters here: entry 0 is the disc in Q and entry 1 the one in R,
  // which the check of the disc code below confirms.
  TerravaMapID tohoku = discs->entries[1].mapID;
  {
    Paths out;
    EXPECT_EQ(manager().FindInitialVolume(&tohoku, &out.discCode, &out.mapPath, &out.infoPath),
              kVolumeMapDisc);
    EXPECT_EQ(out.discCode, codeOf('R'));
    EXPECT_EQ(out.mapPath, nullptr);
  }
  // A map in a pack: its identity as a pack entry sees it.
  TerravaMapID kinkiId{};
  short handle = terrava_open((installPacks_ / "5kinki.mf").c_str(), TerravaOpenMode::read);
  // The identity is copied out before the handle is closed, as the map information belongs to the
  // open handle.
  kinkiId = terrava_getMapInfo(handle)->mapID();
  terrava_close(handle);
  {
    Paths out;
    EXPECT_EQ(manager().FindInitialVolume(&kinkiId, &out.discCode, &out.mapPath, &out.infoPath),
              kVolumeDataPack);
    EXPECT_EQ(out.map(), (installPacks_ / "5kinki.mf").string());
    EXPECT_EQ(out.info(), (installPacks_ / "5kinki.if").string());
  }
  // A map nowhere.
  TerravaMapID unknown = tohoku;
  // Flipping one bit always changes the byte, and the rest stays equal to the disc in R. A lookup
  // that left this byte out of its comparison would wrongly find that disc.
  unknown.bytes[5] ^= 0x20;
  {
    Paths out;
    out.mapPath = new char[1]{};  // the paths are reset, not freed: the caller owns what it had
    char* mine = out.mapPath;
    EXPECT_EQ(manager().FindInitialVolume(&unknown, &out.discCode, &out.mapPath, &out.infoPath), kVolumeNone);
    EXPECT_EQ(out.mapPath, nullptr);
    delete[] mine;
  }
}

// The blocks build on one another: packs written in one are still there in the next, and
// writePackIndex replaces the index with the longer list. The last block therefore has both packs
// and discs to choose from, which is what shows that a disc goes first.
TEST_F(VolumeTest, DetectDiscTakesTheFirstDiscElseTheOnlyPackElseAsks) {
  // No disc, no pack.
  {
    Paths out;
    manager().DetectDisc(&out.kind, &out.discCode, &out.mapPath, &out.infoPath);
    EXPECT_EQ(out.kind, kVolumeNone);
  }
  // One map pack: taken without asking.
  makePack("1kanto.ff", "KANTO", true);
  writePackIndex({{"Kanto", "1kanto.ff"}});
  {
    Paths out;
    // Without a hook that ends it, an unexpected modal dialog would block the test instead of
    // failing it.
    platform::ui::ScopedModalHook noDialog([](QDialog& d) {
      ADD_FAILURE() << "no dialog expected";
      d.done(platform::ui::IDCANCEL);
    });
    manager().DetectDisc(&out.kind, &out.discCode, &out.mapPath, &out.infoPath);
    EXPECT_EQ(out.kind, kVolumeDataPack);
    EXPECT_EQ(out.map(), (installPacks_ / "1kanto.ff").string());
    EXPECT_EQ(out.info(), out.map()) << "a .ff pack is its own companion";
  }
  // Two map packs: the choice dialog decides.
  makePack("2tohoku.mf", "TOHOKU");
  writePackIndex({{"Kanto", "1kanto.ff"}, {"Tohoku", "2tohoku.mf"}});
  {
    Paths out;
    int dialogs = 0;
    platform::ui::ScopedModalHook pickSecondPack([&](QDialog& d) {
      ++dialogs;
      auto* list = qobject_cast<QComboBox*>(platform::ui::findControl(&d, 8269));
      // Two packs give three entries, and the packs start at index 1, so index 2 is Tohoku. If the
      // count is wrong, the assertion leaves the lambda before the choice is made.
      ASSERT_EQ(list->count(), 3);
      list->setCurrentIndex(2);
      clickButton(d, platform::ui::IDOK);
    });
    manager().DetectDisc(&out.kind, &out.discCode, &out.mapPath, &out.infoPath);
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(out.kind, kVolumeDataPack);
    EXPECT_EQ(out.map(), (installPacks_ / "2tohoku.mf").string());
    EXPECT_EQ(out.infoPath, nullptr);
  }
  // A disc in a drive comes first.
  setDrives({{'P', {}}, {'Q', makeDisc("KANTO")}, {'R', makeDisc("TOHOKU")}});
  {
    Paths out;
    manager().DetectDisc(&out.kind, &out.discCode, &out.mapPath, &out.infoPath);
    EXPECT_EQ(out.kind, kVolumeMapDisc);
    EXPECT_EQ(out.discCode, codeOf('Q'));
  }
}

TEST_F(VolumeTest, ADetectionThatFailsCountsAsNoDiscAtStartUp) {
  setDrives({{'Q', makeDisc("KANTO")}});
  std::unique_ptr<TerravaDiscList, TerravaDiscListDeleter> discs(terrava_detectNewDisc());
  ASSERT_EQ(discs->count, 1);
  // Copied so that the list can be released. This detection runs before the interposer is set, so
  // the first open it counts is one made by the manager.
  const TerravaMapID kanto = discs->entries[0].mapID;
  discs.reset();

  // The drive fails once, as a disc spinning up may: that look finds no disc, and the start-up
  // goes on without one instead of looking again.
  struct FailFirstOpen {
    int opens = 0;
    // The counter belongs to the object: the first device open throws EIO and later ones go
    // through unchanged. A second look by the manager would therefore succeed and find the disc,
    // which the checks would notice. The second block creates a new object to begin again at zero.
    FailFirstOpen() {
      platform::SectorDevice::setOpenInterposer([this](std::unique_ptr<platform::SectorDevice> device) {
        if (++opens == 1) throw platform::SystemError(EIO, "open " + device->path().string());
        return device;
      });
    }
    // The interposer holds a pointer to this object, so it must be removed before the object is
    // gone.
    ~FailFirstOpen() { platform::SectorDevice::setOpenInterposer({}); }
  };
  {
    FailFirstOpen failing;
    Paths out;
    EXPECT_EQ(manager().FindInitialVolume(&kanto, &out.discCode, &out.mapPath, &out.infoPath), kVolumeNone);
  }
  {
    FailFirstOpen failing;
    Paths out;
    manager().DetectDisc(&out.kind, &out.discCode, &out.mapPath, &out.infoPath);
    EXPECT_EQ(out.kind, kVolumeNone);
  }
  EXPECT_TRUE(boxes_.empty()) << "a reader error is not shown";
}

TEST_F(VolumeTest, AskingForAMapDiscEndsWhenOneArrivesOrTheUserGivesUp) {
  std::filesystem::path kanto = makeDisc("KANTO");
  setDrives({{'Q', {}}});
  {
    bool stillShownAfterEmptyNotice = false;
    // Runs while AskForMapDisc is showing its dialog; the notices are delivered by a nested pump,
    // so the manager reacts before the hook continues.
    platform::ui::ScopedModalHook insert([&](QDialog& d) {
      notice(DBT_DEVICEARRIVAL, "E");  // something else arrived: no disc yet
      stillShownAfterEmptyNotice = d.isVisible();
      // The table is changed before the notice, because the manager looks at the drives when the
      // notice reaches it.
      setDrives({{'Q', kanto}});
      notice(DBT_DEVICEARRIVAL, "Q");
    });
    unsigned short code = 0;
    EXPECT_EQ(manager().AskForMapDisc(&code), 1);
    EXPECT_TRUE(stillShownAfterEmptyNotice);
    EXPECT_EQ(code, codeOf('Q'));
  }
  // KANTO is still in Q from the block above. Without an arrival notice the dialog does not take
  // it, so giving up by button or by Escape returns 0 and leaves the caller's code untouched.
  for (bool escape : {false, true}) {
    platform::ui::ScopedModalHook giveUp([&](QDialog& d) {
      if (escape) {
        d.reject();
      } else {
        clickButton(d, platform::ui::IDOK);
      }
    });
    unsigned short code = 0x1234;
    EXPECT_EQ(manager().AskForMapDisc(&code), 0) << "escape " << escape;
    EXPECT_EQ(code, 0x1234);
  }
}

TEST_F(VolumeTest, VolumeNameIsTheInformationPackOfAListedMapPack) {
  makePack("5kinki.mf", "KINKI");
  makePack("5kinki.if", "KINKI", true);
  makePack("6chubu.mf", "CHUBU");
  // The answers are expected as full paths, the form in which writePackIndex stores an entry.
  // Chubu is listed without an information pack to show that being in the index is not enough.
  writePackIndex({{"Kinki", "5kinki.mf"}, {"Kinki info", "5kinki.if"}, {"Chubu", "6chubu.mf"}});
  EXPECT_EQ(manager().GetVolumeName((installPacks_ / "5kinki.mf").string()),
            (installPacks_ / "5kinki.if").string());
  EXPECT_EQ(manager().GetVolumeName((installPacks_ / "6chubu.mf").string()), "") << "no companion";
  EXPECT_EQ(manager().GetVolumeName((installPacks_ / "5kinki.if").string()), "") << "not a map pack";
  EXPECT_EQ(manager().GetVolumeName("/nowhere/1x.mf"), "");
}

// ---- Device changes ----

TEST_F(VolumeTest, ADiscInsertedWhileNothingIsOpenIsOpenedWithoutAsking) {
  setDrives({{'Q', {}}});
  // The notice names Q, but the drive is still empty: an arrival without a disc that detection can
  // find must not reach the program.
  notice(DBT_DEVICEARRIVAL, "Q");
  EXPECT_TRUE(program_.log.empty()) << "no disc arrived";

  setDrives({{'Q', makeDisc("KANTO")}});
  notice(DBT_DEVICEARRIVAL, "Q");
  ASSERT_EQ(program_.log, Log{"open " + hex(codeOf('Q'))});
  EXPECT_TRUE(program_.documentOpen);
  EXPECT_TRUE(handleIsOpen(program_.mapHandle));
}

TEST_F(VolumeTest, EjectingTheOpenDiscAndPuttingItBackKeepsTheMapOpen) {
  std::filesystem::path kanto = makeDisc("KANTO");
  setDrives({{'Q', kanto}});
  ASSERT_TRUE(program_.openDisc(codeOf('Q')));
  short handle = program_.mapHandle;

  int ejectDialogs = 0;
  // Must be installed before the removal notice. The eject dialog runs inside that notice's pump,
  // so the call returns after the disc is back and the dialog has ended.
  platform::ui::ScopedModalHook hook([&](QDialog& d) {
    ejectDialogs += d.property(platform::ui::kCtrlIdProperty).toInt() == 8212;
    notice(DBT_DEVICEREMOVECOMPLETE, "Q");  // a second removal notice shows no second dialog
    setDrives({{'Q', kanto}});
    notice(DBT_DEVICEARRIVAL, "Q");
  });
  setDrives({{'Q', {}}});
  notice(DBT_DEVICEREMOVECOMPLETE, "Q");

  EXPECT_EQ(ejectDialogs, 1);
  // The same disc came back, so there is no "close" and no "open": the document keeps its handle
  // throughout.
  EXPECT_EQ(program_.log, (Log{"ejected " + std::to_string(handle), "reverted " + std::to_string(handle)}));
  EXPECT_TRUE(program_.documentOpen);
  EXPECT_TRUE(handleIsOpen(handle));
}

TEST_F(VolumeTest, AnotherDiscArrivingWhileTheEjectDialogShowsReplacesTheMap) {
  std::filesystem::path kanto = makeDisc("KANTO");
  std::filesystem::path tohoku = makeDisc("TOHOKU");
  setDrives({{'Q', kanto}});
  ASSERT_TRUE(program_.openDisc(codeOf('Q')));
  short handle = program_.mapHandle;

  platform::ui::ScopedModalHook hook([&](QDialog&) {
    setDrives({{'Q', tohoku}});
    notice(DBT_DEVICEARRIVAL, "Q");
  });
  setDrives({{'Q', {}}});
  notice(DBT_DEVICEREMOVECOMPLETE, "Q");

  // Asked for after the exchange, since codeOf runs a detection on the drives as they are now.
  unsigned short tohokuCode = codeOf('Q');
  // willCloseVolume closes the old map before willOpenVolume is called, whose own closeDocument
  // then finds nothing open.
  EXPECT_EQ(program_.log, (Log{"ejected " + std::to_string(handle), "close " + std::to_string(handle),
                               "open " + hex(tohokuCode)}));
  ASSERT_TRUE(program_.documentOpen);
  EXPECT_EQ(program_.discCode, tohokuCode);
  // Takes exactly six characters, the length of "TOHOKU", so whatever follows the name in the
  // title field does not matter.
  EXPECT_EQ(std::string(terrava_getMapInfo(program_.mapHandle)->title, 6), "TOHOKU");
}

TEST_F(VolumeTest, DiscsAlreadyInOtherDrivesAreNotNewAndTheButtonClosesTheMap) {
  std::filesystem::path kanto = makeDisc("KANTO");
  setDrives({{'Q', kanto}, {'R', makeDisc("TOHOKU")}});
  ASSERT_TRUE(program_.openDisc(codeOf('Q')));
  short handle = program_.mapHandle;

  bool shownAfterArrival = false;
  platform::ui::ScopedModalHook hook([&](QDialog& d) {
    // The notice is for E, yet R holds a disc that is not the open one. It was there before the
    // ejection, so the dialog must stay and not switch to it.
    notice(DBT_DEVICEARRIVAL, "E");  // a card, say: the disc in R was there before
    shownAfterArrival = d.isVisible();
    clickButton(d, platform::ui::IDOK);
  });
  // makeDisc names the folder after the title, so this is the TOHOKU disc made above, unchanged in
  // its drive.
  setDrives({{'Q', {}}, {'R', discs_ / "TOHOKU"}});
  notice(DBT_DEVICEREMOVECOMPLETE, "Q");

  EXPECT_TRUE(shownAfterArrival);
  // Ending the dialog by its button closes the map and opens nothing, although R still offers a
  // disc.
  EXPECT_EQ(program_.log, (Log{"ejected " + std::to_string(handle), "close " + std::to_string(handle)}));
  EXPECT_FALSE(program_.documentOpen);
  EXPECT_FALSE(handleIsOpen(handle));
}

TEST_F(VolumeTest, RemovingAnotherDiscOrADataPackBeingOpenLeavesTheMapAlone) {
  setDrives({{'Q', makeDisc("KANTO")}, {'R', makeDisc("TOHOKU")}});
  ASSERT_TRUE(program_.openDisc(codeOf('Q')));
  platform::ui::ScopedModalHook noDialog([](QDialog& d) {
    ADD_FAILURE() << "no dialog expected";
    d.done(platform::ui::IDOK);
  });
  setDrives({{'Q', discs_ / "KANTO"}, {'R', {}}});
  notice(DBT_DEVICEREMOVECOMPLETE, "R");
  EXPECT_TRUE(program_.log.empty());
  // A direct close is not logged, so the log is still empty for the second half.
  program_.closeDocument();

  // With a data pack open, notices are not even looked at.
  ASSERT_TRUE(program_.openPack(makePack("1kanto.ff", "KANTO").string(), ""));
  setDrives({{'Q', {}}, {'R', discs_ / "TOHOKU"}});
  notice(DBT_DEVICEARRIVAL, "R");
  notice(DBT_DEVICEREMOVECOMPLETE, "Q");
  EXPECT_TRUE(program_.log.empty());
  EXPECT_TRUE(program_.documentOpen);
}

TEST_F(VolumeTest, TheWatcherDrivesTheWholeRoundTrip) {
  std::filesystem::path kanto = makeDisc("KANTO");
  setDrives({{'Q', {}}});
  // Mount information and udev are switched off and loadDrives returns the test's table, so what
  // the watcher finds comes from setDrives, at the moment rescan is called.
  platform::DeviceWatcher::Options options;
  options.watchMountInfo = false;
  options.watchUdev = false;
  options.pollInterval = std::chrono::milliseconds(0);
  options.loadDrives = [] { return platform::currentDrives(); };
  platform::ui::DeviceChangeBroadcaster broadcaster(options);
  // Started while Q is empty, so the disc put in below counts as a change.
  broadcaster.start();
  // The result is dropped on purpose: after a timeout of five seconds the checks that follow fail
  // and show what is missing.
  auto waitFor = [&](auto done) { (void)testsupport::waitFor(done, std::chrono::seconds(5)); };

  // The disc goes in: the watcher sees the drive change and the manager opens it.
  setDrives({{'Q', kanto}});
  broadcaster.watcher().rescan();
  waitFor([&] { return program_.documentOpen; });
  ASSERT_TRUE(program_.documentOpen);

  // Out and back in: the eject dialog comes and goes.
  short handle = program_.mapHandle;
  // Here the watcher sends the arrival while the eject dialog shows, in place of the direct notice
  // that the other tests use.
  platform::ui::ScopedModalHook hook([&](QDialog&) {
    setDrives({{'Q', kanto}});
    broadcaster.watcher().rescan();
  });
  setDrives({{'Q', {}}});
  broadcaster.watcher().rescan();
  // Three entries end the wait: the "open" from the first step, then "ejected" and "reverted".
  waitFor([&] { return program_.log.size() >= 3; });
  EXPECT_EQ(program_.log, (Log{"open " + hex(codeOf('Q')), "ejected " + std::to_string(handle),
                               "reverted " + std::to_string(handle)}));
  broadcaster.stop();
}

}  // namespace
}  // namespace voltest
