/*
 * Checks the life of a window over an open map: defining, redefining, selecting level, layers and
 * device context, and undefining. A window is an entry in the WindowTable singleton that records
 * its map handle, and the tests inspect that entry directly beside the public calls. Two rules
 * recur: a change that affects what is shown sets searchNeeded, and a refused call leaves the
 * entry as it was. The table outlives a single test, so entry numbers may depend on what earlier
 * tests left free.
 */
#include "windows/map_window.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "map_tables_fixture.h"

using namespace discbuilder;
using terrava::detail::WindowTable;

namespace {

class MapWindow : public MapTablesFixture {
 protected:
  // Returns the live entry, so a test can also clear a flag by hand and see whether the next call
  // sets it again.
  static terrava::detail::MapWindowEntry& windowOf(std::int16_t w) {
    return WindowTable::instance().entry(w);
  }
  // The centre is two columns (18000) and two rows (12000) from the grid's south-west corner, the
  // middle of the default 4 x 4 grid. The extents are in MapCoord units, so the edges lie 500 and
  // 400 from the centre.
  static MapRectangle someRect() {
    return {mapCoordOf(139 * 36000 + 18000), mapCoordOf(35 * 36000 + 12000), 1000, 800};
  }
};

class DeviceContext : public TerravaDeviceContext {
 public:
  explicit DeviceContext(int bits) : bits_(bits) {}
  int bitsPerPixel() const override { return bits_; }

