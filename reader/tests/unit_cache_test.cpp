// The unit cache: pins, the least-recently-used order, trimming by the byte budget, failed
// reads, and the streams handed out to other readers.

#include <cstring>
#include <thread>
#include <vector>

#include "disc/own_stream.h"
#include "unit_fixture.h"

using namespace discbuilder;

namespace {

class UnitCache : public UnitFixture {
 protected:
  void SetUp() override {
    map = unitMap({{{0, 0}, sampleSheetBlock(1)}});
    sheet = sheetAt(map, 0, 0);
  }
  // Opens the map with a stream that counts its reads and can be told to fail; tests that use
  // stream->reads or failAt need this and not a plain open.
  std::int16_t openMap() {
    const std::int16_t h = openCounted(map);
    return h;
  }
  // A window at view set 10 with a colour-table context (the sample units carry images).
  std::int16_t plainWindow(std::int16_t h) {
    const std::int16_t w = window(h, 10, nullptr);
    terrava_setDCForCLUTImage(w, &paletteDc, 0);
    return w;
  }
  // The index entry outlives the cached unit: its unit pointer is null before the first load and
  // again after a trim, which is how tests see what was freed.
  UnitIndexEntry& indexEntry(std::int16_t h, int k) {
    return *entryOf(h).unitIndexes[sheet]->groups[0].entries[k];
  }
  // The units of the least-recently-used list from front to back.
  static std::vector<CachedUnit*> lruOrder(Entry& e) {
    std::vector<CachedUnit*> out;
    for (auto* n = e.lru.head; n; n = n->next) out.push_back(n->unit);
    return out;
  }

