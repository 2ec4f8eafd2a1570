// One city of the disc's address tree as an address search file. The city's towns become the
// records of the city node block; a town with blocks becomes a group G whose records are the
// block numbers, and a number with several sub-numbers ("1-2", "1-10") gets a sub-group of its
// own. Every last record points at a position entry. Offsets are kept relative while building and
// made absolute at the end, when the sizes of the node block and the groups are known.

#include <algorithm>
#include <cstdio>
#include <memory>

#include "card/extraction.h"
#include "disc/disc_searches.h"
#include "disc/stream_reads.h"
#include "disc/tree_reader.h"
#include "search/terrava_srch_exception.h"
#include "terrava/terrava_exception.h"
#include "terrava/units.h"

namespace cardsearch {
namespace {

constexpr std::uint8_t kGroupRecord = 0x40;
constexpr std::uint8_t kPlaceRecord = 0x10;
constexpr std::uint8_t kPositionRecord = 0x30;

std::uint8_t roundUpEven(std::size_t n) {
  return static_cast<std::uint8_t>(std::min<std::size_t>((n + 1) & ~std::size_t{1}, 254));
}

// A block number and what hangs from it: its own place, or its sub-numbers.
struct Bucket {
  int number = 0;
  std::uint32_t placeDS = 0;
  bool hasPlace = false;
  std::vector<std::pair<std::string, std::uint32_t>> rights;  // sub-number, DS
  std::uint8_t rightKeySize = 0;
};

SrchCellRecord positionHeader(std::int32_t longitude, std::int32_t latitude, std::uint8_t compareSize) {
  SrchCellRecord r;
  r.attribute = kPositionRecord;
  r.longitude = longitude;
  r.latitude = latitude;
  r.nextCompareSize = compareSize;
  r.nextDisplaySize = 0;
  return r;
}

SrchCellRecord keyRecord(std::uint8_t attribute, std::string key, std::uint8_t compareSize,
                         std::uint32_t number, std::uint32_t target) {
  SrchCellRecord r;
  r.attribute = attribute;
  r.compareKey = std::move(key);
  r.compareSize = compareSize;
  r.displaySize = 0;
  r.number = number;
  r.target = target;
  return r;
}

class AddressBuilder {
 public:
  AddressBuilder(DiscIndexSet& set, AddrSrchFile& file, const ExtractionHooks& hooks)
      : set_(set), file_(file), hooks_(hooks) {}

  void build(const std::string& prefecture, const std::string& city) {
    TerravaIndexItems cities;
    int flag = 0;
    // The prefecture's cities in a node of this extraction's own (empty for a prefecture the disc
    // lacks); a read failure throws 1015.
    TerravaTreeNode prefectureCities;
    ListAddressCitiesForExport(set_, nullptr, nullptr, prefecture, cities, flag, 1, prefectureCities);

    std::unique_ptr<TerravaObjectByteStream> stream;
    try {
      stream.reset(terrava_newBOBS(set_.addressTree.handle));
    } catch (const TerravaException&) {
      throw TerravaSrchException(1015, "terrava_newBOBS");
    }
    // The city is not written into the set's address walk: that is the search page's, which
    // names the blocks it lists by it.
    discsearch::TreeReader reader(set_.addressTree, std::move(stream));
    reader_ = &reader;

    const TerravaNodeCell* cityCell = prefectureCities.SearchNodeCell(city.c_str(), 1);
    // A city the disc does not hold would give an empty file: nothing is written for it.
    if (!cityCell) throw TerravaSrchException(1015, "ReadOazaCell");
    file_.city.count = cityCell->GetSrchNum() == 0 ? 0 : cityCell->GetSrchNum() - 1;
    file_.city.attribute = cityCell->GetAttribute();
    TerravaNodeCells towns;
    try {
      reader.readRun(towns, *cityCell);
    } catch (const TerravaException&) {
      throw TerravaSrchException(1015, "ReadOazaCell");
    } catch (const TerravaSrchException&) {
      throw TerravaSrchException(1015, "ReadOazaCell");
    }
    const unsigned count = static_cast<unsigned>(towns.cells.size());
    for (unsigned j = 0; j < count; ++j) {
      hooks_.checkpoint();
      hooks_.progress(j, count);
      town(*towns.cells[j]);
    }
    relocate();
  }

 private:
  void town(const TerravaNodeCell& cell) {
    if (cell.IsPosition()) {
      file_.city.longitude = cell.GetPos().x;
      file_.city.latitude = cell.GetPos().y;
      file_.city.displaySize = cell.GetNextDispKeySZ();
      file_.city.compareSize = cell.GetNextCellKeySZ();
      return;
    }
    SrchCellRecord record;
    record.target = groupOffset_;
    record.number = cell.GetSrchNum();
    record.attribute = cell.GetAttribute();
    record.compareKey = cell.GetCompString();
    record.displayKey = cell.GetDispString();
    record.compareSize = cell.GetCellKeySZ();
    record.displaySize = cell.GetDispKeySZ();

    TerravaNodeCells blocks;
    try {
      reader_->readRun(blocks, cell);
    } catch (const TerravaException&) {
      throw TerravaSrchException(1015, "ReadOazaCell");
    } catch (const TerravaSrchException&) {
      throw TerravaSrchException(1015, "ReadOazaCell");
    }
    try {
      if (blocks.cells.size() == 1) {
        record.attribute = kPlaceRecord;
        record.target = placeOffset();
        const MapCoord place = blocks.cells[0]->GetPos();
        file_.positions.push_back({place.x, place.y, 0});
      } else {
        group(blocks, record);
      }
    } catch (const TerravaException&) {
      throw TerravaSrchException(1015, "ReadAzaCell");
    } catch (const TerravaSrchException& e) {
      if (e.code == 1015) throw;
      throw TerravaSrchException(1015, "ReadAzaCell");
    }
    file_.city.records.push_back(std::move(record));
  }

