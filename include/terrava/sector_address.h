#pragma once
// A 2048-byte sector number on the medium; 0 means no address.

#include <cstdint>

#include "terrava/terrava_object.h"

class TERRAVA_EXPORT SectorAddress : public TerravaObject {
 public:
  SectorAddress() = default;
  explicit SectorAddress(std::uint32_t sectorNumber) : sectorNumber_(sectorNumber) {}
  // Minute, second and frame as BCD bytes.
  SectorAddress(std::uint8_t minute, std::uint8_t second, std::uint8_t frame);
  SectorAddress(const SectorAddress&) = default;
  SectorAddress& operator=(const SectorAddress&) = default;

  std::uint32_t sectorNumber() const { return sectorNumber_; }
  // Computed in 64 bits: binary-addressed discs reach past 4 GiB.
  std::uint64_t byteAddress() const { return std::uint64_t{sectorNumber_} << 11; }
  bool operator==(const SectorAddress& other) const { return sectorNumber_ == other.sectorNumber_; }
  bool isEmpty() const { return sectorNumber_ == 0; }

  // Reads the three-byte form in the stream's address form; FF FF FF is the empty address.
  void streamInFrom(TerravaObjectByteStream& stream) override;

  static std::uint32_t MSFtoSN(std::uint8_t minute, std::uint8_t second, std::uint8_t frame);
  static std::uint8_t BCDtoBIN(std::uint8_t bcd) {
    return static_cast<std::uint8_t>((bcd >> 4) * 10 + (bcd & 15));
  }

 private:
  std::uint32_t sectorNumber_ = 0;
};
