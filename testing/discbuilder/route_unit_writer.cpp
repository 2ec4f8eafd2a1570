/*
 * Writes each route unit to a section of its own and then the table that points at them, which
 * comes last because its entries need the units' first sectors.
 */
#include "testing/discbuilder/route_unit_writer.h"

#include <stdexcept>

namespace discbuilder {

RouteUnitTable writeRouteUnits(DiscBuilder& disc, const std::string& name,
                               const std::vector<UnitEntrySpec>& units, std::uint32_t offset) {
  RouteUnitTable out;
  out.offset = offset;
  ByteWriter table = disc.newWriter();
  table.zeros(offset);
  for (std::size_t k = 0; k < units.size(); ++k) {
    EncodedUnit encoded = encodeUnit(units[k].unit);
    if (!encoded.extension.empty()) throw std::invalid_argument("route units carry no extension");
    // The entry gives the size in 2-byte words, so 7 bytes must become 8 to be counted as 4 words.
    if (encoded.bytes.size() % 2) encoded.bytes.push_back(0);
    const SectionInfo s = disc.addSection(name + ".unit" + std::to_string(k), encoded.bytes);
    out.units.push_back(s);
    table.u16(units[k].code)
        .sectorAddress(s.firstSector)
        .u8(0)
        .u16(static_cast<std::uint16_t>(encoded.bytes.size() / 2));
  }
  out.table = disc.addSection(name + ".table", table.data());
  return out;
}

}  // namespace discbuilder