  void group(const TerravaNodeCells& blocks, SrchCellRecord& townRecord) {
    std::vector<Bucket> buckets;
    MapCoord place;
    std::uint8_t leftKeySize = 0;
    for (const auto& cell : blocks.cells) {
      if (cell->IsPosition()) {
        place = cell->GetPos();
        continue;
      }
      if ((cell->GetAttribute() & 0xF0) != kPlaceRecord) continue;
      const std::string& key = cell->GetCompString();
      const auto dash = key.find('-');
      const std::string left = key.substr(0, dash);
      const std::string right = dash == std::string::npos ? std::string() : key.substr(dash + 1);
      const int number = std::atoi(left.c_str());
      auto bucket = std::find_if(buckets.begin(), buckets.end(),
                                 [number](const Bucket& b) { return b.number == number; });
      if (bucket == buckets.end()) {
        Bucket made;
        made.number = number;
        buckets.push_back(std::move(made));
        bucket = buckets.end() - 1;
        leftKeySize = std::max<std::uint8_t>(
            leftKeySize, static_cast<std::uint8_t>(std::min<std::size_t>(left.size() + 2, 254)));
      }
      if (!right.empty()) {
        bucket->rights.emplace_back(right, cell->GetDS());
        bucket->rightKeySize = std::max(bucket->rightKeySize, roundUpEven(right.size()));
      } else {
        bucket->placeDS = cell->GetDS();
        bucket->hasPlace = true;
      }
    }
    leftKeySize = roundUpEven(leftKeySize);

    SrchGroup g{positionHeader(place.x, place.y, leftKeySize)};
    for (const Bucket& bucket : buckets) {
      char text[16];
      if (!bucket.rights.empty()) {
        const auto k = static_cast<std::uint32_t>(bucket.rights.size());
        std::snprintf(text, sizeof text, "%d -", bucket.number);
        g.push_back(keyRecord(kGroupRecord, text, leftKeySize, k + 1, groupOffset_));
        SrchGroup h{positionHeader(0, 0, bucket.rightKeySize)};
        groupOffset_ += 12 + (bucket.rightKeySize + 10u) * k;
        double longitudes = 0;
        double latitudes = 0;
        for (const auto& [right, ds] : bucket.rights) {
          h.push_back(keyRecord(kPlaceRecord, right, bucket.rightKeySize, 1, placeOffset()));
          const SrchPosition p = dataPlace(ds);
          longitudes += p.longitude;
          latitudes += p.latitude;
          file_.positions.push_back(p);
        }
        h[0].longitude = static_cast<std::int32_t>(longitudes / k);
        h[0].latitude = static_cast<std::int32_t>(latitudes / k);
        file_.groups.push_back(std::move(h));
      } else {
        std::snprintf(text, sizeof text, "%d", bucket.number);
        g.push_back(keyRecord(kPlaceRecord, text, leftKeySize, 1, placeOffset()));
        file_.positions.push_back(dataPlace(bucket.placeDS));
      }
    }
    const auto records = static_cast<std::uint32_t>(g.size());
    // The town refers to its group whatever type the disc gave its cell.
    townRecord.attribute = static_cast<std::uint8_t>(kGroupRecord | (townRecord.attribute & 0x0F));
    townRecord.target = groupOffset_;
    townRecord.number = records;
    groupOffset_ += 12 + (leftKeySize + 10u) * (records - 1);
    file_.groups.push_back(std::move(g));
  }

  // The place record in the data area: attribute, a byte not read, the two angles.
  SrchPosition dataPlace(std::uint32_t ds) {
    TerravaObjectByteStream& s = *reader_->stream();
    s.seekg(set_.addressTree.dataSector, ds, 10);
    const discsearch::DataRecordHead head = discsearch::readDataRecordHead(s);
    return {head.longitude, head.latitude, head.attribute};
  }

  std::uint32_t placeOffset() {
    const std::uint32_t at = placeOffset_;
    placeOffset_ += kSrchPositionEntrySize;
    return at;
  }

  // Offsets relative to the groups and to the position entries become file offsets.
  void relocate() {
    const std::uint32_t base = kAddrSrchHeaderSize + file_.city.size();
    std::uint32_t end = base;
    for (const SrchGroup& g : file_.groups) end += groupSize(g);
    const auto place = [&](SrchCellRecord& r) {
      if (r.isPosition()) return;
      if (r.type() == kGroupRecord)
        r.target += base;
      else if (r.attribute & kPlaceRecord)
        r.target += end;
    };
    for (SrchCellRecord& r : file_.city.records) place(r);
    for (SrchGroup& g : file_.groups) {
      for (SrchCellRecord& r : g) place(r);
    }
    file_.fileSize = end + kSrchPositionEntrySize * static_cast<std::uint32_t>(file_.positions.size());
  }

  DiscIndexSet& set_;
  AddrSrchFile& file_;
  const ExtractionHooks& hooks_;
  discsearch::TreeReader* reader_ = nullptr;
  std::uint32_t groupOffset_ = 0;
  std::uint32_t placeOffset_ = 0;
};

}  // namespace

AddrSrchFile extractAddressFile(DiscIndexSet& set, const std::string& prefecture, const std::string& city,
                                const DiscIdentity& disc, const ExtractionHooks& hooks) {
  AddrSrchFile file;
  file.discTitle = disc.title;
  file.dataDate = disc.dataDate;
  file.cityName = city;
  AddressBuilder(set, file, hooks).build(prefecture, city);
  return file;
}

}  // namespace cardsearch
