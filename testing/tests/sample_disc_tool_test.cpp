// What make_sample_disc writes for a CD-ROM letter: the station map that comes with the program,
// as a root map file and as a raw image (the build's own copies, which the tests driving the
// program open).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/discbuilder/disc_builder.h"
#include "testing/discbuilder/label.h"
#include "testing/discbuilder/sample_station_maps.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// In one read: the files are tens of megabytes.
Bytes fileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  Bytes bytes(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// A blank-padded text field of the label sector.
std::string labelText(const Bytes& label, std::size_t offset, std::size_t size) {
  std::string text(label.begin() + offset, label.begin() + offset + size);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

TEST(SampleDiscTool, WritesTheStationMapAsARootMapFileAndAsARawImage) {
  namespace lo = discbuilder::labeloffset;
  constexpr std::size_t kSector = 2048;
  // A root map file starts at the label sector: the station map's label.
  const Bytes map = fileBytes(ORLIQUE_SAMPLE_STATION_MAP);
  ASSERT_GT(map.size(), 100 * kSector);
  const Bytes label(map.begin(), map.begin() + kSector);
  const discbuilder::LabelSpec station = discbuilder::sampleStationMapLabels().front();
  EXPECT_EQ(labelText(label, lo::kTitle, 32), station.title);
  EXPECT_EQ(labelText(label, lo::kText2, 128), station.text2);

  // The raw image is the same disc from sector 0, with nothing before the label sector.
  const Bytes raw = fileBytes(ORLIQUE_SAMPLE_STATION_IMAGE);
  const std::size_t labelAt = discbuilder::kLabelSector * kSector;
  ASSERT_EQ(raw.size(), labelAt + map.size());
  EXPECT_TRUE(std::all_of(raw.begin(), raw.begin() + labelAt, [](std::uint8_t b) { return b == 0; }));
  EXPECT_TRUE(std::equal(map.begin(), map.end(), raw.begin() + labelAt)) << "the image holds another disc";
}

}  // namespace
