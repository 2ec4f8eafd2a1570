// Service images on roads: the list read with a unit's road data, the images of a link decoded
// to their pixels and coloured with the display attribute table's colour sets, the following
// link's frames, and damaged or unmatched data.

#include "roads/service_images.h"

#include <algorithm>

#include "memory_stream.h"

#include "road_fixture.h"
#include "terrava/service_images.h"
#include "testing/discbuilder/map_disc.h"
#include "testing/discbuilder/service_image_writer.h"

using namespace discbuilder;
using namespace terrava::detail;

namespace {

TEST(ServiceImageRuns, RunBytesDecodeToTheirPixels) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> runs;
    std::uint16_t width, height;
    std::size_t colouredPixels;  // from the top-left pixel
    std::uint8_t colour;
  } cases[] = {
      {"long run of one", {0x38, 0x00}, 3, 1, 1, 3},
      {"long run of 2048", {0x3F, 0xFF}, 64, 32, 2048, 3},
      {"short run of 8", {0x27}, 8, 1, 8, 2},
      {"runs beyond the picture are cut", {0x27, 0x57}, 3, 3, 8, 2},
  };
  for (const Case& c : cases) {
    ServiceFramePlan plan;
    plan.width = c.width;
    plan.height = c.height;
    plan.runs = c.runs;
    const std::vector<std::uint8_t> set = encodeFrameSet({plan});
    const auto frame = readSingleFrame(set, 0);
    ASSERT_EQ(frame->width, c.width) << c.name;
    const std::size_t count = std::size_t{c.width} * c.height;
    EXPECT_EQ(frame->pixels.size(), (count + 1) / 2) << c.name;
    for (std::size_t k = 0; k < count; ++k) {
      const std::uint8_t want =
          k < c.colouredPixels ? c.colour : (c.runs.size() == 2 && c.runs[1] == 0x57 ? 5 : 0);
      ASSERT_EQ(frame->pixel(k % c.width, k / c.width), want) << c.name << " pixel " << k;
    }
    EXPECT_EQ(frame->bitmapInfo->height, -static_cast<std::int32_t>(c.height));
    EXPECT_EQ(frame->bitmapInfo->bitCount, 4);
    EXPECT_EQ(frame->bitmapInfo->sizeImage, frame->pixels.size());
  }
  // An odd pixel count leaves the last byte's low nibble free.
  ServiceFramePlan odd{3, 1, {1, 2, 3}, std::nullopt};
  const auto f = readSingleFrame(encodeFrameSet({odd}), 0);
  ASSERT_EQ(f->pixels.size(), 2u);
  EXPECT_EQ(f->pixels[0], 0x12);
  EXPECT_EQ(f->pixels[1], 0x30);
  // Frame set A or B must hold one frame.
  std::string detail;
  EXPECT_EQ(codeOf([&] { readSingleFrame(encodeFrameSet({odd, odd}), 0); }, &detail), 1094u);
  EXPECT_EQ(detail, "readObjectServiceImage");
  EXPECT_EQ(readFrames(encodeFrameSet({odd, odd}), 0).size(), 2u);
  // Pixel data beyond the image data is damaged data.
  std::vector<std::uint8_t> cut = encodeFrameSet({odd});
  cut.resize(cut.size() - 1);
  EXPECT_EQ(codeOf([&] { readSingleFrame(cut, 0); }), 1049u);
}

TEST(ServiceImageRuns, AFrameReadFromTheStreamCountsItsPixelsFromItsFrameSet) {
  // A frame set 100 bytes into the loaded sector, behind bytes of another colour; the stream's
  // record base names where the set begins, the cursor stands on the frame's header.
  ServiceFramePlan plan{4, 2, std::vector<std::uint8_t>(8, 6), std::nullopt};
  const std::vector<std::uint8_t> set = encodeFrameSet({plan});
  std::vector<std::uint8_t> image(2048, 0x97);  // runs of colour 9 wherever the offsets go wrong
  std::copy(set.begin(), set.end(), image.begin() + 100);
  MemoryStream stream(image);
  stream.seekg(SectorAddress(0), 0, 2048);
  stream.recordBase = 100;
  stream.cursor = stream.buffer + 100 + 4;
  TerravaServiceCLUTImageFrame frame;
  frame.streamInFrom(stream);
  ASSERT_EQ(frame.width, 4);
  for (std::size_t k = 0; k < 8; ++k) EXPECT_EQ(frame.pixel(k % 4, k / 4), 6) << k;
  EXPECT_EQ(stream.cursor, stream.buffer + 100 + set.size());
  // A record base outside the loaded bytes is damaged data.
  stream.recordBase = 4000;
  stream.cursor = stream.buffer + 104;
  EXPECT_EQ(codeOf([&] { frame.streamInFrom(stream); }), 1049u);
}

