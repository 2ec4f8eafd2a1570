/*
 * Checks the Dibits pixel buffer by painting known bytes straight into its storage, running an
 * operation and reading the bytes back. The helpers at and put do the addressing themselves, so
 * the expectations do not lean on the drawing calls under test. Colours go into those calls as
 * red, green, blue but lie in memory as blue, green, red and a fourth byte. A marker in that
 * fourth byte separates plain fills, which clear it, from tints and channel formulas, which keep
 * it. Neither helper checks bits or coordinates, so Create must succeed first.
 */
#include "basalis/dibits.h"

#include <gtest/gtest.h>

#include <QImage>
#include <array>
#include <cstring>
#include <tuple>
#include <vector>

namespace {

using Pixel = std::array<int, 4>;  // blue, green, red, fourth byte as stored

Pixel at(const Dibits& d, int x, int y) {
  // Rows follow each other without padding, because four-byte pixels already end on a four-byte
  // boundary. In a buffer 4 wide, pixel (1, 2) starts at byte (2 * 4 + 1) * 4 = 36.
  const std::uint8_t* p = d.bits + (static_cast<std::size_t>(y) * d.width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

void put(Dibits& d, int x, int y, Pixel v) {
  std::uint8_t* p = d.bits + (static_cast<std::size_t>(y) * d.width + x) * 4;
  // The cast keeps only the low byte, so a test value must lie in 0 to 255 to compare equal when
  // read back.
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v[i]);
}

// A buffer whose every pixel is `v`.
void paintAll(Dibits& d, Pixel v) {
  for (int y = 0; y < d.height; ++y)
    for (int x = 0; x < d.width; ++x) put(d, x, y, v);
}

// Every pixel as a list, row by row from buffer row 0.
std::vector<Pixel> pixels(const Dibits& d) {
  std::vector<Pixel> out;
  for (int y = 0; y < d.height; ++y)
    for (int x = 0; x < d.width; ++x) out.push_back(at(d, x, y));
  return out;
}

// Columns of buffer row y that hold `v`.
std::vector<int> columnsWith(const Dibits& d, int y, Pixel v) {
  // The match covers the fourth byte too, so a pixel with the right colour but the wrong marker is
  // left out. Columns come out ascending, ready to compare with a literal list.
  std::vector<int> out;
  for (int x = 0; x < d.width; ++x)
    if (at(d, x, y) == v) out.push_back(x);
  return out;
}

constexpr Pixel kGrey{0x40, 0x40, 0x40, 0x77};  // fourth byte set, to see who clears it

TEST(DibitsTest, CreateMakesABlackBottomUp32BitBufferAndRefusesEmptyOrHugeSizes) {
  Dibits d;
  EXPECT_EQ(d.bits, nullptr);
  ASSERT_EQ(d.Create(3, 2), 1);
  EXPECT_EQ(d.width, 3);
  EXPECT_EQ(d.height, 2);
  // 40 bytes is the size of the Windows BITMAPINFOHEADER structure.
  EXPECT_EQ(d.info.header.size, 40u);
  EXPECT_EQ(d.info.header.width, 3);
  EXPECT_EQ(d.info.header.height, 2);  // positive: bottom-up
  EXPECT_EQ(d.info.header.planes, 1);
  EXPECT_EQ(d.info.header.bitCount, 32);
  EXPECT_EQ(d.info.header.compression, platform::ui::BI_RGB);
  // 3 * 2 pixels of 4 bytes.
  EXPECT_EQ(d.info.header.sizeImage, 24u);
  EXPECT_EQ(pixels(d), std::vector<Pixel>(6, Pixel{0, 0, 0, 0}));

  // The same object is used again, so the first refused size must also drop the 3 x 2 buffer made
  // above. 65536 * 65536 is 2^32, which a 32-bit product would wrap to 0, so the size check cannot
  // rely on one.
  for (auto [w, h] : {std::pair{0, 5}, {5, 0}, {-1, 4}, {65536, 65536}}) {
    SCOPED_TRACE(testing::Message() << w << " x " << h);
    EXPECT_EQ(d.Create(w, h), 0);
    EXPECT_EQ(d.bits, nullptr);
    EXPECT_EQ(d.width, 0);
    EXPECT_EQ(d.height, 0);
  }
  d.Fill(1, 2, 3);  // an empty buffer takes every operation without effect
  d.FillRect(0, 0, 5, 5, 1, 2, 3);
  d.Line(0, 0, 5, 5, 1, 2, 3);
  // Destroying a buffer that holds nothing still reports success.
  EXPECT_EQ(d.Destroy(), 1);
}

TEST(DibitsTest, FillWritesBlueGreenRedAndZeroAndTakesEachValueModulo256) {
  Dibits d;
  ASSERT_EQ(d.Create(2, 2), 1);
  paintAll(d, kGrey);
  // Red 266 is stored as 10, green -1 as 255 and blue 300 as 44. The marker from kGrey becomes 0.
  d.Fill(256 + 10, -1, 300);
  EXPECT_EQ(pixels(d), std::vector<Pixel>(4, Pixel{300 - 256, 255, 10, 0}));
}

TEST(DibitsTest, FillGlassMovesEachChannelTowardsItsTargetAndKeepsTheFourthByte) {
  struct Case {
    int channel, target, alpha, expected;
  };
  // The result is channel + ((alpha * (target - channel)) >> 8), with 256 as full strength. 154 *
  // 255 / 256 is 153.4, so rising from 0 gives 153 while falling from 255 gives 101. Rounding down
  // also makes small steps lopsided: 10 towards 11 at alpha 255 stays at 10, but 11 towards 10 at
  // alpha 1 already arrives.
  for (const Case& c : {Case{0, 255, 154, 153}, Case{0, 255, 0, 0}, Case{17, 200, 256, 200},
                        Case{255, 0, 154, 101},  // -153.4 rounds down to -154
                        Case{100, 100, 200, 100}, Case{10, 11, 255, 10}, Case{11, 10, 1, 10}}) {
    SCOPED_TRACE(testing::Message() << c.channel << " -> " << c.target << " alpha " << c.alpha);
    Dibits d;
    ASSERT_EQ(d.Create(2, 1), 1);
    paintAll(d, Pixel{c.channel, c.channel, c.channel, 0x77});
    d.FillGlass(c.target, c.target, c.target, c.alpha);
    EXPECT_EQ(pixels(d), std::vector<Pixel>(2, Pixel{c.expected, c.expected, c.expected, 0x77}));
  }
  // Each channel has its own target: blue from b, red from r.
  Dibits d;
  ASSERT_EQ(d.Create(1, 1), 1);
  d.FillGlass(255, 0, 128, 256);
  EXPECT_EQ(at(d, 0, 0), (Pixel{128, 0, 255, 0}));
}

TEST(DibitsTest, StippleSetsEvenColumnPlusRowPixelsAndLeavesTheOthers) {
  Dibits d;
  ASSERT_EQ(d.Create(4, 2), 1);
  paintAll(d, kGrey);
  d.FillStippledGlass(1, 2, 3);
  const Pixel set{3, 2, 1, 0};
  // Set pixels are those where x + y is even: columns 0 and 2 in row 0, 1 and 3 in row 1. Checking
  // the grey ones as well proves that the gaps keep even their marker byte.
  EXPECT_EQ(columnsWith(d, 0, set), (std::vector<int>{0, 2}));
  EXPECT_EQ(columnsWith(d, 1, set), (std::vector<int>{1, 3}));
  EXPECT_EQ(columnsWith(d, 0, kGrey), (std::vector<int>{1, 3}));
  EXPECT_EQ(columnsWith(d, 1, kGrey), (std::vector<int>{0, 2}));
}

TEST(DibitsTest, OperationsWithAnotherBufferApplyTheirFormulaToBlueGreenAndRedOnly) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*apply)(Dibits&, Dibits&);
    int c, o, expected;
  };
  // Blends round the result down in both directions: 1 towards 0 at alpha 1 is 0.996 and 0 towards
  // 1 is 0.004, and both store 0. Multiply is (c * o) >> 8, so 255 by 255 gives 65025 >> 8 = 254.
  // Screen is 255 - (((255 - c) * (255 - o)) >> 8), so 128 with 128 gives 255 - (16129 >> 8) =
  // 192.
  const Case cases[] = {
      {"blend 256", [](Dibits& a, Dibits& b) { a.Blend(&b, 256); }, 200, 30, 30},
      {"blend 0", [](Dibits& a, Dibits& b) { a.Blend(&b, 0); }, 200, 30, 200},
      {"blend half down", [](Dibits& a, Dibits& b) { a.Blend(&b, 128); }, 200, 100, 150},
      {"blend half up", [](Dibits& a, Dibits& b) { a.Blend(&b, 128); }, 100, 200, 150},
      {"blend rounds the step up", [](Dibits& a, Dibits& b) { a.Blend(&b, 1); }, 1, 0, 0},
      {"blend rounds a negative step up", [](Dibits& a, Dibits& b) { a.Blend(&b, 1); }, 0, 1, 0},
      {"darken", [](Dibits& a, Dibits& b) { a.Darken(&b); }, 90, 40, 40},
      {"lighten", [](Dibits& a, Dibits& b) { a.Lighten(&b); }, 90, 40, 90},
      {"difference", [](Dibits& a, Dibits& b) { a.Difference(&b); }, 10, 250, 240},
      {"multiply 255 by 255", [](Dibits& a, Dibits& b) { a.Multiply(&b); }, 255, 255, 254},
      {"multiply", [](Dibits& a, Dibits& b) { a.Multiply(&b); }, 128, 128, 64},
      // 255 - ((255 * 255) >> 8): the dual of multiplying 255 by 255, one short of black.
      {"screen 0 with 0", [](Dibits& a, Dibits& b) { a.Screen(&b); }, 0, 0, 1},
      {"screen 255", [](Dibits& a, Dibits& b) { a.Screen(&b); }, 255, 17, 255},
      {"screen", [](Dibits& a, Dibits& b) { a.Screen(&b); }, 128, 128, 192},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dibits a, b;
    ASSERT_EQ(a.Create(2, 2), 1);
    ASSERT_EQ(b.Create(2, 2), 1);
    paintAll(a, Pixel{c.c, c.c, c.c, 0x77});
    // The other buffer carries a different marker, so a formula that also ran over the fourth byte
    // would show in the result.
    paintAll(b, Pixel{c.o, c.o, c.o, 0x11});
    c.apply(a, b);
    EXPECT_EQ(pixels(a), std::vector<Pixel>(4, Pixel{c.expected, c.expected, c.expected, 0x77}));

    // Buffers of different sizes are left alone.
    Dibits small;
    // Only the width differs here, so comparing heights alone would not be enough to refuse it.
    ASSERT_EQ(small.Create(1, 2), 1);
    paintAll(small, Pixel{c.o, c.o, c.o, 0});
    // The first call has already changed this buffer, so it is painted again before the refused
    // one.
    paintAll(a, Pixel{c.c, c.c, c.c, 0x77});
    c.apply(a, small);
    EXPECT_EQ(pixels(a), std::vector<Pixel>(4, Pixel{c.c, c.c, c.c, 0x77}));
  }
}

