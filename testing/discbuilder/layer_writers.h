#pragma once
// The layers of a unit on a synthetic disc, each kind written in the byte layout that the disc
// map reader and the converter read. Coordinates are normalised to the unit (0..32768); names
// and texts are raw code page 932 bytes.

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace discbuilder {

// Layer kinds of a unit's directory.
enum LayerKind : std::uint8_t {
  kSymbolLayer = 0,
  kBackgroundLayer = 1,
  kServiceLayer = 3,
  kExtInformationLayer = 5,
  kOptionSymbolLayer = 6,
  kOptionBackgroundLayer = 7,
  kDetailDirectory = 9,
  kRoadLinkLayer = 10,
  kFurtherRoadLinkLayer = 11,
  kInformationLayer = 13,
  kImageLayer = 14,
  kExtension = 254,
};

// sort 0: a plain symbol of three u16 and two u8 values; any other sort: a character symbol.
struct SymbolSpec {
  std::uint8_t sort = 0;
  std::array<std::uint16_t, 3> values{};
  std::array<std::uint8_t, 2> bytes{};
  std::uint16_t x = 0, y = 0;
  std::int16_t dx = 0, dy = 0;
  std::string text;
};

// The first point and n - 1 steps; each step is shifted left by `shift` (a point always exists).
struct BackgroundSpec {
  std::uint8_t a = 0, b = 0, c = 0;
  std::uint8_t shift = 0;
  std::uint16_t x0 = 0, y0 = 0;
  std::vector<std::pair<std::int8_t, std::int8_t>> steps;

  // The normalised points, each coordinate wrapping as an unsigned 16-bit value.
  std::vector<std::pair<std::uint16_t, std::uint16_t>> points() const;
};

// sort 0 has a name; any other sort two values p, q.
struct ServiceSpec {
  std::uint8_t sort = 0;
  std::uint16_t x = 0, y = 0;
  std::uint8_t a = 0, b = 0, c = 0;
  std::string name;
  std::uint16_t p = 0, q = 0;
};

// kind 0: a name; 1: the code pair (a, b); 2: nothing.
struct InformationSpec {
  std::uint8_t kind = 2;
  std::uint16_t a = 0, b = 0;
  std::string name;
};

struct InformationGroupSpec {
  std::uint8_t value = 0;
  std::vector<InformationSpec> records;
};

struct InformationTableSpec {
  std::vector<InformationGroupSpec> groups;
};

struct ExtInformationTableSpec {
  std::vector<InformationSpec> first;
  std::vector<InformationSpec> second;
};

// positionOnly: the detail is a position (x, y). Otherwise parts[0] must hold
// serial(last) - serial(first) bytes (linkSerial below) and parts 1..3 at most 255 each.
struct RoadLinkElementSpec {
  std::uint32_t firstLinkId = 0;
  std::uint32_t lastLinkId = 0;
  bool positionOnly = false;
  std::uint16_t x = 0, y = 0;
  std::uint16_t v = 0, w = 0;
  std::uint8_t h = 0;
  std::array<std::vector<std::uint8_t>, 4> parts;
};

struct RoadLinkBlockSpec {
  // Byte offsets of the four sub-tables (0xFFFF: none).
  std::array<std::uint16_t, 4> subTables{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
  std::vector<RoadLinkElementSpec> elements;
};

// Colour indexes 0..15 of width x height pixels, rows from the top.
struct ImageFrameSpec {
  std::uint16_t left = 0, top = 0, width = 0, height = 0;
  std::vector<std::uint8_t> pixels;
};

struct ImageLayerSpec {
  std::vector<ImageFrameSpec> frames;
};

using LayerContent = std::variant<std::vector<SymbolSpec>, std::vector<BackgroundSpec>,
                                  std::vector<ServiceSpec>, InformationTableSpec, ExtInformationTableSpec,
                                  RoadLinkBlockSpec, ImageLayerSpec, std::vector<std::uint8_t>>;

// One directory entry and its data. Raw bytes give a layer of any kind as it stands.
struct LayerSpec {
  std::uint8_t number = 0;
  std::uint8_t kind = kSymbolLayer;
  LayerContent content;
};

std::uint32_t linkSerial(std::uint32_t linkId);

std::vector<std::uint8_t> encodeSymbols(const std::vector<SymbolSpec>& records);
std::vector<std::uint8_t> encodeBackgrounds(const std::vector<BackgroundSpec>& records);
std::vector<std::uint8_t> encodeServices(const std::vector<ServiceSpec>& records);
// The reader names a record by its byte offset in its layer: a service layer's records follow
// its 6-byte header, 16 bytes each.
constexpr std::size_t serviceRecordId(std::size_t k) { return 6 + 16 * k; }
std::vector<std::uint8_t> encodeInformationTable(const InformationTableSpec& table);
std::vector<std::uint8_t> encodeExtInformationTable(const ExtInformationTableSpec& table);
std::vector<std::uint8_t> encodeRoadLinkBlock(const RoadLinkBlockSpec& block);
// Run-length pixel data: runs of up to 8 pixels in one byte, longer ones (up to 2048) in two.
std::vector<std::uint8_t> encodeImagePixels(const std::vector<std::uint8_t>& pixels);
std::vector<std::uint8_t> encodeImageLayer(const ImageLayerSpec& layer);
// The layer's bytes by the type of its content.
std::vector<std::uint8_t> encodeLayer(const LayerSpec& layer);

}  // namespace discbuilder
