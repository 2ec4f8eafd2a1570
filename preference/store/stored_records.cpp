/*
 * Converts window settings to and from fixed byte records, which the preference manager keeps as
 * binary registry values. Each encoder starts from a zero-filled string of the full record size
 * and writes fields at fixed offsets; the matching decoder checks the length before it reads the
 * same offsets. An offset changed on one side must change on the other, and records already stored
 * would then be misread.
 */
#include "stored_records.h"

#include <bit>
#include <cstring>

namespace preference {
namespace {

// Writes into a buffer that must already have its full size: nothing here grows it or checks an
// offset. It keeps a reference, so the string has to outlive the writer.
class LittleEndianWriter {
 public:
  explicit LittleEndianWriter(std::string& out) : out_(out) {}
  void put32(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out_[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  }
  void put16(std::size_t at, std::uint16_t v) {
    out_[at] = static_cast<char>(v & 0xFF);
    out_[at + 1] = static_cast<char>(v >> 8);
  }
  // The low half goes first, so the eight bytes form one little-endian 64-bit value.
  void putDouble(std::size_t at, double d) {
    const auto bits = std::bit_cast<std::uint64_t>(d);
    put32(at, static_cast<std::uint32_t>(bits));
    put32(at + 4, static_cast<std::uint32_t>(bits >> 32));
  }

 private:
  std::string& out_;
};

class LittleEndianReader {
 public:
  explicit LittleEndianReader(std::string_view in) : in_(in) {}
  std::uint32_t get32(std::size_t at) const {
    std::uint32_t v = 0;
    // The step through uint8_t matters where char is signed: a byte of 0x80 would otherwise widen
    // to 0xFFFFFF80 and set all the higher bits.
    for (int i = 0; i < 4; ++i) v |= std::uint32_t(std::uint8_t(in_[at + i])) << (8 * i);
    return v;
  }
  std::uint16_t get16(std::size_t at) const {
    return std::uint16_t(std::uint8_t(in_[at]) | (std::uint8_t(in_[at + 1]) << 8));
  }
  double getDouble(std::size_t at) const {
    return std::bit_cast<double>(std::uint64_t(get32(at)) | (std::uint64_t(get32(at + 4)) << 32));
  }

 private:
  std::string_view in_;
};

}  // namespace

std::string encodeMapWindow(std::int16_t value, const std::uint8_t* block, const MapWindow& view) {
  std::string out(kStoredMapWindowSize, '\0');
  LittleEndianWriter w(out);
  w.put16(0, static_cast<std::uint16_t>(value));
  // The block fills bytes 4 to 47; without one they stay zero. Bytes 2 to 3, 68 to 71 and 94 to
  // 103 are not written by any field and are zero as well.
  if (block) std::memcpy(out.data() + 4, block, kPlacementBlockSize);
  w.put32(48, static_cast<std::uint32_t>(view.drawnRect.centerX));
  w.put32(52, static_cast<std::uint32_t>(view.drawnRect.centerY));
  w.putDouble(56, view.scale);
  w.put32(64, static_cast<std::uint32_t>(view.marker));
  w.putDouble(72, view.rotation);
  w.putDouble(80, view.tilt);
  w.put32(88, static_cast<std::uint32_t>(view.viewMode));
  w.put16(92, static_cast<std::uint16_t>(view.flag));
  return out;
}

std::optional<StoredMapWindow> decodeMapWindow(std::string_view bytes) {
  // The length must match exactly, so 103 and 105 bytes are both refused; this also keeps every
  // fixed offset below within range.
  if (bytes.size() != kStoredMapWindowSize) return std::nullopt;
  LittleEndianReader r(bytes);
  StoredMapWindow stored;
  stored.value = static_cast<std::int16_t>(r.get16(0));
  std::memcpy(stored.block.data(), bytes.data() + 4, kPlacementBlockSize);
  stored.view.drawnRect.centerX = static_cast<std::int32_t>(r.get32(48));
  stored.view.drawnRect.centerY = static_cast<std::int32_t>(r.get32(52));
  stored.view.scale = r.getDouble(56);
  // The marker is also kept outside the view, so that LoadMapWindow can test it before it applies
  // anything.
  stored.marker = stored.view.marker = static_cast<std::int32_t>(r.get32(64));
  stored.view.rotation = r.getDouble(72);
  stored.view.tilt = r.getDouble(80);
  stored.view.viewMode = static_cast<std::int32_t>(r.get32(88));
  stored.view.flag = static_cast<std::int16_t>(r.get16(92));
  return stored;
}

// Copies field by field because assigning the whole struct would also overwrite members that the
// record does not hold.
void applyStoredView(const MapWindow& stored, MapWindow& view) {
  view.drawnRect.centerX = stored.drawnRect.centerX;
  view.drawnRect.centerY = stored.drawnRect.centerY;
  view.scale = stored.scale;
  view.marker = stored.marker;
  view.rotation = stored.rotation;
  view.tilt = stored.tilt;
  view.viewMode = stored.viewMode;
  view.flag = stored.flag;
}

std::string encodePlacement(const WindowPlacement& p) {
  std::string out(kPlacementBlockSize, '\0');
  LittleEndianWriter w(out);
  // The order sets the offsets: entry i lands at byte 4 * i, so normal.left, entry 7, is at 28,
  // where decodePlacement reads it. Eleven entries of four bytes make up the 44-byte block.
  const std::uint32_t fields[] = {p.length,
                                  p.flags,
                                  p.showCmd,
                                  std::uint32_t(p.minX),
                                  std::uint32_t(p.minY),
                                  std::uint32_t(p.maxX),
                                  std::uint32_t(p.maxY),
                                  std::uint32_t(p.normal.left),
                                  std::uint32_t(p.normal.top),
                                  std::uint32_t(p.normal.right),
                                  std::uint32_t(p.normal.bottom)};
  for (std::size_t i = 0; i < std::size(fields); ++i) w.put32(4 * i, fields[i]);
  return out;
}

std::optional<WindowPlacement> decodePlacement(std::string_view bytes) {
  if (bytes.size() < kPlacementBlockSize) return std::nullopt;
  LittleEndianReader r(bytes);
  WindowPlacement p;
  p.length = r.get32(0);
  p.flags = r.get32(4);
  p.showCmd = r.get32(8);
  // Coordinates may be negative: -1 is stored as FF FF FF FF, and the signed cast brings it back.
  p.minX = std::int32_t(r.get32(12));
  p.minY = std::int32_t(r.get32(16));
  p.maxX = std::int32_t(r.get32(20));
  p.maxY = std::int32_t(r.get32(24));
  p.normal.left = std::int32_t(r.get32(28));
  p.normal.top = std::int32_t(r.get32(32));
  p.normal.right = std::int32_t(r.get32(36));
  p.normal.bottom = std::int32_t(r.get32(40));
  return p;
}

}  // namespace preference