TEST(ServiceImageRuns, APictureLargerThanItsDataCanFillIsRefused) {
  // 0xFFFF x 0xFFFF pixels from two bytes of runs: no data could fill that picture.
  for (const std::uint16_t side : {std::uint16_t{0xFFFF}, std::uint16_t{2048}}) {
    ServiceFramePlan huge{side, side, {}, std::vector<std::uint8_t>{0x3F, 0xFF}};
    std::string detail;
    try {
      EXPECT_EQ(codeOf([&] { readSingleFrame(encodeFrameSet({huge}), 0); }, &detail), 1049u) << side;
      EXPECT_EQ(detail, "service image frames");
    } catch (const std::exception& e) {
      ADD_FAILURE() << side << ": " << e.what();
    }
  }
  // The most two bytes can fill: a picture of 2048 pixels, all of them coloured.
  ServiceFramePlan full{64, 32, {}, std::vector<std::uint8_t>{0x3F, 0xFF}};
  EXPECT_EQ(readSingleFrame(encodeFrameSet({full}), 0)->pixel(63, 31), 3);
}

// A header that claims 65535 bytes of runs for a picture they could fill, over a few bytes of
// data: refused before a pixel buffer of some 32 MB is made for it.
TEST(ServiceImageRuns, PixelDataTheImageLacksIsRefusedBeforeItsBufferIsMade) {
  ServiceFramePlan claimed{1000, 0xFFFF, {}, std::vector<std::uint8_t>{0x3F, 0xFF}};
  std::vector<std::uint8_t> set = encodeFrameSet({claimed});
  set[6] = set[7] = 0xFF;  // the header's size of the pixel data
  EXPECT_EQ(codeOf([&] { readSingleFrame(set, 0); }), 1049u);
  set.resize(2048);  // the rest of the loaded sector: still short of the claimed data
  MemoryStream stream(set);
  stream.seekg(SectorAddress(0), 0, 2048);
  stream.recordBase = 0;
  stream.cursor = stream.buffer + 4;
  TerravaServiceCLUTImageFrame frame;
  EXPECT_EQ(codeOf([&] { frame.streamInFrom(stream); }), 1049u);
  EXPECT_EQ(frame.pixels.capacity(), 0u);
  EXPECT_EQ(frame.bitmapInfo, nullptr);
}

// The grid's row 0 (links 0x10 and 0x30) with images for its first link, and a following link
// 0x700 (row 1) with two frames of its own.
class ServiceImages : public RoadFixture {
 protected:
  static constexpr std::uint32_t kImageSector = 3000;

  static std::vector<ServiceFramePlan> oneFrame(std::uint8_t colour, std::uint16_t w = 4,
                                                std::uint16_t h = 2) {
    return {{w, h, std::vector<std::uint8_t>(std::size_t{w} * h, colour), std::nullopt}};
  }

