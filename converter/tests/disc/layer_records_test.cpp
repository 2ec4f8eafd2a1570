// The record walks that the preparation (disc order) and the conversion (machine order) share:
// both find the same records and both refuse a malformed one with TVException 5.

#include "disc/layer_records.h"

#include <gtest/gtest.h>

#include <vector>

#include "disc_fixture.h"

namespace tilewright::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Each test case names its walk with one of these values, because the walk functions are templates
// or take different visitors and so cannot all be stored in the table as one pointer type.
enum class Walk { Symbols, Backgrounds, Services, Kind12 };

struct LayerCase {
  const char* name;
  Walk walk;
  // Byte offsets in the case tables count from the start of this vector.
  Bytes disc;                        // the layer as the disc holds it
  std::vector<std::size_t> fields;   // its 16-bit fields, turned for the machine-order walk
  // Because empty means refused, a well-formed layer that holds no records cannot be stated as a
  // case.
  std::vector<std::size_t> records;  // the records' lengths; empty when the layer is refused
};

// Runs the chosen walk and returns the length of each record it visited, in order. When a walk
// throws part way, the lengths gathered so far are lost with the exception.
template <FieldOrder order>
std::vector<std::size_t> walk(Walk kind, std::span<const std::uint8_t> layer) {
  std::vector<std::size_t> lengths;
  auto visit = [&](std::span<const std::uint8_t> r) { lengths.push_back(r.size()); };
  switch (kind) {
    case Walk::Symbols:
      // The symbol walk takes no field order, so both instantiations make the same call; the
      // symbol cases accordingly list no fields to turn.
      walkSymbols(layer, visit);
      break;
    case Walk::Backgrounds:
      walkBackgrounds<order>(layer, visit);
      break;
    case Walk::Kind12:
      walkKind12<order>(layer, visit);
      break;
    case Walk::Services:
      walkServices<order>(layer, [&](const ServiceHeader&, std::span<const std::uint8_t> r) { visit(r); });
      break;
  }
  return lengths;
}

class LayerRecords : public ::testing::TestWithParam<LayerCase> {};

TEST_P(LayerRecords, PreparationAndConversionWalkAlikeAndRefuseAlike) {
  const LayerCase& c = GetParam();
  Bytes machine = c.disc;
  // Only the listed offsets are turned in the copy; single bytes and the FF FF end mark, which
  // reads the same in either order, stay as they are.
  for (std::size_t at : c.fields) toNative16(&machine[at]);
  for (const bool inMachineOrder : {false, true}) {
    const Bytes& layer = inMachineOrder ? machine : c.disc;
    std::vector<std::size_t> found;
    const int code = tvCodeOf([&] {
      found =
          inMachineOrder ? walk<FieldOrder::Machine>(c.walk, layer) : walk<FieldOrder::Disc>(c.walk, layer);
    });
    // On a refusal the assignment to found never happens, so the code alone is checked here. The
    // other branch needs both code 0 and the exact lengths, so a walk that stops early fails too.
    if (c.records.empty()) {
      EXPECT_EQ(code, TVException::kInconsistentData) << (inMachineOrder ? "conversion" : "preparation");
    } else {
      EXPECT_EQ(code, 0);
      EXPECT_EQ(found, c.records) << (inMachineOrder ? "conversion" : "preparation");
    }
  }
}

// Expected lengths follow from the bytes. A symbol with text takes 10 bytes plus its text, padded
// to even: one letter gives 10 + 1 + 1 = 12, no text gives 10, and the 9 behind the end mark is
// ignored. A background with n points takes (n + 4) * 2 bytes, so 2 points give 12, while the
// count 0x0102 would need 524 bytes of a 12-byte layer. A service header of 6, 0x0020, 38 means
// records from offset 6, 0x20 >> 4 = 2 of them, ending at 6 + 2 * 16 = 38.
INSTANTIATE_TEST_SUITE_P(
    Kinds, LayerRecords,
    ::testing::Values(
        LayerCase{"SymbolsToTheEndMark",
                  Walk::Symbols,
                  {1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 'A', 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 9},
                  {},
                  {12, 10}},
        LayerCase{"SymbolsToTheLayersEnd", Walk::Symbols, {1, 0, 0, 0, 0, 0, 0, 0, 0, 2, 'A', 'B'}, {}, {12}},
        LayerCase{"SymbolTextPastTheEnd",
                  Walk::Symbols,
                  {1, 0, 0, 0, 0, 0, 0, 0, 0, 20, 'A', 'B', 0xFF, 0xFF},
                  {},
                  {}},
        LayerCase{"SymbolHeaderCut", Walk::Symbols, {0, 1, 2, 3, 4, 5}, {}, {}},
        LayerCase{"BackgroundsByTheirPointCount",
                  Walk::Backgrounds,
                  {0x10, 0, 3, 0, 2, 0, 0, 1, 0, 2, 5, 5, 0xFF, 0xFF},
                  {0, 3, 6, 8},
                  {12}},
        // Taken as 8 bytes long, it would end at the end mark after it.
        LayerCase{"BackgroundWithoutPoints",
                  Walk::Backgrounds,
                  {1, 2, 3, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0},
                  {0, 3, 6, 8},
                  {}},
        LayerCase{"BackgroundPastTheEnd",
                  Walk::Backgrounds,
                  {1, 2, 3, 1, 2, 0, 0, 0, 0, 0, 0xFF, 0xFF},
                  {0, 3, 6, 8},
                  {}},
        LayerCase{"ServiceRecords",
                  Walk::Services,
                  {0, 6, 0, 0x20, 0, 38, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                   0, 0, 0, 0,    0, 0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                  {0, 2, 4},
                  {16, 16}},
        LayerCase{"ServiceRecordsBeyondTheLayer", Walk::Services, {0, 6, 0, 0x20, 0, 6, 0, 0}, {0, 2, 4}, {}},
        LayerCase{"ServiceHeaderCut", Walk::Services, {0, 6, 0, 0x20}, {0, 2}, {}},
        LayerCase{"Kind12ByTheirHead",
                  Walk::Kind12,
                  {0, 0, 1, 1, 0x02, 0x02, 1, 1, 1, 1, 1, 1, 0xFF, 0xFF},
                  {0, 2, 4, 6, 8, 10},
                  {4, 8}},
        LayerCase{
            "Kind12ValuesIntoTheNextRecord", Walk::Kind12, {0x06, 0x01, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 2}, {}}),
    [](const ::testing::TestParamInfo<LayerCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tilewright::testing