TEST(DibitsTest, RectangleFillsClipAtTheBufferEdges) {
  struct Case {
    int x, y, w, h;
    std::vector<int> row0, row1, row2;  // filled columns per buffer row
  };
  const std::vector<int> none;
  const std::vector<int> all{0, 1, 2, 3, 4, 5, 6, 7};
  const Case cases[] = {
      {-5, 0, 10, 1, {0, 1, 2, 3, 4}, none, none},  // x = -5, width 10: columns 0 to 4
      {5, 1, 10, 1, none, {5, 6, 7}, none},         // past the right edge: stops at the last column
      {6, -2, 1, 3, {6}, none, none},               // below row 0
      {2, 2, 2, 9, none, none, {2, 3}},             // past the top
      {-3, -3, 20, 20, all, all, all},              // covers everything
      {8, 0, 4, 3, none, none, none},               // starts beyond the right edge
      {-4, 0, 4, 3, none, none, none},              // ends at column 0
      {0, 0, 0, 3, none, none, none},               // empty
      {0, 0, 3, -1, none, none, none},              // negative height
  };
  // FillRect is given red 10, green 20, blue 30, which is stored in reverse with the fourth byte
  // cleared.
  const Pixel fill{30, 20, 10, 0};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h);
    Dibits d;
    ASSERT_EQ(d.Create(8, 3), 1);
    paintAll(d, kGrey);
    d.FillRect(c.x, c.y, c.w, c.h, 10, 20, 30);
    EXPECT_EQ(columnsWith(d, 0, fill), c.row0);
    EXPECT_EQ(columnsWith(d, 1, fill), c.row1);
    EXPECT_EQ(columnsWith(d, 2, fill), c.row2);
    // Only the pixels filled changed.
    const auto filled = c.row0.size() + c.row1.size() + c.row2.size();
    // The buffer has 8 * 3 = 24 pixels. If the filled and the grey ones add up to that, no pixel
    // was missed or given some third value.
    EXPECT_EQ(
        columnsWith(d, 0, kGrey).size() + columnsWith(d, 1, kGrey).size() + columnsWith(d, 2, kGrey).size(),
        24 - filled);
  }
}

