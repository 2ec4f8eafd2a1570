// One facility category of the disc as a facility search file: per prefecture either the disc's
// node and records or, when merging, the older card file's data where that is newer or the disc
// has none. The layout is made once all is read: node blocks from 2904 in table order, then the
// facility entries in the order of the key records that refer to them.

#include <cerrno>
#include <memory>
#include <optional>

#include "card/card_search_reader.h"
#include "card/extraction.h"
#include "disc/stream_reads.h"
#include "disc/tree_reader.h"
#include "platform/drive_folders.h"
#include "platform/system_error.h"
#include "search/terrava_srch_exception.h"
#include "terrava/terrava_exception.h"
#include "terrava/units.h"

namespace cardsearch {
namespace {

class FacilityBuilder final : public FacilityExportSink {
 public:
  FacilityBuilder(InstSrchFile& file, const std::string& mergePath, const DiscIdentity& disc,
                  const ExtractionHooks& hooks)
      : file_(file), mergePath_(mergePath), disc_(disc), hooks_(hooks) {}

  void beginFacilityRecord(const std::string& name, std::uint32_t tableOffset) override {
    file_.categoryName = name;
    file_.tableOffset = tableOffset;
  }

  void extract(TerravaTree& tree) override {
    std::unique_ptr<TerravaObjectByteStream> stream;
    try {
      stream.reset(terrava_newBOBS(tree.handle));
    } catch (const TerravaException&) {
      throw TerravaSrchException(1016, "terrava_newBOBS");
    }
    discsearch::TreeReader reader(tree, std::move(stream));
    if (tree.dividedByPrefecture()) {
      openMergeFile();
      for (int i = 0; i < kPrefectureCount; ++i) {
        hooks_.checkpoint();
        hooks_.progress(static_cast<unsigned>(i), kPrefectureCount);
        if (!keepCardData(i, tree.prefectures[static_cast<std::size_t>(i)])) takeDiscData(reader, tree, i);
      }
    }
    layOut();
  }

  unsigned long count(TerravaTree& tree) override {
    extract(tree);
    return file_.fileSize;
  }

  // A category the disc does not hold: the header and an empty table.
  void layOutEmpty() { layOut(); }

 private:
  void openMergeFile() {
    if (mergePath_.empty()) return;
    try {
      merge_.emplace(InstSrchFileReader::load(mergePath_));
    } catch (const CardFileError& error) {
      hooks_.problem({mergePath_, error.what()});  // damaged: the disc's data is taken for all
    } catch (const platform::SystemError& error) {
      // Not there: nothing to merge, unless the card's folder went with the card, which holds the
      // file. Any other failure is the card's, not a damaged file's, and its data, which may be
      // newer than the disc's, is not written over.
      const int number = error.errorNumber();
      const bool notThere = number == ENOENT || number == ENOTDIR;
      if (notThere && !platform::DriveFolders().driveGone(mergePath_)) return;
      throw TerravaSrchException(notThere ? 1022 : cardReadFailureCode(number), "InstSrchFileReader");
    }
  }

  // The older card file's data of prefecture i, when it is there and newer than the disc's or
  // the disc has none.
  bool keepCardData(int i, const DiscPrefectureEntry& discEntry) {
    if (!merge_) return false;
    const InstPrefEntry& card = merge_->entry(i);
    if (card.nodeBlockOffset == 0) return false;
    if (discEntry.hasData() && ParseDataDate(card.dataDate) <= ParseDataDate(disc_.dataDate)) return false;
    SrchNodeBlock block;
    std::vector<InstFacility> facilities;
    try {
      merge_->readPrefecture(i, block, facilities);
    } catch (const CardFileError& error) {
      hooks_.problem({mergePath_, error.what()});
      return false;
    }
    file_.prefectures.push_back(card);
    addBlock(i, std::move(block), std::move(facilities));
    return true;
  }