 private:
  int bits_;
};

TEST_F(MapWindow, DefinitionStartsUnselectedWithTheRectangleSet) {
  const std::int16_t h = open(buildMapDisc(recipe(2)));
  const MapRectangle r = someRect();
  const std::int16_t w = terrava_defineWindow(h, r);
  const auto& e = windowOf(w);
  EXPECT_EQ(e.mapHandle, h);
  EXPECT_EQ(e.readRect.west, r.centerX - 500);
  EXPECT_EQ(e.readRect.east, r.centerX + 500);
  EXPECT_EQ(e.readRect.south, r.centerY - 400);
  EXPECT_EQ(e.readRect.north, r.centerY + 400);
  EXPECT_EQ(e.searchNeeded, 1);
  // Starts at 0 so that the -128 of a window without a selection must come from the call.
  char level = 0;
  TerravaViewSet viewSet = 0;
  terrava_getLevel(w, level, viewSet);
  EXPECT_EQ(level, -128);
  EXPECT_EQ(viewSet, -128);
  // The setter returns the previous setting, so the second call confirms what the first one
  // stored.
  EXPECT_EQ(terrava_setThrowOnOutOfMapCoverage(w, 1), 0);
  EXPECT_EQ(terrava_setThrowOnOutOfMapCoverage(w, 0), 1);

  std::string detail;
  EXPECT_EQ(codeOf([&] { terrava_defineWindow(3, r); }, &detail), 1025u);
  EXPECT_EQ(detail, "defineWindow");
}

TEST_F(MapWindow, SixtyFourWindowsAndTheLowestFreeOneIsReused) {
  const std::int16_t h = open(buildMapDisc(recipe(0)));
  std::vector<std::int16_t> windows;
  // Windows left free below the used count by earlier tests are taken first.
  while (windows.size() < 64) windows.push_back(terrava_defineWindow(h, someRect()));
  // used() is one past the highest entry in use, not a count of live windows: further down it
  // reads 63 while entry 40 is free.
  EXPECT_EQ(WindowTable::instance().used(), 64);
  std::string detail;
  EXPECT_EQ(codeOf([&] { terrava_defineWindow(h, someRect()); }, &detail), 1029u);
  EXPECT_EQ(detail, "defineWindow");
  terrava_undefineWindow(40);
  terrava_undefineWindow(12);
  // Entries 40 and 12 are both free, and the lower one is taken.
  EXPECT_EQ(terrava_defineWindow(h, someRect()), 12);
  terrava_undefineWindow(63);
  EXPECT_EQ(WindowTable::instance().used(), 63);
  // Entry 63 now lies above the used count and entry 40 is a gap below it. Both must be refused as
  // undefined, so comparing with the count alone would not be enough.
  EXPECT_EQ(codeOf([&] { terrava_redefineWindow(63, someRect()); }, &detail), 1026u);
  EXPECT_EQ(detail, "redefineWindow");
  EXPECT_EQ(codeOf([&] { terrava_undefineWindow(40); }, &detail), 1026u);
  EXPECT_EQ(detail, "undefineWindow");
  char level;
  TerravaViewSet viewSet;
  EXPECT_EQ(codeOf([&] { terrava_getLevel(-1, level, viewSet); }, &detail), 1026u);
  EXPECT_EQ(detail, "getLevel");
}

TEST_F(MapWindow, ClosingAMapUndefinesItsWindowsOnly) {
  const std::int16_t a = open(buildMapDisc(recipe(0)));
  const std::int16_t b = open(buildMapDisc(recipe(2)));
  const std::int16_t wa = terrava_defineWindow(a, someRect());
  const std::int16_t wb = terrava_defineWindow(b, someRect());
  // Defined after the window of b, so closing a has to find its entries on both sides of one that
  // must survive.
  const std::int16_t wa2 = terrava_defineWindow(a, someRect());
  terrava_close(a);
  EXPECT_EQ(codeOf([&] { terrava_redefineWindow(wa, someRect()); }), 1026u);
  EXPECT_EQ(codeOf([&] { terrava_redefineWindow(wa2, someRect()); }), 1026u);
  EXPECT_NO_THROW(terrava_redefineWindow(wb, someRect()));
}

// A drawing thread works with its own window while the user-interface thread defines and
// undefines others (the temporary windows of sheet marking): the table's count of used entries
// changes under the checks of the working thread. A check that is not ordered with those
// changes shows only under the thread sanitizer.
TEST_F(MapWindow, AWindowWorksOnItsOwnThreadWhileOthersAreDefinedAndUndefined) {
  const std::int16_t h = open(buildMapDisc(recipe(2)));
  // Free entries that earlier tests left below the count are filled first, so that the working
  // window is the top one and each temporary window lies above it: defining one raises the count
  // and undefining it lowers it again.
  WindowTable& table = WindowTable::instance();
  while (table.reserve() < table.used()) terrava_defineWindow(h, someRect());
  // From here used() is own + 1. Each temporary window takes entry own + 1, which moves the count
  // to own + 2 and back.
  const std::int16_t own = terrava_defineWindow(h, someRect());
  std::atomic<bool> done{false};
  std::atomic<int> rounds{0}, refused{0};
  std::thread drawing([&] {
    MapRectangle r = someRect();
    while (!done) {
      try {
        // The width alternates because redefining with the same rectangle changes nothing. The
        // view set below alternates between 10 and 1 for the same reason, and both are valid at
        // level 0.
        r.width = r.width == 1000 ? 1200 : 1000;
        terrava_redefineWindow(own, r);
        terrava_selectLevel(own, 0, rounds % 2 ? 10 : 1);
        char level;
        TerravaViewSet viewSet;
        terrava_getLevel(own, level, viewSet);
      } catch (const TerravaException&) {
        ++refused;
      }
      ++rounds;
      std::this_thread::yield();
    }
  });
  // Runs at least 200 times and goes on until the drawing thread has made 200 rounds too, so a
  // thread that starts late still overlaps with the changes.
  for (int i = 0; i < 200 || rounds < 200; ++i) terrava_undefineWindow(terrava_defineWindow(h, someRect()));
  // The flag ends the drawing loop, and the join must follow before the counters are read and the
  // captured locals go away.
  done = true;
  drawing.join();
  EXPECT_EQ(refused, 0) << "of " << rounds << " rounds";
  EXPECT_EQ(table.used(), own + 1);
}

TEST_F(MapWindow, ExtentsOf180DegreesAreRefusedAndChangeNothing) {
  const std::int16_t h = open(buildMapDisc(recipe(2)));
  MapRectangle wide = someRect();
  // Read as unsigned this is 0x80000000, which is how the detail text prints it; the 0x320 beside
  // it is the height of 800.
  wide.width = INT32_MIN;  // 2^31 units
  std::string detail;
  // reserve() names the lowest free entry without taking it. The later define must return this
  // same number, which shows that the refused one used up nothing.
  const std::int16_t free = WindowTable::instance().reserve();
  const std::int16_t used = WindowTable::instance().used();
  EXPECT_EQ(codeOf([&] { terrava_defineWindow(h, wide); }, &detail), 1090u);
  EXPECT_EQ(detail, "extent 0x80000000 0x320");
  EXPECT_EQ(WindowTable::instance().used(), used);

  const std::int16_t w = terrava_defineWindow(h, someRect());
  EXPECT_EQ(w, free);
  // Cleared by hand, so that a 1 afterwards can only come from the redefine call.
  windowOf(w).searchNeeded = 0;
  terrava_redefineWindow(w, someRect());  // the same rectangle
  EXPECT_EQ(windowOf(w).searchNeeded, 0);
  MapRectangle tall = someRect();
  tall.height = -5;
  EXPECT_EQ(codeOf([&] { terrava_redefineWindow(w, tall); }), 1090u);
  EXPECT_EQ(windowOf(w).rect.height, someRect().height);
  MapRectangle widest = someRect();
  // INT32_MAX is the largest extent accepted, one unit short of the refused 2^31.
  widest.width = INT32_MAX;
  EXPECT_NO_THROW(terrava_redefineWindow(w, widest));
  EXPECT_EQ(windowOf(w).searchNeeded, 1);
}

TEST_F(MapWindow, SelectLevelTakesPairsOfTheLevelTableWithTheirFriction) {
  const std::int16_t h = open(buildMapDisc(recipe(2)));
  const std::int16_t w = terrava_defineWindow(h, someRect());
  struct Case {
    char level;
    TerravaViewSet viewSet;
    std::uint8_t friction;
  };
  // Sample scales: view sets 1, 2, 3 at four times those of 10, 11, 12.
  const Case cases[] = {{0, 1, 3}, {0, 10, 0}, {0, 2, 3}, {2, 12, 0}, {0, 4, 0}, {0, 3, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.viewSet);
    terrava_selectLevel(w, c.level, c.viewSet);
    char level;
    TerravaViewSet viewSet;
    terrava_getLevel(w, level, viewSet);
    EXPECT_EQ(level, c.level);
    EXPECT_EQ(viewSet, c.viewSet);
    EXPECT_EQ(windowOf(w).scaleFriction, c.friction);
  }
  windowOf(w).searchNeeded = 0;
  terrava_selectLevel(w, 0, 3);  // the current pair
  EXPECT_EQ(windowOf(w).searchNeeded, 0);

  std::string detail;
  // An unknown pair gives 1027 and names the values asked for, and the previous selection (0, 3)
  // stays. An undefined window gives 1026 with the bare call name.
  EXPECT_EQ(codeOf([&] { terrava_selectLevel(w, 5, 10); }, &detail), 1027u);
  EXPECT_EQ(detail, "selectLevel with level=5, viewSet=10");
  EXPECT_EQ(windowOf(w).level, 0);
  EXPECT_EQ(windowOf(w).viewSet, 3);
  EXPECT_EQ(codeOf([&] { terrava_selectLevel(30, 0, 10); }, &detail), 1026u);
  EXPECT_EQ(detail, "selectLevel");
}

TEST_F(MapWindow, ARefusedFrictionLeavesTheWindowAsItWas) {
  MapDiscSpec s = recipe(2);
  s.dpat2 = sampleDpat2(2);
  // Detail view set 2 of level 0 without its ordinary form 11.
  for (auto& style : s.dpat2->styles) {
    // The friction of detail view set 2 is worked out against view set 11. With 11 renamed, the
    // pair (0, 2) is still in the table but selecting it fails with 1049.
    if (style.level == 0 && style.viewSet == 11) style.viewSet = 9;
  }
  const std::int16_t h = open(buildMapDisc(s));
  const std::int16_t w = terrava_defineWindow(h, someRect());
  // A valid selection first, so that there is a known state for the refused call to leave
  // untouched.
  terrava_selectLevel(w, 0, 10);
  windowOf(w).searchNeeded = 0;
  std::string detail;
  EXPECT_EQ(codeOf([&] { terrava_selectLevel(w, 0, 2); }, &detail), 1049u);
  EXPECT_EQ(detail, "getScaleFrictionForSubwindow");
  char level;
  TerravaViewSet viewSet;
  terrava_getLevel(w, level, viewSet);
  EXPECT_EQ(level, 0);
  EXPECT_EQ(viewSet, 10);
  EXPECT_EQ(windowOf(w).searchNeeded, 0);
  EXPECT_EQ(codeOf([&] { terrava::detail::getScaleFrictionFor0BC(h, entryOf(h)); }, &detail), 1049u);
  EXPECT_EQ(detail, "getScaleFrictionFor0BC");
}

TEST_F(MapWindow, FrictionsComeFromPowersOfTwoBetweenScales) {
  using terrava::detail::frictionBetween;
  // The result is the largest power of two that fits into the ratio, less one: 100 / 25 = 4 gives
  // 3, 50 / 25 = 2 gives 1, and for 255 / 1 it is 128, giving 127. A ratio below one and a zero
  // divisor both give 0.
  EXPECT_EQ(frictionBetween(100, 25), 3);
  EXPECT_EQ(frictionBetween(25, 25), 0);
  EXPECT_EQ(frictionBetween(50, 25), 1);
  EXPECT_EQ(frictionBetween(255, 1), 127);
  // Scales the disc gives out of step still end: the largest power of two that fits.
  EXPECT_EQ(frictionBetween(30, 8), 1);
  EXPECT_EQ(frictionBetween(8, 30), 0);
  EXPECT_EQ(frictionBetween(9, 0), 0);

  const std::int16_t h = open(buildMapDisc(recipe(2)));
  EXPECT_EQ(terrava::detail::getScaleFrictionFor0BC(h, entryOf(h)), 1);  // scales 10 and 20
  EXPECT_EQ(entryOf(h).frictionCached, 1);
}

TEST_F(MapWindow, Format20WindowsSelectOrdinaryViewSetsWithoutFriction) {
  const std::int16_t h = open(buildMapDisc(recipe(0)));
  const std::int16_t w = terrava_defineWindow(h, someRect());
  terrava_selectLevel(w, 1, 11);
  EXPECT_EQ(windowOf(w).scaleFriction, 0);
  EXPECT_EQ(codeOf([&] { terrava_selectLevel(w, 0, 1); }), 1027u);  // no detail rows in 2.0
}

TEST_F(MapWindow, LayerSelectionIsBorrowedAndANullOneNeedsNoSearch) {
  const std::int16_t h = open(buildMapDisc(recipe(2)));
  const std::int16_t w = terrava_defineWindow(h, someRect());
  std::uint8_t layers[8] = {1, 0, 1};
  // Both flags are set to the opposite of what selecting layers must leave, so the checks show a
  // real change.
  windowOf(w).searchNeeded = 0;
  windowOf(w).roadLinkSearchDone[0] = 1;
  terrava_selectLayer(w, 8, layers);
  EXPECT_EQ(windowOf(w).layerCount, 8);
  // The entry holds the caller's own array and no copy, so the array must stay alive as long as
  // the window uses it.
  EXPECT_EQ(windowOf(w).layerSelection, layers);
  EXPECT_EQ(windowOf(w).searchNeeded, 1);
  EXPECT_EQ(windowOf(w).roadLinkSearchDone[0], 0);
  windowOf(w).searchNeeded = 0;
  terrava_selectLayer(w, 0, nullptr);
  EXPECT_EQ(windowOf(w).layerSelection, nullptr);
  EXPECT_EQ(windowOf(w).searchNeeded, 0);
  std::string detail;
  EXPECT_EQ(codeOf([&] { terrava_selectLayer(9, 0, nullptr); }, &detail), 1026u);
  EXPECT_EQ(detail, "selectLayer");
}

TEST_F(MapWindow, ColourTableComesFromTheViewSet4EntryOnDeepSurfaces) {
  MapDisc map = buildMapDisc(recipe(2));
  const std::int16_t h = open(map);
  const std::int16_t w = terrava_defineWindow(h, someRect());
  DeviceContext deep(32), shallow(8);
  terrava_setDCForCLUTImage(w, &deep, 7);
  EXPECT_EQ(windowOf(w).dcValue, 7);
  // The window points into the map's own display table, at the colour set that the sample's view
  // set 4 names, and copies nothing.
  EXPECT_EQ(windowOf(w).colourTable, &terrava_getDPAT2(h)->colourSets[1]);
  terrava_setDCForCLUTImage(w, &shallow, 8);
  EXPECT_EQ(windowOf(w).colourTable, nullptr);
  EXPECT_EQ(windowOf(w).dc, &shallow);

  // A shallow surface reads no display table: on a 2.0 map a deep one would fail with 1065.
  const std::int16_t old = open(buildMapDisc(recipe(0)));
  const std::int16_t ow = terrava_defineWindow(old, someRect());
  EXPECT_NO_THROW(terrava_setDCForCLUTImage(ow, &shallow, 0));
  EXPECT_EQ(codeOf([&] { terrava_setDCForCLUTImage(ow, &deep, 0); }), 1065u);

  MapDiscSpec s = recipe(2);
  s.dpat2 = sampleDpat2(2);
  for (auto& style : s.dpat2->styles) {
    // The display table is still there but has no entry for view set 4. That gives 1049, unlike
    // the 1065 of a map with no such table.
    if (style.viewSet == 4) style.viewSet = 5;
  }
  const std::int16_t none = open(buildMapDisc(s));
  std::string detail;
  EXPECT_EQ(
      codeOf([&] { terrava_setDCForCLUTImage(terrava_defineWindow(none, someRect()), &deep, 0); }, &detail),
      1049u);
  EXPECT_EQ(detail, "setDCForCLUTImage found no CLUT");
  EXPECT_EQ(codeOf([&] { terrava_setDCForCLUTImage(60, &deep, 0); }, &detail), 1026u);
  EXPECT_EQ(detail, "setDC");
}

TEST_F(MapWindow, ARefusedColourTableLeavesTheWindowAsItWas) {
  DeviceContext deep(32), shallow(8);
  MapDiscSpec s = recipe(2);
  s.dpat2 = sampleDpat2(2);
  for (auto& style : s.dpat2->styles) {
    if (style.viewSet == 4) style.viewSet = 5;
  }
  const std::int16_t none = open(buildMapDisc(s));
  const std::int16_t old = open(buildMapDisc(recipe(0)));
  // The two maps fail for different reasons, 1049 and 1065, so the test asks only for a nonzero
  // code.
  for (const std::int16_t h : {none, old}) {
    SCOPED_TRACE(h);
    const std::int16_t w = terrava_defineWindow(h, someRect());
    // The shallow context and the value 3 are set first, so a partial update by the refused call,
    // which passes deep and 9, would show.
    terrava_setDCForCLUTImage(w, &shallow, 3);
    EXPECT_NE(codeOf([&] { terrava_setDCForCLUTImage(w, &deep, 9); }), 0u);
    EXPECT_EQ(windowOf(w).dc, &shallow);
    EXPECT_EQ(windowOf(w).dcValue, 3);
    EXPECT_EQ(windowOf(w).colourTable, nullptr);
  }
}

}  // namespace
