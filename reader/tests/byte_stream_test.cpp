/*
 * Exercises sector addresses and the byte stream against disc images held in memory, with sectors
 * of 2048 bytes. The tests load sectors with seekg and then extract values, which advances the
 * position, so the order of reads within a test matters. Adding with + sets the offset from the
 * base on the stream itself, while += moves on from the current position. MemoryStream counts its
 * reads and can be told to fail some, which shows whether a load was reused, retried or refused.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "memory_stream.h"
#include "terrava/byte_stream.h"
#include "terrava/sector_address.h"
#include "terrava/terrava_exception.h"
#include "terrava/unit_code.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A stream whose sector 1 starts with `bytes`.
std::unique_ptr<MemoryStream> streamWith(const Bytes& bytes, std::uint8_t binaryAddresses = 0) {
  // Sector 0 stays zero. The copy does not check bounds, so the bytes must fit in the 2048 of
  // sector 1.
  Bytes image(2 * 2048, 0);
  std::copy(bytes.begin(), bytes.end(), image.begin() + 2048);
  auto s = std::make_unique<MemoryStream>(image);
  s->binarySectorAddresses = binaryAddresses;
  s->seekg(SectorAddress(1), 2048);
  return s;
}

template <class T>
T readOne(MemoryStream& s) {
  T value{};
  s >> value;
  return value;
}

// Gives the code of the TerravaException that f throws, or 0 if f returns normally, so a call that
// was wrongly accepted shows up as 0. Other exception types pass through.
std::uint32_t codeOf(auto&& f) {
  try {
    f();
  } catch (const TerravaException& e) {
    return e.code;
  }
  return 0;
}

TEST(SectorAddress, ThreeByteFormsInBothAddressModes) {
  // Mode 0 reads BCD minutes, seconds and frames, less the 150-frame lead: 99:59:74 is (99 * 60 +
  // 59) * 75 + 74 - 150 = 449849. Mode 1 reads one big-endian number with the same 150 taken off:
  // 0x010096 - 0x96 = 0x10000. Three 0xFF bytes give 0 in both modes.
  struct Case {
    Bytes bytes;
    std::uint8_t binary;
    std::uint32_t sector;
  } cases[] = {
      {{0xFF, 0xFF, 0xFF}, 0, 0},      {{0xFF, 0xFF, 0xFF}, 1, 0},      {{0x00, 0x02, 0x00}, 0, 0},
      {{0x00, 0x00, 0x96}, 1, 0},      {{0x00, 0x02, 0x16}, 0, 16},     {{0x01, 0x00, 0x00}, 0, 4350},
      {{0x99, 0x59, 0x74}, 0, 449849}, {{0x01, 0x00, 0x96}, 1, 0x10000}, {{0xFF, 0xFF, 0xFE}, 1, 0xFFFF68},
  };
  for (const auto& c : cases) {
    auto sHolder = streamWith(c.bytes, c.binary);
    MemoryStream& s = *sHolder;
    // Starts at 7, so that the cases expecting 0 prove the address was overwritten.
    SectorAddress a(7);
    s >> a;
    EXPECT_EQ(a.sectorNumber(), c.sector) << int(c.bytes[0]) << ' ' << int(c.bytes[1]) << ' ' << int(c.bytes[2]);
    EXPECT_EQ(s.tellg(), 3);
  }
  EXPECT_EQ(SectorAddress(0x01, 0x00, 0x00).sectorNumber(), 4350u);
  EXPECT_EQ(SectorAddress::BCDtoBIN(0x59), 59);
}

TEST(SectorAddress, ByteAddressIsSixtyFourBit) {
  // 3,000,000 * 2048 is beyond 2^32, so a 32-bit product would wrap.
  EXPECT_EQ(SectorAddress(3'000'000).byteAddress(), 6'144'000'000ull);
  EXPECT_EQ(SectorAddress(0xFFFF68).byteAddress(), 0xFFFF68ull * 2048);
  EXPECT_TRUE(SectorAddress().isEmpty());
  EXPECT_EQ(SectorAddress(5), SectorAddress(5));
}

TEST(ByteStream, BigEndianReads) {
  auto sHolder = streamWith({0x12, 0x34, 0x56, 0x78, 0xFF, 0xFE, 0x80, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xAB, 0xCD});
    MemoryStream& s = *sHolder;
  EXPECT_EQ(readOne<std::uint32_t>(s), 0x12345678u);
  EXPECT_EQ(readOne<std::int16_t>(s), -2);
  EXPECT_EQ(readOne<std::uint8_t>(s), 0x80);
  std::int32_t signed24;
  s.get3BytesLong(signed24);
  EXPECT_EQ(signed24, -1);
  s.get3BytesLong(signed24);
  EXPECT_EQ(signed24, 8'388'607);
  UnitCode code;
  s >> code;
  EXPECT_EQ(code.code, 0xABCD);
  // Offset 4 holds FF FE 80, read here without sign extension; the signed overload above turned FF
  // FF FF into -1.
  std::uint32_t unsigned24;
  (s + 4).get3BytesLong(unsigned24);
  EXPECT_EQ(unsigned24, 0xFFFE80u);
  char text[4];
  (s + 0).getString(3, text);
  EXPECT_STREQ(text, "\x12\x34\x56");
}

TEST(ByteStream, DiscAnglesBecomeMapCoordinates) {
  // 12,960,000 disc units make a circle of 2^32, about 331.4 per unit. One unit therefore gives
  // 331, and minus one gives -331 where rounding down would give -332.
  struct Case {
    Bytes bytes;
    std::int32_t coord;
  } cases[] = {
      {{0x00, 0xC5, 0xC1}, 16'777'216},        // 50,625: 1/256 of a circle
      {{0xFF, 0x3A, 0x3F}, -16'777'216},       // -50,625
      {{0x62, 0xE0, 0x80}, INT32_MIN},         // 6,480,000: 180 degrees wraps
      {{0x00, 0x00, 0x01}, 331},               // truncated toward zero
      {{0xFF, 0xFF, 0xFF}, -331},
  };
  for (const auto& c : cases) {
    auto sHolder = streamWith(c.bytes);
    MemoryStream& s = *sHolder;
    std::int32_t v;
    s.getAngle(v);
    EXPECT_EQ(v, c.coord);
  }
}

TEST(ByteStream, NormalisedCoordinatesUseTheUnitConversion) {
  auto sHolder = streamWith({0x40, 0x00, 0x80, 0x00, 0xC0, 0x00});
    MemoryStream& s = *sHolder;
  TerravaRect unit;
  unit.west = -1000;
  unit.east = -1000 + 32768 * 3;
  unit.south = 500;
  unit.north = 500 + 32768;
  s.setUnNormalConversion(unit);
  std::int32_t x, y, dx;
  s.getNormalXAsAngle(x).getNormalYAsAngle(y).getNormalOffsetXAsAngle(dx);
  // A coordinate is the west or south edge plus n * extent / 32768. 0x8000 counts as unsigned and
  // lands exactly on the north edge; the offset 0xC000 is signed, -16384, and leaves the edge out.
  EXPECT_EQ(x, -1000 + 16384 * 3);
  EXPECT_EQ(y, 500 + 32768);
  EXPECT_EQ(dx, -16384 * 3);
}

TEST(ByteStream, SeekReusesAnIdenticalLoadOnly) {
  MemoryStream s(patternImage(200));
  s.seekg(SectorAddress(100), 100);
  s.seekg(SectorAddress(100), 100);
  EXPECT_EQ(s.reads(), 1);
  EXPECT_EQ(s.bufferSize, 2048u);
  s.seekg(SectorAddress(100), 4096);
  EXPECT_EQ(s.reads(), 2);
  EXPECT_EQ(s.bufferSize, 4096u);
  s.seekg(SectorAddress(100), 10);  // smaller, inside the loaded range: read again
  EXPECT_EQ(s.reads(), 3);

  // Byte 3000 lies in the second sector from the base, so just that sector is loaded and the
  // buffer begins at offset 2048.
  s.seekg(SectorAddress(2), 3000, 10);
  EXPECT_EQ(s.bufferOffset, 2048);
  EXPECT_EQ(s.bufferSize, 2048u);
  EXPECT_EQ(s.tellgDS(), 3000);
  EXPECT_EQ(readOne<std::uint8_t>(s), patternImage(4)[2 * 2048 + 3000]);
  s.seekg(3000u, 4000u);  // relative to the same base: three sectors from offset 2048
  EXPECT_EQ(s.bufferSize, 6144u);
  EXPECT_EQ(s.reads(), 5);
  EXPECT_EQ(s.tellgSA(), SectorAddress(2));
}

TEST(ByteStream, RebaseOntoALoadedSector) {
  const Bytes image = patternImage(20);
  MemoryStream s(image);
  s.seekg(SectorAddress(10), 3 * 2048);
  s.seekg(SectorAddress(11));
  // The buffer still starts at sector 10, one sector before the new base, hence the negative
  // offset.
  EXPECT_EQ(s.bufferOffset, -2048);
  EXPECT_EQ(s.tellgDS(), 0);
  EXPECT_EQ(readOne<std::uint8_t>(s), image[11 * 2048]);
  s + 2048;
  EXPECT_EQ(readOne<std::uint8_t>(s), image[12 * 2048]);
  // The read above left the position at 2049. Reaching the mark at 2050 already counts as passing
  // it.
  s.setMarkAt(2050);
  EXPECT_TRUE(s.hasNotPassedMarkYet());
  s += 1;
  EXPECT_FALSE(s.hasNotPassedMarkYet());
}

TEST(ByteStream, RecoverableErrorsAreRetriedUpToTheLimit) {
  MemoryStream s(patternImage(4), 10);
  s.failNextReads(10);
  s.seekg(SectorAddress(1), 2048);
  // Ten failures plus the read that succeeds; an eleventh failure uses up the limit.
  EXPECT_EQ(s.reads(), 11);

  MemoryStream t(patternImage(4), 10);
  t.failNextReads(11);
  try {
    t.seekg(SectorAddress(1), 2048);
    FAIL();
  } catch (const TerravaException& e) {
    EXPECT_EQ(e.code, 1040u);
    EXPECT_EQ(e.detail, "retry out");
  }
  EXPECT_EQ(t.reads(), 11);
  // A failed load leaves the stream empty.
  EXPECT_EQ(t.buffer, nullptr);
  EXPECT_EQ(t.bufferSize, 0u);
  EXPECT_EQ(t.base, SectorAddress(0));

  MemoryStream u(patternImage(4));
  u.failNextReads(1, TerravaError::DriveNotReady);
  EXPECT_EQ(codeOf([&] { u.seekg(SectorAddress(1), 2048); }), 1087u);
  EXPECT_EQ(u.reads(), 1);
}

TEST(ByteStream, ReadsNeverLeaveTheLoadedSectors) {
  MemoryStream s(patternImage(4));
  EXPECT_EQ(codeOf([&] { readOne<std::uint8_t>(s); }), 1049u);  // nothing loaded yet
  s.seekg(SectorAddress(1), 2048);
  // Moving out of range does not throw; the read that follows does. Four bytes from 2046 would end
  // at 2050, past the 2048 loaded.
  s + 2046;
  EXPECT_EQ(codeOf([&] { readOne<std::uint32_t>(s); }), 1049u);
  s + 5000;
  EXPECT_EQ(codeOf([&] { readOne<std::uint8_t>(s); }), 1049u);
  s + 0;
  s += -1;
  EXPECT_EQ(codeOf([&] { readOne<std::uint8_t>(s); }), 1049u);

  // A length field larger than what is loaded is refused before anything is allocated.
  auto tHolder = streamWith({0x00, 0x00, 0x08, 0x00});
    MemoryStream& t = *tHolder;
  std::uint32_t n = 0;
  std::uint8_t* p = nullptr;
  EXPECT_EQ(codeOf([&] { t.getSizedBytes(n, p); }), 1049u);
  EXPECT_EQ(p, nullptr);
  auto vHolder = streamWith({0x00, 0x00, 0x00, 0x03, 'a', 'b', 'c'});
    MemoryStream& v = *vHolder;
  v.getSizedBytes(n, p);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(p[2], 'c');
  // The caller owns the bytes and releases them with free, not delete.
  std::free(p);

  // A damaged size cannot ask for an impossible load.
  const int before = s.reads();
  EXPECT_EQ(codeOf([&] { s.seekg(SectorAddress(1), 0xFFFFFFFFu); }), 1049u);
  // 0x10000 bytes are 32 sectors, which from 0xFFFFFFF0 would run past the last 32-bit sector
  // number.
  EXPECT_EQ(codeOf([&] { s.seekg(SectorAddress(0xFFFFFFF0u), 0x10000u); }), 1049u);
  EXPECT_EQ(s.reads(), before);
}

TEST(ByteStream, WritesAreRefused) {
  MemoryStream s(patternImage(2));
  TerravaObject object;
  EXPECT_EQ(codeOf([&] { s << std::uint32_t{1}; }), 1028u);
  EXPECT_EQ(codeOf([&] { s << 'c'; }), 1028u);
  EXPECT_EQ(codeOf([&] { s << object; }), 1028u);
  EXPECT_EQ(codeOf([&] { s.putSizedBytes(1, "x"); }), 1028u);
  EXPECT_EQ(codeOf([&] { s << "text"; }), 1031u);
  char text[4];
  // The cast passes a plain char pointer instead of the array.
  EXPECT_EQ(codeOf([&] { s >> static_cast<char*>(text); }), 1031u);
  try {
    s >> object;
    FAIL();
  } catch (const TerravaException& e) {
    EXPECT_STREQ(e.strerr(), "Unimplemented subclass responsible virtual function WITH streamInFrom");
  }
}

}  // namespace
