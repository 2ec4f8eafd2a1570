// The buffer protocol of the resumable layer reads: markers, the reserve before the end of the
// buffer, the units per call, states that are complete or stale, and the start refusals.

#include <thread>

#include "layer_read_fixture.h"

using namespace discbuilder;

namespace {

// A window over one sample sheet, with the read state kept as a member. The first call and its
// continuations must use the same state object, which is why symbols() hands it both to the lambda
// and to readAll.
class LayerRead : public LayerReadFixture {
 protected:
  void SetUp() override {
    map = unitMap({{{0, 0}, sampleSheetBlock(1)}});
    h = open(map);
    w = sheetWindow(h, sheetAt(map, 0, 0), 10);
    // The palette is set per window, so tests that define a window anew set it again.
    terrava_setDCForCLUTImage(w, &paletteDc, 0);
  }
  std::vector<std::vector<std::uint8_t>> symbols(std::size_t bytes = kBuffer) {
    return readAll(
        [&](void* b, unsigned long n) {
          return terrava_readSymbolLayer(w, n, static_cast<TerravaSymbol*>(b), &state);
        },
        state, bytes);
  }

  MapDisc map;
  std::int16_t h = -1, w = -1;
  TerravaReadState state;
};

// Splitting a read over calls must change nothing but the markers. The read is done once in a
// single call and once with one unit per call, and the decoded items are compared.
TEST_F(LayerRead, OneUnitPerCallGivesTheOutputOfOneCallWithEachCallsFirstMarkerAgain) {
  const auto whole = symbols();
  ASSERT_EQ(whole.size(), 1u);
  const auto all = decodeSymbols(whole[0]);
  ASSERT_GT(all.size(), 8u);
  EXPECT_EQ(all[0].kind, ReadItem::Marker);
  // One marker only: every unit's main symbol layer is layer 0.
  EXPECT_EQ(
      std::count_if(all.begin(), all.end(), [](const ReadItem& i) { return i.kind == ReadItem::Marker; }), 1);

  // The setter returns the previous limit, so this also pins the default of 12, which is enough
  // for the sheet's four units in one call.
  EXPECT_EQ(terrava_setUnitReadMaxCount(h, 1), 12);
  state = TerravaReadState{};
  const auto calls = symbols();
  ASSERT_EQ(calls.size(), 4u);  // one per unit
  std::vector<ReadItem> joinedItems;
  for (const auto& c : calls) {
    auto items = decodeSymbols(c);
    ASSERT_EQ(items[0].kind, ReadItem::Marker);
    EXPECT_EQ(items[0].layer, 0);
    // Each call opens with its own layer marker. Keeping the first and skipping the later three
    // gives back the single marker of the unsplit read.
    joinedItems.insert(joinedItems.end(), items.begin() + (joinedItems.empty() ? 0 : 1), items.end());
  }
  EXPECT_EQ(joinedItems, all);
  // A null currentUnit means the read is complete; asking again is allowed and returns 0.
  EXPECT_EQ(state.currentUnit, nullptr);
  EXPECT_EQ(terrava_readWithState(&state, kBuffer, std::vector<std::uint8_t>(kBuffer).data()), 0);
}

// The outputs of the one-unit calls serve as the reference for where each unit's records begin and
// end.
TEST_F(LayerRead, AUnitThatReachesTheLimitIsCutAndTheNextCallStartsWithTheNextUnit) {
  terrava_setUnitReadMaxCount(h, 1);
  const auto perUnit = symbols();
  ASSERT_EQ(perUnit.size(), 4u);
  // A buffer whose limit falls inside the first unit's records.
  const std::size_t limit = perUnit[0].size() / 2;
  terrava_setUnitReadMaxCount(h, 12);
  state = TerravaReadState{};
  // Records may start while less than limit bytes are written, and the reserve takes the one that
  // crosses it. If the first unit had 600 bytes, the limit would be 300 and the first call would
  // end at 300 or a little more. The rest of that unit is not delivered later.
  const auto calls = symbols(kTerravaReadReserve + limit);
  ASSERT_GE(calls.size(), 2u);
  ASSERT_LT(calls[0].size(), perUnit[0].size());
  EXPECT_GE(calls[0].size(), limit);
  EXPECT_TRUE(std::equal(calls[0].begin(), calls[0].end(), perUnit[0].begin()));
  // The next call starts with the second unit's records (and is cut in it in turn).
  ASSERT_LE(calls[1].size(), perUnit[1].size());
  // Both sides start with a marker, so the bytes can be compared directly from the beginning.
  EXPECT_TRUE(std::equal(calls[1].begin(), calls[1].end(), perUnit[1].begin()));
  for (const auto& c : calls) EXPECT_LE(c.size(), kTerravaReadReserve + limit);
}

TEST_F(LayerRead, EmptyRectanglesCompleteTheStateAtOnce) {
  std::vector<std::uint8_t> buffer(kBuffer);
  auto* out = reinterpret_cast<TerravaSymbol*>(buffer.data());
  MapRectangle flat = windowOf(w).rect;
  flat.width = 0;
  // If the empty read returned 0 without clearing this pointer, the continuation below would
  // follow it as a list node.
  state.currentUnit = reinterpret_cast<TerravaUnitListNode*>(&state);  // garbage from an earlier read
  EXPECT_EQ(terrava_readSymbolLayer(w, flat, kBuffer, out, &state), 0);
  EXPECT_EQ(state.currentUnit, nullptr);
  EXPECT_EQ(terrava_readWithState(&state, kBuffer, buffer.data()), 0);
  // The same case by the other route: here the window itself is empty, and no rectangle is passed.
  terrava_redefineWindow(w, flat);
  EXPECT_EQ(terrava_readSymbolLayer(w, kBuffer, out, &state), 0);
}

TEST_F(LayerRead, RefusesBadWindowsNullStatesShortBuffersAndStaleStates) {
  std::vector<std::uint8_t> buffer(kBuffer);
  auto* out = reinterpret_cast<TerravaSymbol*>(buffer.data());
  std::string detail;
  // The detail carries the name of the refused call without its prefix, so it is checked along
  // with the code.
  EXPECT_EQ(codeOf([&] { terrava_readSymbolLayer(63, kBuffer, out, &state); }, &detail), 1026u);
  EXPECT_EQ(detail, "readSymbolLayer");
  EXPECT_EQ(codeOf([&] { terrava_readSymbolLayer(w, kBuffer, out, static_cast<TerravaReadState*>(nullptr)); }, &detail), 1084u);
  EXPECT_EQ(detail, "readSymbolLayer");
  EXPECT_EQ(codeOf([&] { terrava_readWithState(static_cast<TerravaReadState*>(nullptr), kBuffer, buffer.data()); }), 1084u);
  // A buffer of exactly the reserve leaves no room for records, so it must be larger than the
  // reserve to be accepted.
  EXPECT_EQ(codeOf([&] { terrava_readSymbolLayer(w, kTerravaReadReserve, out, &state); }), 1044u);

  // A state of an earlier search, of a redefined window or of an undefined one.
  terrava_setUnitReadMaxCount(h, 1);
  // With one unit per call the state stops in the middle of the list, which gives the copy below
  // something left to continue.
  ASSERT_GT(terrava_readSymbolLayer(w, kBuffer, out, &state), 0);
  TerravaReadState stale = state;
  MapRectangle moved = windowOf(w).rect;
  moved.width /= 2;
  terrava_redefineWindow(w, moved);
  // The new search overwrites state but not the copy. The copy is then refused with 1083 while
  // state goes on, so the refusal depends on the search a state came from and not just on its
  // window.
  ASSERT_GT(terrava_readSymbolLayer(w, kBuffer, out, &state), 0);
  EXPECT_EQ(codeOf([&] { terrava_readWithState(&stale, kBuffer, buffer.data()); }), 1083u);
  EXPECT_GT(terrava_readWithState(&state, kBuffer, buffer.data()), 0);
  terrava_undefineWindow(w);
  EXPECT_EQ(codeOf([&] { terrava_readWithState(&state, kBuffer, buffer.data()); }), 1083u);
}

// A read error in the middle of a search must leave the handle usable: marks cleared, stream lock
// free, and the search flagged to run again.
TEST_F(LayerRead, AFailedUnitReadMarksTheHandleAndTheNextReadSearchesAgain) {
  terrava_close(h);
  h = openCounted(map);
  w = sheetWindow(h, sheetAt(map, 0, 0), 10);
  terrava_setDCForCLUTImage(w, &paletteDc, 0);
  // Counted from the reads made so far, because opening the map may already have used the stream.
  stream->failAt = stream->reads + 2;  // the sheet block and one unit, then failures
  std::vector<std::uint8_t> buffer(kBuffer);
  auto* out = reinterpret_cast<TerravaSymbol*>(buffer.data());
  EXPECT_EQ(codeOf([&] { terrava_readSymbolLayer(w, kBuffer, out, &state); }), 1040u);
  EXPECT_EQ(entryOf(h).unitReadFailed, 1);
  EXPECT_EQ(windowOf(w).searchNeeded, 1);
  for (const ZuyouRecord& s : entryOf(h).sheets) EXPECT_EQ(s.engineMark, 0);
  EXPECT_TRUE(entryOf(h).streamLock.try_lock());
  // The successful try_lock took the lock for the test, so it has to be given back before the
  // handle is read again.
  entryOf(h).streamLock.unlock();
  // Moves the failure point out of reach. The same handle and window then deliver records without
  // being reopened.
  stream->failAt = 1 << 30;
  EXPECT_GT(terrava_readSymbolLayer(w, kBuffer, out, &state), 0);
}

// The records of a call without its markers.
std::vector<ReadItem> withoutMarkers(const std::vector<std::vector<std::uint8_t>>& calls) {
  std::vector<ReadItem> out;
  for (const auto& c : calls) {
    for (const ReadItem& i : decodeSymbols(c)) {
      if (i.kind != ReadItem::Marker) out.push_back(i);
    }
  }
  return out;
}

// Two windows share the units of one handle but select different layers. A search for the second
// must not disturb a read of the first that is half done.
TEST_F(LayerRead, AnotherWindowsReloadLeavesTheRecordsBeingWrittenAlone) {
  std::vector<std::uint8_t> mine(kSampleLayerCount, 0), theirs(kSampleLayerCount, 0);
  mine[kSampleOptionSymbols] = 1;
  theirs[kSampleOptionSymbols] = theirs[kSampleExtOptionSymbols] = theirs[kSampleServices] = 1;
  terrava_selectLayer(w, kSampleLayerCount, mine.data());
  const auto reference = withoutMarkers(symbols());
  ASSERT_FALSE(reference.empty());
  // How the two threads interleave differs from run to run, so the race is tried twenty times.
  // Reopening the map gives each round a new handle and new windows.
  for (int round = 0; round < 20; ++round) {
    terrava_close(h);
    h = open(map);
    w = sheetWindow(h, sheetAt(map, 0, 0), 10, &mine);
    const std::int16_t other = sheetWindow(h, sheetAt(map, 0, 0), 10, &theirs);
    terrava_setDCForCLUTImage(w, &paletteDc, 0);
    terrava_setDCForCLUTImage(other, &paletteDc, 0);
    // One unit per call spreads the first window's read over several calls, so the other search
    // can fall between them.
    terrava_setUnitReadMaxCount(h, 1);
    std::vector<std::uint8_t> buffer(kBuffer);
    state = TerravaReadState{};
    // The first call runs before the thread starts, so the state already points into the window's
    // units when the other search begins.
    long n = terrava_readSymbolLayer(w, kBuffer, reinterpret_cast<TerravaSymbol*>(buffer.data()), &state);
    std::vector<std::vector<std::uint8_t>> calls;
    // The other window's search reads the same units again for its extra layers meanwhile.
    std::thread reloads([&] {
      // The thread has its own state and buffer; what it shares with the main read is the map
      // handle.
      TerravaReadState s;
      std::vector<std::uint8_t> b(kBuffer);
      terrava_readSymbolLayer(other, kBuffer, reinterpret_cast<TerravaSymbol*>(b.data()), &s);
    });
    while (n > 0) {
      // The bytes are copied out before the next call, which writes into the same buffer.
      calls.emplace_back(buffer.begin(), buffer.begin() + n);
      n = terrava_readWithState(&state, kBuffer, buffer.data());
    }
    // The thread must be finished before the next round closes the handle it reads from.
    reloads.join();
    EXPECT_EQ(withoutMarkers(calls), reference) << round;
  }
}

}  // namespace
