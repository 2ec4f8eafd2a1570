/*
 * Decodes a DPAT section into tables that own their bytes, and provides the section loader used
 * for both display formats. A directory of six-byte entries locates the tables. Byte tables are
 * copied raw, after which the words that later code follows as offsets or lengths are rewritten in
 * the host's byte order; tables made purely of words are converted as they are read. Bad offsets
 * and sizes fail under the table's name.
 */
#include "display/dpat_decoder.h"

#include <cstring>
#include <new>

#include "disc/section_reader.h"

namespace terrava::detail {

namespace {

struct DirectoryEntry {
  std::uint16_t offset;
  std::uint16_t count;
  std::uint16_t size;
};

// {u16 offset, u16 count, u16 size}, or with a byte count {u16 offset, u8 unused, u8 count, u16 size}.
DirectoryEntry entryAt(SectionReader& dir, std::size_t at, bool byteCount) {
  dir.seek(at);
  DirectoryEntry e{};
  e.offset = dir.u16();
  // The comma expression reads the unused byte, drops it and keeps the next one as the count.
  e.count = byteCount ? (dir.u8(), dir.u8()) : dir.u16();
  e.size = dir.u16();
  return e;
}

// Allocation failures name the table, as the reader's messages do.
template <class T>
std::vector<T> allocate(std::size_t n, const char* table) {
  try {
    return std::vector<T>(n);
  } catch (const std::bad_alloc&) {
    throw TerravaException(TerravaError::NoMoreMemory, table);
  }
}

// The cursor is passed by value, so copying does not move the caller's position.
std::vector<std::uint8_t> rawCopy(SectionReader table, const char* name) {
  std::vector<std::uint8_t> out = allocate<std::uint8_t>(table.size(), name);
  table.copy(out.data(), out.size());
  return out;
}

std::vector<std::uint16_t> words(SectionReader table, const char* name) {
  // An odd last byte is left out: 7 bytes give 3 words.
  std::vector<std::uint16_t> out = allocate<std::uint16_t>(table.size() / 2, name);
  for (auto& w : out) w = table.u16();
  return out;
}

void storeWord(std::vector<std::uint8_t>& block, std::size_t at, std::uint16_t v) {
  std::memcpy(&block[at], &v, 2);
}

}  // namespace

std::unique_ptr<TerravaDPAT> decodeDpat(std::span<const std::uint8_t> section) {
  SectionReader dir(section, {"DPAT directory"});
  auto table = [&](const DirectoryEntry& e, const char* what) {
    // An empty table reads nothing, wherever its offset points.
    if (e.size == 0) return SectionReader({}, {what});
    return SectionReader(section, {what}).sub(e.offset, e.size);
  };
  std::unique_ptr<TerravaDPAT> dpat;
  try {
    dpat = std::make_unique<TerravaDPAT>();
  } catch (const std::bad_alloc&) {
    throw TerravaException(TerravaError::NoMoreMemory, "tag");
  }

  const DirectoryEntry slut = entryAt(dir, 6, false);
  dpat->slutCount = slut.count;
  dpat->slut = rawCopy(table(slut, "DPAT SLUT"), "SLUT");

  const DirectoryEntry eslut = entryAt(dir, 12, false);
  {
    SectionReader t = table(eslut, "DPAT ESLUT");
    dpat->eslutCount = eslut.count;
    dpat->eslut = rawCopy(t, "ESLUT");
    t.seek(0).expect(eslut.count, 4);
    for (std::size_t i = 0; i < eslut.count; ++i) {
      // Each four-byte entry holds, in its last two bytes, the offset of a unit list counted from
      // the table's start. Values are read from the section and written to the copy, so a list
      // shared by two entries is converted correctly both times.
      const std::uint16_t listAt = t.seek(4 * i + 2).u16();
      storeWord(dpat->eslut, 4 * i + 2, listAt);
      const std::uint8_t units = t.seek(listAt).u8();
      // The list's first byte counts its four-byte units, including the one that holds the count.
      // With 3 units, the words at listAt + 4 and listAt + 8 are converted.
      if (units == 0) t.fail();
      t.seek(listAt).expect(units, 4);
      for (std::size_t u = 1; u < units; ++u) {
        const std::size_t at = listAt + 4 * u;
        storeWord(dpat->eslut, at, t.seek(at).u16());
      }
    }
  }

  const DirectoryEntry pset = entryAt(dir, 18, true);
  dpat->psetCount = pset.count;
  dpat->pset = rawCopy(table(pset, "DPAT PSET"), "PSET");
  // The count comes from the disc separately from the size, so six bytes per entry must fit in
  // what was copied.
  if (std::size_t{pset.count} * 6 > dpat->pset.size()) table(pset, "DPAT PSET").fail();

  const DirectoryEntry clut = entryAt(dir, 24, true);
  dpat->clutCount = clut.count;
  dpat->clut = words(table(clut, "DPAT CLUT"), "CLUT");
  {
    dir.seek(42);
    const std::uint16_t* subs[3];
    for (auto& sub : subs) {
      const std::uint16_t at = dir.u16();
      // The three sub-table offsets count from the section's start, like the CLUT's own. With the
      // CLUT at 100, an offset of 120 points to word 10; an odd distance would fall between words.
      // An offset equal to the end is allowed and gives an empty tail.
      if (at < clut.offset || (at - clut.offset) % 2 != 0 || (at - clut.offset) / 2u > dpat->clut.size()) {
        SectionReader(section, {"DPAT CLUT sub-table"}).fail();
      }
      // These pointers go into the clut vector's storage, so it must not be resized afterwards.
      sub = dpat->clut.data() + (at - clut.offset) / 2;
    }
    dpat->clutSub1 = subs[0];
    dpat->clutSub2 = subs[1];
    dpat->clutSub3 = subs[2];
  }

  const DirectoryEntry tlut = entryAt(dir, 30, true);
  dpat->tlutCount = tlut.count;
  dpat->tlut = rawCopy(table(tlut, "DPAT TLUT"), "TLUT");

  const DirectoryEntry llut = entryAt(dir, 36, true);
  dpat->llutCount = llut.count;
  dpat->llut = words(table(llut, "DPAT LLUT"), "LLUT");

  const DirectoryEntry opt = entryAt(dir, 0, true);
  {
    SectionReader t = table(opt, "DPAT OPT");
    dpat->optCount = static_cast<std::uint8_t>(opt.count);
    dpat->opt = rawCopy(t, "OPT");
    std::size_t at = 0;
    for (std::size_t i = 0; i < opt.count; ++i) {
      const std::uint16_t length = t.seek(at).u16();
      // A record holds at least its length, number, kind, a spare byte and the name length.
      if (length < 6) t.fail();
      const std::uint8_t nameLength = t.seek(at + 5).u8();
      // A name of 5 bytes needs a record length of at least 11; a longer record is accepted and
      // its extra bytes are stepped over.
      if (6u + nameLength > length) t.fail();
      // The move is made only for its bounds check: it fails when the record runs past the table.
      t.seek(at).skip(length);
      storeWord(dpat->opt, at, length);
      at += length;
    }
  }
  return dpat;
}

std::vector<std::uint8_t> loadSection(TerravaObjectByteStream& stream, SectorAddress first,
                                      std::uint32_t offset, std::uint32_t bytes) {
  std::vector<std::uint8_t> out(bytes);
  // Returns before seeking, so an empty section needs no valid address.
  if (bytes == 0) return out;
  stream.seekg(first, offset, bytes);
  stream.getBytes(bytes, out.data());
  return out;
}

}  // namespace terrava::detail