TEST(DibitsTest, GlassAndStippleRectanglesClipAndCountTheStippleFromTheClippedCorner) {
  Dibits d;
  ASSERT_EQ(d.Create(4, 3), 1);
  paintAll(d, Pixel{0, 0, 0, 0x77});
  // The rectangle spans columns 2 to 6 and rows -1 and 0, which leaves columns 2 and 3 of row 0.
  d.FillGlassRect(2, -1, 5, 2, 255, 255, 255, 154);
  const Pixel tinted{153, 153, 153, 0x77};
  EXPECT_EQ(columnsWith(d, 0, tinted), (std::vector<int>{2, 3}));
  EXPECT_EQ(columnsWith(d, 1, tinted), std::vector<int>{});

  // Clipped to start at (0, 1), which counts as even: neither the buffer's parity (0 + 1) nor the
  // unclipped rectangle's (it starts at x = -1) would set it.
  paintAll(d, kGrey);
  d.FillStippledGlassRect(-1, 1, 3, 2, 9, 9, 9);
  const Pixel set{9, 9, 9, 0};
  EXPECT_EQ(columnsWith(d, 0, set), std::vector<int>{});
  // What remains is columns 0 and 1 of rows 1 and 2. Counted from (0, 1), the even offsets are (0,
  // 0) and (1, 1), which are the buffer pixels (0, 1) and (1, 2).
  EXPECT_EQ(columnsWith(d, 1, set), (std::vector<int>{0}));
  EXPECT_EQ(columnsWith(d, 2, set), (std::vector<int>{1}));
  EXPECT_EQ(columnsWith(d, 2, kGrey), (std::vector<int>{0, 2, 3}));
}

