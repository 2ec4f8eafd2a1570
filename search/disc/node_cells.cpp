// Cells, nodes and child runs of the disc's index trees.

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "disc/disc_index.h"
#include "search/terrava_srch_exception.h"
#include "stream_reads.h"
#include "terrava/terrava_exception.h"

using discsearch::advancePast;
using discsearch::IndexBytes;
using discsearch::loadedBytes;
using discsearch::readDiscAngle;
using discsearch::readPadded;

// The key sizes are not stored in the cell itself: the caller passes those of the node or of the
// type 3 cell before it. The cell's bytes must already be loaded and the cursor must stand on its
// first byte.
void TerravaNodeCell::Initialize(TerravaObjectByteStream* s, unsigned char d, unsigned char c) {
  dispKeySize = d;
  compKeySize = c;
  IndexBytes cell = loadedBytes(*s, "index cell");
  const std::size_t start = cell.position();
  attribute = cell.u8();
  if (type() > 4) {  // layout unknown: the attribute alone is kept
    advancePast(*s, cell);
    return;
  }
  cell.skip(1);
  if (type() == 3) {
    pos.x = readDiscAngle(cell);
    pos.y = readDiscAngle(cell);
    nextDispKeySize = cell.u8();
    nextCompKeySize = cell.u8();
    // The two size bytes belong to the cell even when its key sizes are smaller than they are.
    cell.seek(start + std::max<std::size_t>(12, std::size_t{10} + d + c));
    advancePast(*s, cell);
    return;
  }
  ds = cell.u32();
  searchNumber = cell.u32();
  // The strings are read through the stream's own cursor, so it must first be moved past the ten
  // fixed bytes. The compare string comes before the display string.
  advancePast(*s, cell);
  compString = readPadded(*s, c);
  dispString = readPadded(*s, d);
}

namespace {

std::unique_ptr<TerravaNodeCell> newCell() {
  try {
    return std::make_unique<TerravaNodeCell>();
  } catch (const std::bad_alloc&) {
    throw TerravaSrchException(1002, "Cell");
  }
}

// Reads one cell, turning a read failure into the index reader's code.
std::unique_ptr<TerravaNodeCell> readCell(TerravaObjectByteStream* s, unsigned char d, unsigned char c) {
  auto cell = newCell();
  try {
    cell->Initialize(s, d, c);
  } catch (const TerravaException&) {
    throw TerravaSrchException(1011, "CellRead");
  }
  return cell;
}

bool beginsWith(const char* key, std::size_t keyLength, const std::string& head) {
  return keyLength >= head.size() && std::memcmp(key, head.data(), head.size()) == 0;
}

}  // namespace

// Reads cells one after another from what is already loaded. A type 3 cell at any place in the run
// sets the key sizes for the cells after it, and counts as a cell itself.
unsigned long TerravaNodeCells::CreateNodeCells(TerravaObjectByteStream* s, unsigned long count,
                                                unsigned char d, unsigned char c) {
  unsigned long read = 0;
  for (; read < count; ++read) {
    auto cell = readCell(s, d, c);
    if (cell->type() == 3) {
      d = cell->GetNextDispKeySZ();
      c = cell->GetNextCellKeySZ();
    }
    cells.push_back(std::move(cell));
  }
  return read;
}

