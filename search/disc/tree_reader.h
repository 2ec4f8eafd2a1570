#pragma once
// One search's stream over one index tree: roots, child runs, child places and data records,
// with every offset checked to fit the 32-bit positions of the stream.

#include <cstdint>
#include <limits>

#include "disc/disc_index.h"
#include "stream_reads.h"
#include "terrava/terrava_exception.h"

namespace discsearch {

class TreeReader {
 public:
  TreeReader(const TerravaTree& tree, StreamPtr stream) : tree_(tree), s_(std::move(stream)) {}

  TerravaObjectByteStream* stream() { return s_.get(); }

  void readRoot(TerravaTreeNode& node, std::uint32_t offset, std::uint32_t size) {
    node.Finalize();
    s_->seekg(tree_.sector, nodeOffset(offset), size);
    node.Initialize(s_.get(), 1);
  }
  // The run of cells that a key cell's DS points at, read with the key cell's sizes.
  void readRun(TerravaNodeCells& run, const TerravaNodeCell& key) {
    run.Finalize();
    s_->seekg(tree_.sector, 0);
    run.CreateNodeCells(s_.get(), nodeOffset(key.GetDS()), key.GetSrchNum(), key.GetDispKeySZ(),
                        key.GetCellKeySZ());
  }
  // The place of a child: the angles at bytes 2 and 6 of its first 16 bytes.
  MapCoord childPlace(const TerravaNodeCell& key) {
    return placeAt(tree_.sector, nodeOffset(key.GetDS()), 16);
  }
  // The place record in the data area that a last-level cell points at.
  MapCoord dataPlace(std::uint32_t ds) { return placeAt(tree_.dataSector, ds, 10); }

  std::uint32_t nodeOffset(std::uint64_t offset) const {
    const std::uint64_t at = offset + tree_.nodeBase();
    if (at > std::numeric_limits<std::uint32_t>::max()) {
      throw TerravaException(TerravaError::InconsistentData, "index offset");
    }
    return static_cast<std::uint32_t>(at);
  }

 private:
  MapCoord placeAt(const SectorAddress& base, std::uint32_t at, std::uint32_t bytes) {
    s_->seekg(base, at, bytes);
    IndexBytes record = loadedBytes(*s_, "index place");
    record.skip(2);
    MapCoord place;
    place.x = readDiscAngle(record);
    place.y = readDiscAngle(record);
    advancePast(*s_, record);
    return place;
  }

  const TerravaTree& tree_;
  StreamPtr s_;
};

}  // namespace discsearch