// A buffer whose pixel (x, y) is {x, y, tag, 0x55}.
void numbered(Dibits& d, int w, int h, int tag) {
  // A failed ASSERT here leaves only this helper, not the test that called it. The coordinates
  // stored in each pixel later tell where a copied pixel came from.
  ASSERT_EQ(d.Create(w, h), 1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) put(d, x, y, Pixel{x, y, tag, 0x55});
}

TEST(DibitsTest, CopyAndPasteReCreateTheOtherBufferAtTheRightSize) {
  Dibits source;
  numbered(source, 10, 5, 1);
  Dibits empty;
  // Paste fills the buffer it is called on, while Copy fills its argument. In both directions the
  // receiver takes the size of the source.
  empty.Paste(&source);
  EXPECT_EQ(empty.width, 10);
  EXPECT_EQ(empty.height, 5);
  EXPECT_EQ(pixels(empty), pixels(source));

  Dibits target;
  ASSERT_EQ(target.Create(2, 2), 1);
  source.Copy(&target);
  EXPECT_EQ(target.width, 10);
  EXPECT_EQ(pixels(target), pixels(source));

  source.Copy(nullptr);
  source.Paste(nullptr);
  source.Paste(&source);
  // Null and self arguments must change nothing. The target still holds the earlier copy and
  // serves as the reference.
  EXPECT_EQ(pixels(source), pixels(target));
}

