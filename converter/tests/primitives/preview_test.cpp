/*
 * Checks drawPreview() by handing each primitive a canvas that turns drawing calls into text, then
 * comparing the text with what is expected. The preview() helper makes a new canvas for each call,
 * so nothing carries over between primitives. The log keeps the order of the calls, so drawing the
 * same shapes in another order also fails a test.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "primitive_fixture.h"
#include "primitives/point_primitives.h"
#include "primitives/primitive_pools.h"

namespace tilewright::testing {
namespace {

// Writes every drawing call as a line of text.
class RecordingCanvas : public PreviewCanvas {
 public:
  void polyline(PreviewPoint const* points, std::size_t count, std::uint32_t pen) override {
    log << "line " << std::hex << pen << std::dec << ':' << list(points, count) << '\n';
  }
  void polygon(PreviewPoint const* points, std::size_t count, std::uint32_t fill, bool outlined,
               std::uint32_t pen) override {
    log << "fill " << std::hex << fill;
    // The stream is still in hexadecimal here, so the pen prints like the fill.
    if (outlined) log << " pen " << pen;
    log << std::dec << ':' << list(points, count) << '\n';
  }
  void pixel(int x, int y, std::uint32_t colour) override {
    // The coordinates go straight into the stream, so std::dec must come first; otherwise 100
    // would be logged as 64.
    log << "pixel " << std::hex << colour << std::dec << ": " << x << ',' << y << '\n';
  }
  std::ostringstream log;

 private:
  static std::string list(PreviewPoint const* points, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
      text += ' ' + std::to_string(points[i].x) + ',' + std::to_string(points[i].y);
    return text;
  }
};

CellPoint const kSquare[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};

std::string preview(KDF2Primitive const& primitive) {
  RecordingCanvas canvas;
  // The origin 100,200 is added to the cell points, so 10,0 appears as 110,200. Three distinct
  // colours show which argument reached which call.
  primitive.drawPreview(canvas, 100, 200, 0xF11, 0xBE4, 0x41D);
  return canvas.log.str();
}

TEST(PrimitivePreview, EachOutlineKindDrawsItsEdgesWithTheirPens) {
  KDF2Polyline line(1, 1, kSquare, 2);
  EXPECT_EQ(preview(line),
            "line f11: 100,200 110,200\n"
            "pixel ff: 99,200\npixel ff: 101,200\npixel ff: 100,199\npixel ff: 100,201\n"
            "pixel ff: 109,200\npixel ff: 111,200\npixel ff: 110,199\npixel ff: 110,201\n");
  KDF2Polygon polygon(1, 1, kSquare, 4);
  EXPECT_EQ(preview(polygon), "fill f11 pen be4: 100,200 110,200 110,210 100,210\n");
  // The 3 ends the first run at the third point; the second run starts there again and closes the
  // ring.
  KDF2SplitPolygon split(1, 1, kSquare, 4, 3);
  EXPECT_EQ(preview(split),
            "fill f11: 100,200 110,200 110,210 100,210\n"
            "line be4: 100,200 110,200 110,210\n"
            "line 41d: 110,210 100,210 100,200\n");
  // Edges count from 1: edge 2 joins the second and third points, edge 4 closes the ring.
  std::uint8_t const hidden[] = {2, 4};
  KDF2EdgePolygon edges(1, 1, kSquare, 4, hidden, 2);
  EXPECT_EQ(preview(edges),
            "fill f11: 100,200 110,200 110,210 100,210\n"
            "line be4: 100,200 110,200\n"
            "line 41d: 110,200 110,210\n"
            "line be4: 110,210 100,210\n"
            "line 41d: 100,210 100,200\n");
}

TEST(PrimitivePreview, PointPrimitivesDrawNothing) {
  KDF2Symbol symbol(1, 1, 5, 5, 3);
  KDF2Text text(1, 1, 5, 5, "ab", 2, false);
  EXPECT_EQ(preview(symbol), "");
  EXPECT_EQ(preview(text), "");
}

}  // namespace
}  // namespace tilewright::testing
