// The line records of a road-link chunk: checking them, reading them, and joining the pieces of
// one link into a single record.

#include "link_records.h"

#include <deque>
#include <limits>

#include "../render/record_bytes.h"
#include "../window/map_window_thread.h"
#include "route_drawing.h"
#include "terrava/delta_window.h"

namespace pictora {

using records::load;

// The pointers lead into the buffer's own bytes and hold only until the next chunk is read into
// it.
std::vector<const std::uint8_t*> ChunkRecords(const LayerRecordBuffer& buffer) {
  std::vector<const std::uint8_t*> out;
  const std::uint8_t* base = buffer.records();
  const std::uint32_t used = buffer.used;
  // `used` is a public field that anyone can set, and the checks below only compare with it, so it
  // is first held against the memory really allocated.
  if (used > buffer.size()) records::inconsistent();
  std::uint32_t off = 0;
  while (off < used) {
    records::need(off, 8, used);
    const std::uint16_t n = load<std::uint16_t>(base + off + 4);
    // A line without points has no ends to join or walk.
    if (n == 0) records::inconsistent();
    out.push_back(base + off);
    // A record of 3 points takes 8 + 24 = 32 bytes. Even 65535 points stay far below the 32-bit
    // limit.
    off += records::need(off, 8 + 8u * n, used);
  }
  return out;
}

int PointCount(const std::uint8_t* record) { return load<std::uint16_t>(record + 4); }

MapCoord PointOf(const std::uint8_t* record, int index) { return records::point(record + 8 + 8 * index); }

// The walk keeps a pointer into the record without copying it, so the record must outlive the
// walk.
LinkWalk LinkWalk::of(const std::uint8_t* record) {
  LinkWalk w;
  w.points = record + 8;
  w.count = PointCount(record);
  return w;
}

void ReadLinkChunks(LayerRecordBuffer& buffer, MapWindowThread& window, const TerravaUniqueLinkID3& link,
                    const std::function<void()>& chunk) {
  ReadLinkChunks(buffer, window, &link, 1, chunk);
}

// Calls `chunk` once for each filled buffer. The next read overwrites the same memory, so the
// callback must finish with its record pointers before it returns. With a count of 0 nothing is
// read and `used` keeps its old value.
void ReadLinkChunks(LayerRecordBuffer& buffer, MapWindowThread& window, const TerravaUniqueLinkID3* links,
                    std::uint16_t count, const std::function<void()>& chunk) {
  if (count == 0) return;
  TerravaDeltaReadState state;
  auto* records = reinterpret_cast<TerravaBackground*>(buffer.records());
  long n = terrava_readBackgroundLayer(window.deltaWindow(), count, links, 0, buffer.size(), records, &state);
  // A negative result ends the loop just like 0 does.
  while (n > 0) {
    buffer.used = static_cast<std::uint32_t>(n);
    chunk();
    n = terrava_readWithState(&state, buffer.size(), buffer.records());
  }
  buffer.used = 0;
}

namespace {

bool equal(const MapCoord& a, const MapCoord& b) { return a.x == b.x && a.y == b.y; }

// A run of records joined end to start, with the chain's first and last points.
struct LinkChain {
  std::deque<const std::uint8_t*> records;
  MapCoord first{}, last{};

  explicit LinkChain(const std::uint8_t* r)
      : records{r}, first(PointOf(r, 0)), last(PointOf(r, PointCount(r) - 1)) {}
  void append(LinkChain& other) {
    records.insert(records.end(), other.records.begin(), other.records.end());
    last = other.last;
  }
  void prepend(LinkChain& other) {
    records.insert(records.begin(), other.records.begin(), other.records.end());
    first = other.first;
  }
};

}  // namespace

// Grows chains by matching the last point of one piece with the first of another; pieces are not
// reversed. From A-B, C-D, B-C the first two make separate chains, then B-C extends the first to
// A-C and the later chain C-D completes A-D. The result points into `scratch` and holds until that
// changes.
const std::uint8_t* JoinLinkRecords(const LayerRecordBuffer& buffer, std::vector<std::uint8_t>& scratch) {
  const std::vector<const std::uint8_t*> all = ChunkRecords(buffer);
  if (all.empty()) records::inconsistent();
  std::vector<LinkChain> chains{LinkChain(all[0])};
  for (std::size_t k = 1; k < all.size(); ++k) {
    LinkChain piece(all[k]);
    std::size_t j = 0;
    bool appended = false, taken = false;
    for (; j < chains.size(); ++j) {
      if (equal(chains[j].last, piece.first)) {
        chains[j].append(piece);
        appended = taken = true;
        break;
      }
      if (equal(chains[j].first, piece.last)) {
        chains[j].prepend(piece);
        taken = true;
        break;
      }
    }
    if (!taken) {
      chains.push_back(piece);
      continue;
    }
    // The piece may have closed the gap to a later chain.
    for (std::size_t i = j + 1; i < chains.size(); ++i) {
      // Only the end that the new piece has just moved can touch a chain it did not touch before.
      if (appended ? equal(chains[i].first, chains[j].last) : equal(chains[i].last, chains[j].first)) {
        if (appended)
          chains[j].append(chains[i]);
        else
          chains[j].prepend(chains[i]);
        // The erased chain lies after j, so index j stays valid; the search stops there because
        // the list has shifted.
        chains.erase(chains.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
    }
  }
  // Whatever still touches chain 0 joins it; the rest is dropped.
  while (chains.size() >= 2) {
    if (equal(chains[1].first, chains[0].last))
      chains[0].append(chains[1]);
    else if (equal(chains[1].last, chains[0].first))
      chains[0].prepend(chains[1]);
    // Chain 1 goes whether it was joined or not, so each round shortens the list and the loop
    // ends.
    chains.erase(chains.begin() + 1);
  }

  const LinkChain& c = chains[0];
  std::size_t points = 0;
  // The point shared at a joint counts once: pieces of 3, 4 and 2 points give 3 + 3 + 1 = 7.
  for (std::size_t k = 0; k < c.records.size(); ++k) points += PointCount(c.records[k]) - (k > 0 ? 1 : 0);
  // The count field has 16 bits; a larger number would be cut and no longer match the points
  // copied.
  if (points > std::numeric_limits<std::uint16_t>::max()) records::inconsistent();
  scratch.assign(8 + 8 * points, 0);
  // The first four header bytes come from the piece at the chain's start, which after a prepend
  // need not be the first in the chunk.
  std::memcpy(scratch.data(), c.records[0], 4);
  const auto count = static_cast<std::uint16_t>(points);
  std::memcpy(scratch.data() + 4, &count, 2);
  std::uint8_t* out = scratch.data() + 8;
  for (std::size_t k = 0; k < c.records.size(); ++k) {
    // Later pieces leave out their first point, which repeats the end of the one before; copied
    // twice, it would look like a break in the line.
    const int skip = k > 0 ? 1 : 0;
    const std::size_t bytes = 8u * static_cast<std::size_t>(PointCount(c.records[k]) - skip);
    std::memcpy(out, c.records[k] + 8 + 8 * skip, bytes);
    out += bytes;
  }
  return scratch.data();
}

}  // namespace pictora