TEST(DibitsTest, CopyRectTakesTheClippedAreaIntoTheTargetFromItsFirstPixel) {
  Dibits source;
  numbered(source, 4, 3, 1);
  Dibits target;
  ASSERT_EQ(target.Create(4, 4), 1);
  // The target's current size says how large an area to take, and the position is a place in the
  // source. The target is then re-created at the clipped size.
  source.CopyRect(&target, 2, 1);  // 4 x 4 at (2, 1) clips to 2 x 2
  ASSERT_EQ(target.width, 2);
  ASSERT_EQ(target.height, 2);
  EXPECT_EQ(pixels(target),
            (std::vector<Pixel>{{2, 1, 1, 0x55}, {3, 1, 1, 0x55}, {2, 2, 1, 0x55}, {3, 2, 1, 0x55}}));

  Dibits left;
  ASSERT_EQ(left.Create(3, 1), 1);
  // The column cut off on the left leaves no gap: source column 0 becomes target column 0.
  source.CopyRect(&left, -1, 0);  // starts before column 0: 2 x 1 from (0, 0)
  ASSERT_EQ(left.width, 2);
  EXPECT_EQ(pixels(left), (std::vector<Pixel>{{0, 0, 1, 0x55}, {1, 0, 1, 0x55}}));

  Dibits outside;
  ASSERT_EQ(outside.Create(3, 1), 1);
  source.CopyRect(&outside, 4, 0);
  EXPECT_EQ(outside.width, 3);  // nothing to copy, left as it was

  Dibits self;
  numbered(self, 4, 3, 2);
  // Source and target are the same object, so the area has to be taken out before the buffer is
  // replaced.
  self.CopyRect(&self, 1, 1);  // 4 x 3 at (1, 1) clips to 3 x 2 and becomes the buffer
  ASSERT_EQ(self.width, 3);
  ASSERT_EQ(self.height, 2);
  EXPECT_EQ(at(self, 0, 0), (Pixel{1, 1, 2, 0x55}));
  EXPECT_EQ(at(self, 2, 1), (Pixel{3, 2, 2, 0x55}));
}

TEST(DibitsTest, PasteRectAndRectangleBlendsPlaceTheOtherBufferClipped) {
  Dibits d;
  ASSERT_EQ(d.Create(4, 3), 1);
  paintAll(d, kGrey);
  Dibits source;
  numbered(source, 3, 2, 9);
  // Column 0 of the source would land at x = -1 and its row 1 at y = 3, both outside. A paste
  // copies the fourth byte as well, hence 0x55 in the result.
  d.PasteRect(&source, -1, 2);  // only source row 0, columns 1 and 2, land in row 2
  EXPECT_EQ(at(d, 0, 2), (Pixel{1, 0, 9, 0x55}));
  EXPECT_EQ(at(d, 1, 2), (Pixel{2, 0, 9, 0x55}));
  EXPECT_EQ(columnsWith(d, 2, kGrey), (std::vector<int>{2, 3}));
  EXPECT_EQ(columnsWith(d, 1, kGrey).size(), 4u);

  Dibits dark;
  ASSERT_EQ(dark.Create(2, 2), 1);
  paintAll(dark, Pixel{0, 0, 0, 0x11});
  paintAll(d, kGrey);
  d.DarkenRect(&dark, 3, -1);  // covers (3, 0) only
  EXPECT_EQ(columnsWith(d, 0, Pixel{0, 0, 0, 0x77}), (std::vector<int>{3}));
  EXPECT_EQ(columnsWith(d, 1, kGrey).size(), 4u);

  paintAll(d, kGrey);
  // At 256 the blend takes the other buffer's colour entirely, but the marker 0x77 stays.
  d.BlendRect(&dark, 1, 1, 256);
  EXPECT_EQ(columnsWith(d, 1, Pixel{0, 0, 0, 0x77}), (std::vector<int>{1, 2}));
  EXPECT_EQ(columnsWith(d, 2, Pixel{0, 0, 0, 0x77}), (std::vector<int>{1, 2}));

  // A buffer shifted onto itself reads the pixels as they were before.
  Dibits self;
  numbered(self, 3, 1, 0);
  self.LightenRect(&self, 1, 0);
  EXPECT_EQ(pixels(self), (std::vector<Pixel>{{0, 0, 0, 0x55}, {1, 0, 0, 0x55}, {2, 0, 0, 0x55}}));
  // Pixel 2 must receive the old value of pixel 1. Copying in place from left to right would
  // instead spread pixel 0 over the whole row.
  self.PasteRect(&self, 1, 0);
  EXPECT_EQ(pixels(self), (std::vector<Pixel>{{0, 0, 0, 0x55}, {0, 0, 0, 0x55}, {1, 0, 0, 0x55}}));
}