  void takeDiscData(discsearch::TreeReader& reader, const TerravaTree& tree, int i) {
    const DiscPrefectureEntry& discEntry = tree.prefectures[static_cast<std::size_t>(i)];
    InstPrefEntry entry;
    entry.dataSize = discEntry.size;
    if (!discEntry.hasData()) {
      file_.prefectures.push_back(entry);
      return;
    }
    entry.title = disc_.title;
    entry.dataDate = disc_.dataDate;
    file_.prefectures.push_back(entry);

    TerravaTreeNode node;
    try {
      reader.readRoot(node, discEntry.offset, discEntry.size);
    } catch (const TerravaException&) {
      throw TerravaSrchException(1016, "ReadNode");
    } catch (const TerravaSrchException&) {
      throw TerravaSrchException(1016, "ReadNode");
    }
    SrchNodeBlock block;
    block.longitude = node.GetPos().x;
    block.latitude = node.GetPos().y;
    block.count = node.GetNodeCellNum();
    block.attribute = node.GetAttribute();
    block.displaySize = node.GetDispKeySZ();
    block.compareSize = node.GetCellKeySZ();
    std::vector<InstFacility> facilities;
    for (const auto& cell : node.cells) {
      SrchCellRecord r;
      r.attribute = cell->GetAttribute();
      if (cell->IsPosition()) {
        // A place among the facilities: its record keeps the 12-byte position form and refers
        // to no facility entry.
        r.longitude = cell->GetPos().x;
        r.latitude = cell->GetPos().y;
        r.nextDisplaySize = cell->GetNextDispKeySZ();
        r.nextCompareSize = cell->GetNextCellKeySZ();
      } else {
        r.target = cell->GetDS();
        r.number = cell->GetSrchNum();
        r.compareKey = cell->GetCompString();
        r.displayKey = cell->GetDispString();
        r.compareSize = cell->GetCellKeySZ();
        r.displaySize = cell->GetDispKeySZ();
        facilities.push_back(readFacility(reader, tree, cell->GetDS()));
      }
      block.records.push_back(std::move(r));
    }
    addBlock(i, std::move(block), std::move(facilities));
  }

  InstFacility readFacility(discsearch::TreeReader& reader, const TerravaTree& tree, std::uint32_t ds) {
    TerravaObjectByteStream& s = *reader.stream();
    try {
      s.seekg(tree.dataSector, tree.dataSize);
    } catch (const TerravaException&) {
      throw TerravaSrchException(1016, "ReadObject");
    }
    InstFacility f;
    std::uint8_t kind = 0;
    try {
      s.seekg(ds);
      const discsearch::DataRecordHead head = discsearch::readDataRecordHead(s);
      f.attribute = head.attribute;
      kind = head.kind;
      f.longitude = head.longitude;
      f.latitude = head.latitude;
      if (f.attribute & 0x10) f.telephone = discsearch::readPadded(s, 14);
      f.text = discsearch::readPadded(s, 255);
    } catch (const TerravaException&) {
      throw TerravaSrchException(1016, "ReadItem");
    }
    f.categoryCode = hooks_.categoryCode(kind);
    return f;
  }

  void addBlock(int prefecture, SrchNodeBlock block, std::vector<InstFacility> facilities) {
    blockOwners_.push_back(prefecture);
    file_.nodeBlocks.push_back(std::move(block));
    for (InstFacility& f : facilities) file_.facilities.push_back(std::move(f));
  }

  // Offsets of the node blocks, then of the facility entries, then the file size. Only an entry
  // that got a node block points at one: a disc entry with a size but no usable offset stays 0.
  void layOut() {
    file_.prefectures.resize(kPrefectureCount);
    std::uint32_t offset = kInstSrchDataOffset;
    for (std::size_t b = 0; b < file_.nodeBlocks.size(); ++b) {
      file_.prefectures[static_cast<std::size_t>(blockOwners_[b])].nodeBlockOffset = offset;
      offset += file_.nodeBlocks[b].size();
    }
    std::size_t next = 0;
    for (SrchNodeBlock& block : file_.nodeBlocks) {
      for (SrchCellRecord& r : block.records) {
        if (r.isPosition()) continue;
        const InstFacility& f = file_.facilities.at(next++);
        r.target = offset;
        r.number = f.size();
        offset += r.number;
      }
    }
    file_.fileSize = offset;
  }

  InstSrchFile& file_;
  const std::string& mergePath_;
  const DiscIdentity& disc_;
  const ExtractionHooks& hooks_;
  std::optional<InstSrchFileReader> merge_;
  std::vector<int> blockOwners_;
};

}  // namespace

InstSrchFile extractFacilityFile(DiscIndexSet& set, const std::string& facilityName,
                                 const std::string& category, const std::string& mergePath,
                                 const DiscIdentity& disc, const ExtractionHooks& hooks) {
  InstSrchFile file;
  FacilityBuilder builder(file, mergePath, disc, hooks);
  if (set.FindFacilityTree(facilityName, category.c_str())) {
    set.ExtractFacilityData(facilityName, category, builder);
  } else {
    file.categoryName = category;
    builder.layOutEmpty();
  }
  return file;
}

}  // namespace cardsearch
