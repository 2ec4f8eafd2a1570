// The header of one index tree and the records that its data area holds.

#include <cstring>
#include <limits>

#include "disc/disc_index.h"
#include "search/terrava_srch_exception.h"
#include "stream_reads.h"
#include "terrava/terrava_exception.h"
#include "terrava/units.h"

using discsearch::StreamPtr;

// Keeps where the tree lies and reads its header through a stream that lives only for this call. A
// failure to open or read is reported as 1009, with the handle, sector, size and name already set.
void TerravaTree::Initialize(short h, const SectorAddress& at, unsigned long size,
                             const std::string& treeName) {
  handle = h;
  sector = at;
  treeSize = static_cast<std::uint32_t>(size);
  name = treeName;
  StreamPtr s;
  try {
    s.reset(terrava_newBOBS(handle));
  } catch (const TerravaException&) {
    throw TerravaSrchException(1009, "terrava_newBOBS");
  }
  try {
    // Whole sectors are read, so the largest header (388 bytes) is loaded with it.
    s->seekg(sector, 200);
    *s >> headerSize >> attribute;
    *s += 1;
    dataSector = discsearch::readSectorAddress(*s);
    *s += 1;
    *s >> dataSize;
    // Either bit announces the prefecture table: 47 pairs of 8 bytes after the first 12, which
    // makes the 388-byte header. Without them the entries are not touched.
    if (attribute & 0x11) {
      for (auto& entry : prefectures) *s >> entry.offset >> entry.size;
    }
  } catch (const TerravaException&) {
    throw TerravaSrchException(1009, "TreeRead");
  }
}

void TerravaTree::GetTodoList(std::vector<std::string>& out) const {
  out.clear();
  if (!dividedByPrefecture()) return;
  for (int i = 0; i < kPrefectureCount; ++i) {
    if (prefectures[i].hasData()) out.push_back(prefectureNames()[i]);
  }
}

void TerravaIndexObject::Initialize(TerravaObjectByteStream* s, SectorAddress base, unsigned long at) {
  StreamPtr clone;
  try {
    // Reading through a clone leaves the caller's cursor and base where they were, so a walk can
    // go on with its own stream.
    clone = s->clone(true);
  } catch (const TerravaException&) {
    throw TerravaSrchException(1013, "clone");
  }
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  try {
    // Leaves room for the 10-byte head and the 14-byte telephone, so `next` cannot wrap before the
    // text loop makes its own check.
    if (at > kMax - 24) throw TerravaException(TerravaError::InconsistentData, "index object offset");
    clone->seekg(base, 0);
    std::uint32_t next = static_cast<std::uint32_t>(at);
    clone->seekg(next, 10);
    const discsearch::DataRecordHead head = discsearch::readDataRecordHead(*clone);
    attribute = head.attribute;
    kind = head.kind;
    longitude = head.longitude;
    latitude = head.latitude;
    next += 10;
    telephone.clear();
    if (attribute & 0x10) {
      clone->seekg(next, 14);
      telephone = discsearch::readPadded(*clone, 14);
      next += 14;
    }
    text.clear();
    // The mask includes the telephone bit, so a record with a telephone has its text read too. For
    // a record at 100 with attribute 0x10, the telephone is at 110 and the text starts at 124.
    if (attribute & 0xF0) {
      // 128-byte pieces until one holds a NUL; the medium's end bounds a piece chain without one.
      for (;;) {
        if (next > kMax - 128) throw TerravaException(TerravaError::InconsistentData, "index object text");
        clone->seekg(next, 128);
        const std::string piece = discsearch::readPadded(*clone, 128);
        text += piece;
        next += 128;
        // A piece shorter than 128 bytes held the closing NUL. A 200-byte text takes two pieces,
        // 128 and 72; one of exactly 128 takes a second, empty piece.
        if (piece.size() < 128) break;
      }
    }
  } catch (const TerravaException&) {
    throw TerravaSrchException(1013, "IndexObjectRead");
  }
}