// The points a line sets, in buffer coordinates.
std::vector<std::pair<int, int>> plotted(int w, int h, int x0, int y0, int x1, int y1) {
  Dibits d;
  d.Create(w, h);
  paintAll(d, kGrey);
  d.Line(x0, y0, x1, y1, 1, 2, 3);
  std::vector<std::pair<int, int>> out;
  // The scan goes row by row, so the points come back sorted by y and then x, whichever way the
  // line was drawn.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (at(d, x, y) == Pixel{3, 2, 1, 0}) out.emplace_back(x, y);
  return out;
}

TEST(DibitsTest, LinesPlotBresenhamPointsWithoutTheEndPoint) {
  using Points = std::vector<std::pair<int, int>>;
  EXPECT_EQ(plotted(5, 5, 0, 0, 3, 0), (Points{{0, 0}, {1, 0}, {2, 0}}));
  EXPECT_EQ(plotted(5, 5, 3, 0, 0, 0), (Points{{1, 0}, {2, 0}, {3, 0}}));
  // At x = 1 the ideal y is 1/3, which stays in row 0; at x = 2 it is 2/3, which moves to row 1.
  EXPECT_EQ(plotted(5, 5, 0, 0, 3, 1), (Points{{0, 0}, {1, 0}, {2, 1}}));
  EXPECT_EQ(plotted(5, 5, 1, 0, 1, 3), (Points{{1, 0}, {1, 1}, {1, 2}}));
  EXPECT_EQ(plotted(5, 5, 0, 0, 3, 3), (Points{{0, 0}, {1, 1}, {2, 2}}));
  // A steep line advances by rows. Row 2 lies exactly halfway between the columns and already
  // counts as column 1; the end point (1, 0) is left out.
  EXPECT_EQ(plotted(5, 5, 0, 4, 1, 0), (Points{{1, 1}, {1, 2}, {0, 3}, {0, 4}}));
  // The only point is also the end point, so nothing is drawn.
  EXPECT_EQ(plotted(5, 5, 2, 2, 2, 2), Points{});
  // Points outside the buffer are skipped.
  EXPECT_EQ(plotted(3, 3, -2, -2, 5, 5), (Points{{0, 0}, {1, 1}, {2, 2}}));
  EXPECT_EQ(plotted(3, 3, -100, 7, 100, 7), Points{});
}

TEST(DibitsTest, LineGlassTintsThePointsAndKeepsTheFourthByte) {
  Dibits d;
  ASSERT_EQ(d.Create(3, 1), 1);
  paintAll(d, Pixel{0, 0, 0, 0x77});
  // The line stops before (2, 0), which therefore stays black. The other two rise from 0 to (154 *
  // 255) >> 8 = 153.
  d.LineGlass(0, 0, 2, 0, 255, 255, 255, 154);
  EXPECT_EQ(pixels(d), (std::vector<Pixel>{{153, 153, 153, 0x77}, {153, 153, 153, 0x77}, {0, 0, 0, 0x77}}));
}

}  // namespace
