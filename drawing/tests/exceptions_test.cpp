/*
 * Pins down the two exception types that callers catch by value. PictoraException codes are single
 * bits that can be OR-ed into one report word, while MapObjectException stands outside that type
 * and has its own code. The tests compare fixed numbers, so renumbering an enumerator shows up
 * here.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

#include "pictora/pictora.h"

namespace {

TEST(PictoraExceptionTest, EveryCodeIsOneBitOfItsOwn) {
  const PictoraException::ExceptionCode codes[] = {
      PictoraException::UnknownFormatVersion, PictoraException::ScaleAboveLargestLevel,
      PictoraException::ScaleBelowMinimum,    PictoraException::NoMemory,
      PictoraException::GdiObjectNotCreated,  PictoraException::OutsideCoverage,
      PictoraException::ViewSet4Level,        PictoraException::NoMoveMode,
      PictoraException::ThreadNotCreated,     PictoraException::NoSurface,
      PictoraException::GdiObjectNotDeleted};
  const std::uint32_t expected[] = {0x2, 0x4, 0x8, 0x10, 0x20, 0x200, 0x800, 0x1000, 0x4000, 0x8000, 0x10000};
  // Collects the bits met so far; a code that reused one would leave a nonzero AND before it is
  // added.
  std::uint32_t seen = 0;
  for (std::size_t i = 0; i < std::size(codes); ++i) {
    EXPECT_EQ(static_cast<std::uint32_t>(codes[i]), expected[i]);
    EXPECT_EQ(std::popcount(static_cast<std::uint32_t>(codes[i])), 1);
    EXPECT_EQ(seen & codes[i], 0u) << "code " << codes[i] << " shares a bit";
    seen |= codes[i];
  }
}

TEST(PictoraExceptionTest, ThrownByValueCarriesItsCode) {
  std::uint32_t reported = 0;
  for (auto code : {PictoraException::ScaleAboveLargestLevel, PictoraException::NoSurface}) {
    try {
      throw PictoraException(code);
    } catch (const PictoraException& e) {
      reported |= e.code;
    }
  }
  // 0x4 from ScaleAboveLargestLevel and 0x8000 from NoSurface give 0x8004, so both throws must
  // have reached the handler.
  EXPECT_EQ(reported, 0x8004u);

  PictoraException a(PictoraException::NoMemory);
  a = PictoraException(PictoraException::NoMoveMode);
  EXPECT_EQ(a.code, PictoraException::NoMoveMode);
}

TEST(MapObjectExceptionTest, CarriesCodeOne) {
  try {
    throw MapObjectException(MapObjectException::NotInitialized);
  } catch (const PictoraException&) {
    // Handlers are tried in order, so this one would win if MapObjectException derived from
    // PictoraException.
    FAIL() << "the overlay manager's exception is a type of its own";
  } catch (const MapObjectException& e) {
    EXPECT_EQ(e.code, 1u);
    MapObjectException copy(MapObjectException::NotInitialized);
    copy = e;
    EXPECT_EQ(copy.code, e.code);
  }
}

}  // namespace
