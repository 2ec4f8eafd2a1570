#pragma once
// Three-byte sector addresses as a Terrava disc stores them. A disc uses one form throughout:
// BCD minute-second-frame (CD-ROM style) or a plain 24-bit number; both count from sector −150
// the way CD addressing does, and FF FF FF is the empty address.

#include <array>
#include <cstdint>

namespace discbuilder {

enum class AddressForm { Bcd, Binary };

// Sector 0 encodes as the empty address. Throws std::out_of_range when the sector does not fit the
// form (BCD stops at minute 99, binary at 0xFFFFFE − 150).
std::array<std::uint8_t, 3> encodeSectorAddress(AddressForm form, std::uint32_t sector);

// The highest sector number each form can carry.
std::uint32_t maxEncodableSector(AddressForm form);

}  // namespace discbuilder