  void build(std::uint8_t paletteSet0 = 1, std::uint8_t paletteSet1 = 2, bool twoFramesInA = false) {
    std::vector<ServiceFramePlan> a = oneFrame(3);
    a[0].pixels[1] = 7;
    if (twoFramesInA) a.push_back(a[0]);
    const std::vector<ServiceFramePlan> link = {oneFrame(9, 2, 2)[0], oneFrame(10, 3, 1)[0]};
    image = layImageData({a, oneFrame(4), link});
    ServiceImageEntryPlan byLink;
    byLink.linkID = 0x15;
    byLink.imageSector = kImageSector;
    byLink.imageSize = static_cast<std::uint16_t>(image.bytes.size());
    byLink.offsetA = image.offsets[0];
    byLink.offsetB = image.offsets[1];
    byLink.links = {{0x999, 0, 0}, {0x700, image.offsets[2], 1}};
    ServiceImageEntryPlan byPosition = byLink;
    byPosition.kind = 1;
    byPosition.x = 100;
    byPosition.y = 200;
    byPosition.links.clear();
    ServiceImageEntryPlan otherCode = byLink;
    otherCode.code = 1;
    otherCode.linkID = 0x30;
    MapDiscSpec s = recipe(2);
    s.dpat2 = sampleDpat2(2);
    s.dpat2->colourSets.resize(4);
    for (std::size_t k = 0; k < 16; ++k) {
      s.dpat2->colourSets[1][k] = {static_cast<std::uint8_t>(k), 10, 20};
      s.dpat2->colourSets[2][k] = {30, static_cast<std::uint8_t>(k), 40};
    }
    Dpat2Style set0;
    set0.mode = 5;
    set0.colourSets = {paletteSet0, 0, 0, 0};
    Dpat2Style set1;
    set1.mode = 4;
    set1.colourSets = {0, 0, paletteSet1, 0};
    // Ahead of the sample styles, some of which have these modes too.
    s.dpat2->styles.insert(s.dpat2->styles.begin(), {set0, set1});
    s.checkDpat2 = false;
    const auto grid = makeSheetGrid(s.grid);
    const std::uint16_t cell = gridSheetIndex(grid, s.grid, 0, 0);
    const auto list = encodeServiceImageList({byPosition, otherCode, byLink}, AddressForm::Bcd);
    s.sheetBlocks[cell] = roadSheetBlock({roadUnitEntry(0, gridNetwork(), list)});
    map = buildMapDisc(std::move(s));
    const SectionInfo images =
        map.disc.placeSection("service images", kImageSector, static_cast<std::uint32_t>(image.bytes.size()));
    map.disc.fillSection(images, image.bytes);
    h = open(map);
    r = terrava_newRoadHandle(h);
    u = &unitAt(h, at(h, sheetAt(map, 0, 0), 16384, 16384));
    row0 = u->nodes[0].nodeInfo(h)->roads[0].road;
    row1 = u->nodes[3].nodeInfo(h)->roads[0].road;
  }

  MapDisc map;
  ServiceImageData image;
  std::int16_t h = -1, r = -1;
  RoadUnitRec* u = nullptr;
  RoadRec *row0 = nullptr, *row1 = nullptr;
};

TEST_F(ServiceImages, TheListComesWithTheUnit) {
  build();
  ASSERT_NE(u->serviceImages, nullptr);
  const ServiceImageList& l = *u->serviceImages;
  ASSERT_EQ(l.count, 3);
  EXPECT_EQ(l.entries[0].kind, 1u);
  EXPECT_EQ(static_cast<std::int32_t>(l.entries[0].value), at(h, sheetAt(map, 0, 0), 100, 200).x);
  EXPECT_EQ(l.entries[2].linkID, 0x15u);
  EXPECT_EQ(l.entries[2].imageSector.sectorNumber(), kImageSector);
  ASSERT_EQ(l.entries[2].links.size(), 2u);
  EXPECT_EQ(l.entries[2].links[1].linkID, 0x700u);
  EXPECT_EQ(l.size, 20u + 52 + (52 + 24) + (52 + 24));
}

TEST_F(ServiceImages, ImagesOfALinkAndItsFollowingLink) {
  build();
  TerravaServiceCLUT out;
  ASSERT_EQ(terrava_readServiceCLUTImage(r, row0, 0x10, row1, 0x700, 0, out), 1);
  EXPECT_EQ(out.paletteIndex0, 1);
  EXPECT_EQ(out.paletteIndex1, 0);  // palette type 0 takes the style's first colour set
  ASSERT_NE(out.frameA, nullptr);
  EXPECT_EQ(out.frameA->width, 4);
  EXPECT_EQ(out.frameA->pixel(0, 0), 3);
  EXPECT_EQ(out.frameA->pixel(1, 0), 7);
  EXPECT_EQ(out.frameB->pixel(3, 1), 4);
  // Colour i of set 1 is (red i, green 10, blue 20).
  EXPECT_EQ(out.frameA->bitmapInfo->colours[7].red, 7);
  EXPECT_EQ(out.frameA->bitmapInfo->colours[7].green, 10);
  EXPECT_EQ(out.frameA->bitmapInfo->colours[7].blue, 20);
  ASSERT_EQ(out.frameCount, 2);
  EXPECT_EQ(out.frames[1].width, 3);
  EXPECT_EQ(out.frames[1].pixel(2, 0), 10);
  // Palette type 2 takes the third colour set of the styles.
  TerravaServiceCLUT typed;
  ASSERT_EQ(terrava_readServiceCLUTImage(r, row0, 0x10, row1, 0x700, 2, typed), 1);
  EXPECT_EQ(typed.paletteIndex1, 2);
  EXPECT_EQ(typed.frames[0].bitmapInfo->colours[5].green, 5);
  // Without a next road there are no link frames, even though the entry has links.
  TerravaServiceCLUT alone;
  ASSERT_EQ(terrava_readServiceCLUTImage(r, row0, 0x10, nullptr, 0x700, 0, alone), 1);
  EXPECT_EQ(alone.frameCount, 0);
  EXPECT_TRUE(alone.frames.empty());
  // A link without images, and one whose entry has another code.
  EXPECT_EQ(terrava_readServiceCLUTImage(r, row0, 0x20, nullptr, 0, 0, alone), 0);
  EXPECT_EQ(terrava_readServiceCLUTImage(r, row0, 0x30, nullptr, 0, 0, alone), 0);
  EXPECT_EQ(terrava_readServiceCLUTImage(r, nullptr, 0x10, nullptr, 0, 0, alone), 0);
  std::string detail;
  EXPECT_EQ(codeOf([&] { terrava_readServiceCLUTImage(7, row0, 0x10, nullptr, 0, 0, alone); }, &detail),
            1062u);
  EXPECT_EQ(detail, "terrava_readServiceCLUTImage");
}

