/*
 * Works out how the map looks at each row and for each kind: metres per pixel, a facility's layer
 * and glyph, a road's pens and colour. No state is held; layers and glyphs are computed from an
 * enumerator's value, so the order of FacilityKind in area_plan.h fixes them. The search records
 * and the layer table both number their layers through serviceLayer, which keeps them in step.
 */
#include "testing/discbuilder/stations/map_features.h"

namespace discbuilder::stations {

namespace {

// Metres of one disc unit (0.1 arc-seconds) north-south, on the Bessel equator's radius as the
// drawing library measures.
constexpr double kMetresPerDiscUnit = 2 * 3.14159265358979323846 * 6377397.155 / 12960000.0;

}  // namespace

double rowMetresPerPixel(int row) {
  const RowSpec& r = kRows[std::size_t(row)];
  return sheetHeight(r.level) * kMetresPerDiscUnit / (r.scale * 240.0);
}

std::uint8_t serviceLayer(FacilityKind kind) { return std::uint8_t(layer::kFirstService + int(kind)); }

// Bank gets 0xF448 and CarShop, the tenth kind, 0xF451.
std::uint16_t facilityGlyph(FacilityKind kind) { return std::uint16_t(0xF448 + int(kind)); }

const char* facilityCategory(FacilityKind kind) {
  switch (kind) {
    case FacilityKind::Bank:
      return "市街地図の銀行";
    case FacilityKind::PostOffice:
      return "市街地図の郵便局";
    case FacilityKind::Hospital:
      return "市街地図の病院";
    case FacilityKind::Hotel:
      return "市街地図のホテル";
    case FacilityKind::Store:
      return "市街地図の百貨店";
    case FacilityKind::Park:
      return "市街地図の公園";
    case FacilityKind::Garden:
      return "市街地図の庭園";
    case FacilityKind::Museum:
      return "市街地図の博物館";
    case FacilityKind::Station:
      return "市街地図の駅";
    case FacilityKind::CarShop:
      return "市街地図のカー用品店";
  }
  return "";
}

// Entries run from the widest row to the closest. A Street is hidden in rows 0 to 2 and starts at
// row 3, one pixel wide.
std::array<std::uint8_t, kRowCount> roadPens(RoadClass kind) {
  // Pens 0..4 are solid lines of 1 to 5 pixels.
  switch (kind) {
    case RoadClass::Expressway:
      return {2, 2, 3, 3, 4, 4, 4};
    case RoadClass::National:
      return {1, 1, 2, 3, 3, 3, 3};
    case RoadClass::Main:
      return {kNoPen, 0, 1, 2, 2, 2, 3};
    case RoadClass::Street:
      return {kNoPen, kNoPen, kNoPen, 0, 1, 1, 2};
  }
  return {};
}

std::uint8_t roadColour(RoadClass kind) {
  switch (kind) {
    case RoadClass::Expressway:
      return colour::kExpressway;
    case RoadClass::National:
      return colour::kNational;
    case RoadClass::Main:
      return colour::kMain;
    case RoadClass::Street:
      return colour::kStreet;
  }
  return colour::kStreet;
}

}  // namespace discbuilder::stations
