#pragma once
// Units that carry every layer kind the reader decodes, for tests and benchmarks, and a sheet
// block of such units over the quarters of a sheet.

#include <cstdint>

#include "testing/discbuilder/sheet_block_writer.h"

namespace discbuilder {

// Layer numbers of the sample unit (a window's layer selection needs kSampleLayerCount bytes).
enum SampleLayer : std::uint8_t {
  kSampleSymbols = 0,
  kSampleBackgrounds = 1,
  kSampleServices = 2,
  kSampleExtInformation = 3,
  kSampleOptionSymbols = 4,
  kSampleOptionBackgrounds = 5,
  kSampleInformation = 6,
  kSampleRoadLinks = 7,
  kSampleFurtherRoadLinks = 8,
  kSampleImage = 9,
  kSampleSkipped = 10,  // a kind-12 layer the reader skips
  kSampleExtServices = 11,
  kSampleExtOptionSymbols = 12,
  kSampleDetailSymbols = 13,
  kSampleDetailBackgrounds = 14,
  kSampleDetail = 15,  // the detail directory's own entry
  kSampleLayerCount = 16,
};

// A unit with every kind: the ordinary layers above, a detail directory whose layers are a
// symbol layer, a background layer and an option symbol layer of their own, and an extension
// with a service layer and an option symbol layer. `seed` varies the records.
UnitSpec sampleUnit(int seed);

// A block of three groups whose units cover the sheet's four quarters (codes 0x1000..0x4000)
// in group 1, the whole unit (code 0) in groups 2 and 3.
SheetBlockSpec sampleSheetBlock(int seed);

}  // namespace discbuilder