// Loads the run itself, in two steps, because the first cell may change the size of all the
// others. With d = 8, c = 4 and count = 5, 22 bytes are loaded first; if that cell is of type 3
// and names sizes 20 and 10, the other four are loaded as 4 * 40 = 160 bytes from at + 22. Later
// cells do not change the sizes here.
unsigned long TerravaNodeCells::CreateNodeCells(TerravaObjectByteStream* s, unsigned long at,
                                                unsigned long count, unsigned char d, unsigned char c) {
  if (count == 0) return 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  const std::uint64_t firstBytes = 10u + d + c;
  if (at > kMax) throw TerravaSrchException(1012, "CellsRead");
  try {
    s->seekg(static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(firstBytes));
  } catch (const TerravaException&) {
    throw TerravaSrchException(1012, "CellsRead");
  }
  auto first = readCell(s, d, c);
  if (first->type() == 3) {
    d = first->GetNextDispKeySZ();
    c = first->GetNextCellKeySZ();
  }
  cells.push_back(std::move(first));
  if (count == 1) return 1;
  // Computed in 64 bits: a damaged count must not wrap into a small read.
  const std::uint64_t restAt = at + firstBytes;
  const std::uint64_t restBytes = (10u + std::uint64_t{d} + c) * (count - 1);
  if (restAt > kMax || restBytes > kMax) throw TerravaSrchException(1012, "CellsRead");
  try {
    s->seekg(static_cast<std::uint32_t>(restAt), static_cast<std::uint32_t>(restBytes));
  } catch (const TerravaException&) {
    throw TerravaSrchException(1012, "CellsRead");
  }
  unsigned long read = 1;
  for (; read < count; ++read) cells.push_back(readCell(s, d, c));
  return read;
}

// Returns the first fitting key cell in list order, not the longest match, or null. The cell stays
// owned by this list. Without `prefix` the whole key must equal a string of the cell; with it, the
// key must begin with the cell's text.
const TerravaNodeCell* TerravaNodeCells::SearchNodeCell(const char* key, int prefix) const {
  const std::size_t keyLength = std::strlen(key);
  for (const auto& cell : cells) {
    if (!cell->isKey()) continue;
    const std::string& disp = cell->GetDispString();
    const std::string& comp = cell->GetCompString();
    if (!prefix) {
      // A display string as long as the key decides alone: if its bytes differ, the compare string
      // is not tried.
      if (disp.size() == keyLength) {
        if (std::memcmp(disp.data(), key, keyLength) == 0) return cell.get();
        continue;
      }
      if (comp.size() == keyLength && std::memcmp(comp.data(), key, keyLength) == 0) return cell.get();
      continue;
    }
    const std::string& text = disp.empty() ? comp : disp;
    std::string stem = text;
    // A closing bracket part is optional in the key: the cell "ABC(X)" fits the key "ABCD" through
    // its stem "ABC". The byte tests are sound in CP932, whose second bytes start at 0x40, above
    // both brackets.
    if (!text.empty() && text.back() == ')') {
      const auto bracket = text.find('(');
      stem = bracket == std::string::npos ? std::string() : text.substr(0, bracket);
    }
    if (beginsWith(key, keyLength, stem) || beginsWith(key, keyLength, text)) return cell.get();
  }
  return nullptr;
}

// Appends one item for each key cell with only its name filled in, and returns how many were
// added, not the size of `out`.
unsigned long TerravaNodeCells::CreateAllList(TerravaIndexItems& out) const {
  unsigned long added = 0;
  for (const auto& cell : cells) {
    if (!cell->isKey()) continue;
    try {
      auto item = std::make_unique<TerravaIndexItem>();
      item->name = cell->GetDispString();
      out.push_back(std::move(item));
    } catch (const std::bad_alloc&) {
      throw TerravaSrchException(1002, "SpotItem");
    }
    ++added;
  }
  return added;
}

// The fixed part is 16 bytes, and the cells follow it directly. With `withCells` the whole node
// must be loaded beforehand, since the cells are then read without another seek; otherwise the
// caller loads them later using the count and sizes kept here.
void TerravaTreeNode::Initialize(TerravaObjectByteStream* s, int withCells) {
  IndexBytes node = loadedBytes(*s, "index node");
  attribute = node.u8();
  node.skip(1);
  pos.x = readDiscAngle(node);
  pos.y = readDiscAngle(node);
  cellCount = node.u32();
  dispKeySize = node.u8();
  compKeySize = node.u8();
  advancePast(*s, node);
  if (withCells) CreateNodeCells(s, cellCount, dispKeySize, compKeySize);
}