TEST_F(ServiceImages, ALinkIdWithZeroDigitsMatchesItsSubLinks) {
  build();
  // The entry is for link 0x15. Asked for 0x10 (rank 0, digit 0) every sub-link of link number 1
  // matches; 0x15 matches itself, 0x11 does not.
  TerravaServiceCLUT out;
  EXPECT_EQ(terrava_readServiceCLUTImage(r, row0, 0x10, nullptr, 0, 0, out), 1);
  EXPECT_EQ(terrava_readServiceCLUTImage(r, row0, 0x15, nullptr, 0, 0, out), 1);
  EXPECT_EQ(terrava_readServiceCLUTImage(r, row0, 0x11, nullptr, 0, 0, out), 0);
}

TEST_F(ServiceImages, APaletteIndexBeyondTheColourSetsIsRefused) {
  build(9);
  TerravaServiceCLUT out;
  std::string detail;
  EXPECT_EQ(codeOf([&] { terrava_readServiceCLUTImage(r, row0, 0x10, row1, 0x700, 0, out); }, &detail),
            1049u);
  EXPECT_EQ(detail, "terrava_readServiceCLUTImage");
  EXPECT_EQ(out.frameA, nullptr);
}

TEST_F(ServiceImages, AnotherMapsCurrentUnitLendsNoImages) {
  build();
  // A second map of the same layout and a road network in the same place, without images.
  MapDisc plain = roadMap({{{0, 0}, gridNetwork()}});
  const std::int16_t h2 = open(plain);
  const std::int16_t r2 = terrava_newRoadHandle(h2);
  RoadRec* plainRow0 = unitAt(h2, at(h2, sheetAt(plain, 0, 0), 16384, 16384)).nodes[0].nodeInfo(h2)->roads[0].road;
  // The first map's unit is current and holds the same position.
  TerravaServiceCLUT out;
  ASSERT_EQ(terrava_readServiceCLUTImage(r, row0, 0x10, nullptr, 0, 0, out), 1);
  TerravaServiceCLUT other;
  EXPECT_EQ(terrava_readServiceCLUTImage(r2, plainRow0, 0x10, nullptr, 0, 0, other), 0);
  EXPECT_EQ(other.frameA, nullptr);
  // And the other way round: the plain map's unit current, the first map finds its own images.
  unitAt(h2, plainRow0->nodes[0].node->position);
  TerravaServiceCLUT own;
  EXPECT_EQ(terrava_readServiceCLUTImage(r, row0, 0x10, nullptr, 0, 0, own), 1);
}

TEST_F(ServiceImages, TwoFramesInSetAAreTooMany) {
  build(1, 2, true);
  TerravaServiceCLUT out;
  std::string detail;
  EXPECT_EQ(codeOf([&] { terrava_readServiceCLUTImage(r, row0, 0x10, nullptr, 0, 0, out); }, &detail), 1094u);
  EXPECT_EQ(detail, "readObjectServiceImage");
  EXPECT_EQ(out.frameA, nullptr);
}

}  // namespace