  MapDisc map;
  std::uint16_t sheet = 0;
};

TEST_F(UnitCache, LimitsStartAtTheirDefaultsAndChangeOnlyWhenGiven) {
  const std::int16_t h = openMap();
  unsigned long high, low, used;
  terrava_getCacheState(h, high, low, used);
  EXPECT_EQ(high, 16777216ul);
  EXPECT_EQ(low, 14680064ul);
  EXPECT_EQ(used, 0ul);
  // A zero leaves the limit in its place unchanged, so each of the two limits can be set alone, as
  // the next calls do.
  terrava_setCacheState(h, 0, 0, 0);
  terrava_getCacheState(h, high, low, used);
  EXPECT_EQ(std::tie(high, low), std::make_tuple(16777216ul, 14680064ul));
  terrava_setCacheState(h, 5000, 0, 0);
  terrava_setCacheState(h, 0, 3000, 0);
  terrava_getCacheState(h, high, low, used);
  EXPECT_EQ(std::tie(high, low), std::make_tuple(5000ul, 3000ul));
  // Limits are 32-bit: a larger one is the largest limit, never its low 32 bits.
  terrava_setCacheState(h, 1ul << 32, (1ul << 32) + 5, 0);
  terrava_getCacheState(h, high, low, used);
  EXPECT_EQ(std::tie(high, low), std::make_tuple(0xFFFFFFFFul, 0xFFFFFFFFul));

  // The call returns the previous count, so this one shows the default of 12 and the next one the
  // 30 just set.
  EXPECT_EQ(terrava_setUnitReadMaxCount(h, 30), 12);
  EXPECT_EQ(terrava_setUnitReadMaxCount(h, 12), 30);

  TerravaStreamLock* lock = nullptr;
  // One handle is negative and the other was not opened; each entry point has to refuse both with
  // the same code.
  for (auto bad : {std::int16_t{-1}, std::int16_t{7}}) {
    EXPECT_EQ(codeOf([&] { terrava_getCacheState(bad, high, low, used); }), 1025u);
    EXPECT_EQ(codeOf([&] { terrava_setCacheState(bad, 1, 1, 1); }), 1025u);
    EXPECT_EQ(codeOf([&] { terrava_setUnitReadMaxCount(bad, 1); }), 1025u);
    EXPECT_EQ(codeOf([&] { terrava_getBOBS(bad, lock); }), 1025u);
    EXPECT_EQ(codeOf([&] { terrava_newBOBS(bad); }), 1025u);
  }
}

TEST_F(UnitCache, ReleasedUnitsTrimFromTheOneReleasedLongestAgo) {
  const std::int16_t h = openMap();
  const std::int16_t w = plainWindow(h);
  std::vector<CachedUnit*> units;
  unsigned long sum = 0;
  for (int k = 0; k < 4; ++k) {
    units.push_back(&fetch(h, w, sheet, 0, k));
    sum += units.back()->byteCount;
  }
  EXPECT_EQ(inUse(h), sum);

  // Every unit pinned: trimming frees nothing and the bytes stay above the target.
  terrava_setCacheState(h, 0, 0, 1);
  EXPECT_EQ(inUse(h), sum);
  for (auto* u : units) EXPECT_EQ(u->pinCount, 1);

  // The window's list runs from the unit taken last; the one released last is at the front.
  terrava::detail::releaseWindowUnitLists(w);
  Entry& e = entryOf(h);
  EXPECT_EQ(lruOrder(e), (std::vector<CachedUnit*>{units[0], units[1], units[2], units[3]}));
  for (auto* u : units) EXPECT_EQ(u->pinCount, 0);
  EXPECT_EQ(inUse(h), sum);

  // A trimTo at or above the bytes in use trims nothing.
  const std::uint32_t last = units[3]->byteCount;
  terrava_setCacheState(h, 0, 0, sum);
  EXPECT_EQ(lruOrder(e).size(), 4u);
  // One byte too many costs a whole unit: unit 3 goes from the back, and the remaining sum - last
  // already meets the target, so unit 2 stays.
  terrava_setCacheState(h, 0, 0, sum - 1);
  EXPECT_EQ(indexEntry(h, 3).unit, nullptr);
  EXPECT_EQ(indexEntry(h, 2).unit, units[2]);
  EXPECT_EQ(inUse(h), sum - last);
}

TEST_F(UnitCache, PinningAReleasedUnitTakesItOutOfTheListWithoutReading) {
  const std::int16_t h = openMap();
  const std::int16_t w1 = plainWindow(h);
  const std::int16_t w2 = plainWindow(h);
  CachedUnit& u = fetch(h, w1, sheet, 0, 1);
  terrava::detail::releaseWindowUnitLists(w1);
  ASSERT_EQ(lruOrder(entryOf(h)), std::vector<CachedUnit*>{&u});
  fetch(h, w2, sheet, 1, 0);  // the stream's buffer now holds another group's unit
  const int reads = stream->reads;
  const unsigned long used = inUse(h);
  EXPECT_EQ(&fetch(h, w1, sheet, 0, 1), &u);
  // Had the unit been read again, the count would have risen, because the stream's buffer no
  // longer holds its group. The unchanged byte count below shows that it was not added twice
  // either.
  EXPECT_EQ(stream->reads, reads);
  EXPECT_EQ(inUse(h), used);
  // The unit fetched through w2 is still pinned, so taking this one out leaves the list empty.
  EXPECT_TRUE(entryOf(h).lru.empty());
  EXPECT_EQ(u.pinCount, 1);
}

// A cached unit is taken as it is unless it holds no main symbol, background or image record at
// all: then it is read again. Between the two fetches another group's unit passes through the
// stream's buffer, so that a read again reaches the device.
TEST_F(UnitCache, AUnitWithoutMainRecordsOrFramesIsReadAgain) {
  const ImageFrameSpec frame{0, 9, 10, 10, std::vector<std::uint8_t>(100, 5)};
  struct Case {
    const char* what;
    std::vector<LayerSpec> layers;
    bool readAgain;
  } cases[] = {
      {"empty symbol layer", {{1, kSymbolLayer, std::vector<SymbolSpec>{}}}, true},
      {"services only", {{1, kServiceLayer, std::vector<ServiceSpec>{ServiceSpec{}}}}, true},
      {"one symbol", {{1, kSymbolLayer, std::vector<SymbolSpec>{SymbolSpec{}}}}, false},
      {"one background", {{1, kBackgroundLayer, std::vector<BackgroundSpec>{BackgroundSpec{}}}}, false},
      {"one frame", {{1, kImageLayer, ImageLayerSpec{{frame}}}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SheetBlockSpec block;
    UnitSpec u;
    u.layers = c.layers;
    // The second group exists to push the first one out of the stream's buffer; without it a
    // repeated read could be served from there and go uncounted.
    block.groups = {{{0, u}}, {{0, sampleUnit(3)}}};
    map = unitMap({{{0, 0}, block}});
    sheet = sheetAt(map, 0, 0);
    const std::int16_t h = openMap();
    const std::int16_t w = plainWindow(h);
    CachedUnit& unit = fetch(h, w, sheet, 0, 0);
    // Drops the pin but leaves the unit cached, so the fetch below has to choose between using it
    // as it is and reading it again.
    terrava::detail::releaseWindowUnitLists(w);
    fetch(h, w, sheet, 1, 0);
    const int reads = stream->reads;
    // Reading again refills the same object, so its address holds in both kinds of case; the read
    // counter tells them apart.
    EXPECT_EQ(&fetch(h, w, sheet, 0, 0), &unit);
    EXPECT_EQ(stream->reads > reads, c.readAgain);
    // The next round replaces the map, so this handle is closed first.
    terrava_close(h);
  }
}

TEST_F(UnitCache, TwoWindowsHoldTwoNodesAndTheUnitWaitsForBoth) {
  const std::int16_t h = openMap();
  const std::int16_t w1 = plainWindow(h);
  const std::int16_t w2 = plainWindow(h);
  CachedUnit& u = fetch(h, w1, sheet, 0, 0);
  EXPECT_EQ(&fetch(h, w2, sheet, 0, 0), &u);
  Entry& e = entryOf(h);
  auto& l1 = terrava::detail::windowUnitList(w1, e, 0);
  auto& l2 = terrava::detail::windowUnitList(w2, e, 0);
  ASSERT_TRUE(l1.head && l2.head);
  // Each window links the unit through a node of its own, and each node stands for one pin.
  EXPECT_NE(l1.head, l2.head);
  EXPECT_EQ(u.pinCount, 2);
  terrava::detail::releaseWindowUnitLists(w1);
  EXPECT_EQ(u.pinCount, 1);
  // One pin is left, so the unit must not be up for trimming yet.
  EXPECT_TRUE(e.lru.empty());
  // Undefining the window releases its lists too.
  terrava_undefineWindow(w2);
  EXPECT_EQ(u.pinCount, 0);
  EXPECT_EQ(lruOrder(e), std::vector<CachedUnit*>{&u});
}

TEST_F(UnitCache, LoadingAboveTheHighLimitTrimsToTheLowLimit) {
  const std::int16_t h = openMap();
  const std::int16_t w = plainWindow(h);
  std::vector<CachedUnit*> units;
  for (int k = 0; k < 3; ++k) units.push_back(&fetch(h, w, sheet, 0, k));
  // The sizes are copied because some of these units are freed further down.
  const std::uint32_t b0 = units[0]->byteCount, b1 = units[1]->byteCount, b2 = units[2]->byteCount;
  terrava::detail::releaseWindowUnitLists(w);  // front: unit 0, back: unit 2
  // High below the bytes in use, low leaves room for units 0 and 1 only.
  terrava_setCacheState(h, b0 + b1 + b2 - 1, b0 + b1, 0);
  // The load finds the bytes in use one above what the high limit allows and trims down to the low
  // one. Dropping unit 2 from the back gives exactly b0 + b1, so units 0 and 1 stay.
  const CachedUnit& fourth = fetch(h, w, sheet, 0, 3);
  EXPECT_EQ(indexEntry(h, 2).unit, nullptr);
  EXPECT_EQ(indexEntry(h, 1).unit, units[1]);
  // The new unit comes on top of the low limit: the total is above b0 + b1 after the load.
  EXPECT_EQ(inUse(h), b0 + b1 + fourth.byteCount);
  // The new unit is pinned and stays even when the low limit is below it.
  terrava_setCacheState(h, 1, 1, 0);
  // With both limits at 1 the released units 0 and 1 have to go, but the fourth is still pinned by
  // this window.
  fetch(h, w, sheet, 0, 2);
  EXPECT_EQ(indexEntry(h, 3).unit, &fourth);
  EXPECT_EQ(indexEntry(h, 0).unit, nullptr);
  EXPECT_EQ(indexEntry(h, 1).unit, nullptr);
}

TEST_F(UnitCache, AFailedFirstReadLeavesNoUnitAndAFailedReloadKeepsItsPin) {
  const std::int16_t h = openMap();
  const std::int16_t w = plainWindow(h);
  Entry& e = entryOf(h);
  {
    std::lock_guard lock(e.streamLock);
    // The index is loaded beforehand, under the stream's lock, so that the failure set below hits
    // the unit's read.
    terrava::detail::unitIndexOf(h, e, sheet);  // the block read does not fail
  }
  // failAt is compared with the running read count, so setting it to the current count makes the
  // next read fail.
  stream->failAt = stream->reads;
  EXPECT_EQ(codeOf([&] { fetch(h, w, sheet, 0, 0); }), 1040u);
  EXPECT_EQ(indexEntry(h, 0).unit, nullptr);
  EXPECT_EQ(inUse(h), 0ul);
  EXPECT_TRUE(e.lru.empty());
  // No pin was left behind either: a node for a unit that does not exist would break the later
  // release.
  EXPECT_TRUE(terrava::detail::windowUnitList(w, e, 0).empty());

  // A count this high is out of reach, so reads succeed again.
  stream->failAt = 1 << 30;
  CachedUnit& u = fetch(h, w, sheet, 0, 0);
  fetch(h, w, sheet, 1, 0);
  terrava::detail::releaseWindowUnitLists(w);
  const unsigned long used = inUse(h);
  // A window that asks for an option layer makes the unit read again; that read fails.
  std::vector<std::uint8_t> selection(kSampleLayerCount, 0);
  // The cached unit was loaded for a window without option layers, so this request cannot be met
  // from the cache.
  selection[kSampleServices] = 1;
  const std::int16_t w2 = window(h, 10, &selection);
  terrava_setDCForCLUTImage(w2, &paletteDc, 0);
  stream->failAt = stream->reads;
  EXPECT_EQ(codeOf([&] { fetch(h, w2, sheet, 0, 0); }), 1040u);
  // Unlike a failed first read, a failed reload keeps the unit, its bytes and the pin just taken.
  // The node in w2's list accounts for that pin, and the release below brings it back to zero.
  EXPECT_EQ(u.pinCount, 1);
  EXPECT_EQ(terrava::detail::windowUnitList(w2, e, 0).head->unit, &u);
  EXPECT_EQ(inUse(h), used);
  terrava::detail::releaseWindowUnitLists(w2);
  EXPECT_EQ(lruOrder(e).front(), &u);
}

TEST_F(UnitCache, ClosingAfterAFailedUnitReadFreesTheSheetsAndUnits) {
  const std::int16_t h = openMap();
  const std::int16_t w = plainWindow(h);
  Entry& e = entryOf(h);
  fetch(h, w, sheet, 0, 0);
  fetch(h, w, sheet, 0, 1);
  terrava::detail::releaseWindowUnitLists(w);
  // At the close two units are released and this one is still pinned, so both states have to be
  // freed.
  fetch(h, w, sheet, 0, 2);
  stream->failAt = stream->reads;
  char level;
  std::uint8_t buffer[64];
  EXPECT_EQ(codeOf([&] {
              terrava_readSingleObject(w, sheet, 10, UnitCode(0x4000), 0, 0, 0, level, sizeof buffer,
                                       reinterpret_cast<TerravaSingleObject*>(buffer));
            }),
            1040u);
  EXPECT_EQ(e.unitReadFailed, 1);
  terrava_close(h);
  // The entry itself is still readable through e after the close; what must be gone is its
  // content.
  EXPECT_TRUE(e.unitIndexes.empty());
  EXPECT_TRUE(e.lru.empty());
  EXPECT_TRUE(e.sheets.empty());
}

TEST_F(UnitCache, ReadsAndTrimsOnSeveralThreadsKeepTheCountExact) {
  const std::int16_t h = open(map);
  // One window wants every layer and the other none of the optional ones, so the two threads ask
  // for the same units with different contents.
  std::vector<std::uint8_t> selection(kSampleLayerCount, 1);
  const std::int16_t w1 = window(h, 10, &selection);
  const std::int16_t w2 = window(h, 10, nullptr);
  for (auto w : {w1, w2}) terrava_setDCForCLUTImage(w, &paletteDc, 0);
  std::atomic<int> failures{0};
  std::atomic<bool> done{false};
  auto reader = [&](std::int16_t w) {
    std::uint8_t buffer[512];
    char level;
    for (int round = 0; round < 40; ++round) {
      for (std::uint16_t code : {0x1000, 0x2000, 0x3000, 0x4000}) {
        try {
          terrava_readSingleObject(w, sheet, 10, UnitCode(code), 0, 0, 0, level, sizeof buffer,
                                   reinterpret_cast<TerravaSingleObject*>(buffer));
        } catch (const TerravaException&) {
          ++failures;
        }
      }
    }
  };
  std::thread trimmer([&] {
    while (!done) terrava_setCacheState(h, 0, 0, 1);
  });
  std::thread r1(reader, w1), r2(reader, w2);
  r1.join();
  r2.join();
  // The trimmer loops until this is set, so it has to come before its join; setting it after the
  // readers are done keeps the trims going throughout their work.
  done = true;
  trimmer.join();
  EXPECT_EQ(failures, 0);

  unsigned long cached = 0;
  // Adds up the sizes of the units really present, to compare with the running total that the
  // threads changed together.
  for (const auto& group : entryOf(h).unitIndexes[sheet]->groups) {
    for (const auto& e : group.entries) cached += e->unit ? e->unit->byteCount : 0;
  }
  EXPECT_EQ(inUse(h), cached);
  terrava_setCacheState(h, 0, 0, 1);
  // Reaching zero also shows that no read left a pin, since a pinned unit would survive the trim.
  EXPECT_EQ(inUse(h), 0ul);
}

TEST_F(UnitCache, HandedOutStreamsReadOnTheirOwnBesideTheHandlesStream) {
  const std::int16_t h = open(map);
  TerravaStreamLock* lock = nullptr;
  TerravaObjectByteStream* own = terrava_getBOBS(h, lock);
  ASSERT_TRUE(own && lock);
  EXPECT_EQ(lock, &entryOf(h).streamLock);
  // The caller owns the new stream and deletes it, while own still belongs to the handle and comes
  // with the handle's lock.
  std::unique_ptr<TerravaObjectByteStream> clone(terrava_newBOBS(h));
  ASSERT_TRUE(clone);
  EXPECT_NE(clone.get(), own);

  const auto& layout = map.sheetBlocks.at(sheet);
  const SectionInfo g0 = layout.groups[0], g1 = layout.groups[1];
  // The expected bytes come straight from the disc image, without passing through either stream.
  const auto want0 = map.disc.imageBytes(g0.byteAddress(), g0.byteCount);
  const auto want1 = map.disc.imageBytes(g1.byteAddress(), g1.byteCount);
  auto readAll = [](TerravaObjectByteStream& s, const SectionInfo& section) {
    // Seeking and reading are two calls that share the stream's position, so another user of the
    // same stream in between would move it.
    s.seekg(SectorAddress(section.firstSector), section.byteCount);
    std::vector<std::uint8_t> out(section.byteCount);
    s.getBytes(section.byteCount, out.data());
    return out;
  };
  std::atomic<bool> cloneOk{true};
  std::thread other([&] {
    // This loop takes no lock, as no one else uses the clone. It reads a different section from
    // the other loop, so a shared position would give wrong bytes.
    for (int i = 0; i < 200; ++i) cloneOk = cloneOk && readAll(*clone, g0) == want0;
  });
  bool ownOk = true;
  for (int i = 0; i < 200; ++i) {
    // The handle's stream is shared, so the lock covers the seek and the read together and is let
    // go after each round.
    std::lock_guard guard(*lock);
    ownOk = ownOk && readAll(*own, g1) == want1;
  }
  other.join();
  EXPECT_TRUE(cloneOk);
  EXPECT_TRUE(ownOk);
}

}  // namespace
