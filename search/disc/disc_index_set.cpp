// The search indexes of the open disc: where the label points to them, the tree list, and the
// facility trees by name and category.

#include <new>
#include <set>

#include "disc/disc_index.h"
#include "disc/disc_searches.h"
#include "disc/search_streams.h"
#include "search/terrava_srch_exception.h"
#include "stream_reads.h"
#include "terrava/terrava_exception.h"
#include "terrava/units.h"

using discsearch::StreamPtr;

namespace {

constexpr std::uint32_t kCurrentFormat = 0x01000004;
constexpr std::uint32_t kOlderFormat = 0x00010000;
constexpr std::uint16_t kEndOfChain = 0xFFFF;

// The link is the offset of the next record within the tree list. The sector address is at offset
// 12 of the record and the tree size at 16, followed by the category count, the name length and
// the name.
struct TreeListRecord {
  std::uint16_t link = 0;
  SectorAddress tree;
  std::uint32_t treeSize = 0;
  std::uint8_t categoryCount = 0;
  std::string name;
};

// Turns a failed allocation into the search's own exception, with the field's name as its text;
// other exceptions pass through unchanged.
std::string readName(TerravaObjectByteStream& s, std::uint32_t n, const char* what) {
  try {
    return discsearch::readPadded(s, n);
  } catch (const std::bad_alloc&) {
    throw TerravaSrchException(1002, what);
  }
}

// A record at an offset of the tree list; the cursor ends right after its name.
TreeListRecord readRecord(TerravaObjectByteStream& s, std::uint32_t at) {
  TreeListRecord r;
  s.seekg(at);
  s >> r.link;
  s.seekg(at + 12);
  r.tree = discsearch::readSectorAddress(s);
  // Seeks again so that the size is read from its fixed offset, wherever reading the sector
  // address left the cursor.
  s.seekg(at + 16);
  s >> r.treeSize >> r.categoryCount;
  std::uint8_t n;
  s >> n;
  r.name = readName(s, n, "Name");
  return r;
}

// Links chain records by offset; a link seen before would walk the chain for ever.
void checkNotVisited(std::set<std::uint32_t>& seen, std::uint32_t at) {
  if (!seen.insert(at).second) throw TerravaSrchException(1008, "SpotSrch");
}

std::unique_ptr<FacilityTreeEntry> newEntry() {
  try {
    return std::make_unique<FacilityTreeEntry>();
  } catch (const std::bad_alloc&) {
    throw TerravaSrchException(1002, "Tree");
  }
}

// Resets field by field because the node's base class deletes copy assignment, so a fresh node
// can't be assigned over it. Finalize clears just the cells.
void forgetNode(TerravaTreeNode& node) {
  node.Finalize();
  node.attribute = 0;
  node.pos = MapCoord{};
  node.cellCount = 0;
  node.dispKeySize = 0;
  node.compKeySize = 0;
}

}  // namespace

DiscIndexSet::~DiscIndexSet() {
  facilities.clear();
  engineState = 0;
  loaded = false;
}

DiscIndexSet& DiscIndexSet::instance() {
  static DiscIndexSet set;
  return set;
}

// Destroys the facility entries, so pointers from FindFacilityTree are invalid afterwards.
// engineState, olderFormat and ownStreams keep their values.
void DiscIndexSet::Reset() {
  addressTree = TerravaTree{};
  telephoneTree = TerravaTree{};
  walk.prefecture = DiscPrefectureEntry{};
  walk.prefectureName.clear();
  walk.prefectureIndex = -1;
  forgetNode(walk.cities);
  walk.cityName.clear();
  walk.towns.Finalize();
  ClearFacilityTrees();
  loaded = false;
}

// The facility trees aren't copied, so facility lookups here don't see those of the other set. The
// streams are made last because they take their handles from the trees just copied.
void DiscIndexSet::CopySearchTrees(const DiscIndexSet& other) {
  addressTree = other.addressTree;
  telephoneTree = other.telephoneTree;
  engineState = other.engineState;
  loaded = other.loaded;
  olderFormat = other.olderFormat;
  ownStreams = std::make_shared<discsearch::SearchStreams>(
      std::initializer_list<short>{addressTree.handle, telephoneTree.handle});
}

void DiscIndexSet::CloseStreams() {
  // ownStreams is closed but not released, so NewStream keeps asking it and doesn't fall back to
  // the map handle.
  if (ownStreams) ownStreams->close();
}

StreamPtr DiscIndexSet::NewStream(short handle) const {
  return ownStreams ? ownStreams->newStream(handle) : StreamPtr(terrava_newBOBS(handle));
}

// Checks the map disc's label first, then follows the info disc's label to the tree list. loaded
// is cleared by Reset and set again at the very end, so it stays false when any step throws.
void DiscIndexSet::ReadIndexes(short infoHandle, short mapHandle) {
  // A disc without a telephone tree or facility trees must not keep those of the disc before.
  Reset();
  {
    StreamPtr s(terrava_newBOBS(mapHandle));
    s->seekgDiscLabel();
    std::uint32_t format;
    (*s + 988) >> format;
    olderFormat = false;
    if (format != kCurrentFormat) {
      std::uint32_t older;
      (*s + 1022) >> older;
      if (older != kOlderFormat) throw TerravaSrchException(1008, "CircumSrch");
      // Remembered for the info disc below: its list may be read the older way just when the map
      // disc had the older format.
      olderFormat = true;
    }
    s->seekg(std::uint32_t{864});
    discsearch::readSectorAddress(*s);  // the circumference index; only its presence matters here
  }
  if (infoHandle < 0) throw TerravaSrchException(1008, "SpotSrch");

  StreamPtr s(terrava_newBOBS(infoHandle));
  s->seekgDiscLabel();
  std::uint32_t format;
  (*s + 988) >> format;
  // The current format takes one step more: the label gives an area, and offsets 16 and 20 within
  // that area give the tree list. In the older format the label points to the list itself. Either
  // way the stream ends up on the list, whose offsets ReadTreeList counts from 0.
  if (format == kCurrentFormat) {
    s->seekg(std::uint32_t{1004});
    const SectorAddress area = discsearch::readSectorAddress(*s);
    std::uint32_t areaBytes;
    (*s + 1008) >> areaBytes;
    if (area.isEmpty() || areaBytes == 0) throw TerravaSrchException(1008, "SpotSrch");
    s->seekg(area, areaBytes);
    s->seekg(std::uint32_t{16});
    const SectorAddress list = discsearch::readSectorAddress(*s);
    std::uint16_t listBytes;
    (*s + 20) >> listBytes;
    s->seekg(list, listBytes);
  } else if (olderFormat) {
    s->seekg(std::uint32_t{1014});
    const SectorAddress list = discsearch::readSectorAddress(*s);
    std::uint32_t listBytes;
    (*s + 1018) >> listBytes;
    s->seekg(list, listBytes);
  } else {
    throw TerravaSrchException(1008, "SpotSrch");
  }
  ReadTreeList(infoHandle, s.get());
  loaded = true;
}

// The order of the chain gives the records their meaning: the first is the address tree, the
// second the telephone tree, and the rest are facilities. A link of 0 ends the chain here, as
// offset 0 is the address record itself. If it ends early, the later trees stay as Reset left
// them.
void DiscIndexSet::ReadTreeList(short handle, TerravaObjectByteStream* s) {
  const TreeListRecord address = readRecord(*s, 0);
  addressTree.Initialize(handle, address.tree, address.treeSize, address.name);
  if (address.link == kEndOfChain || address.link == 0) return;
  const TreeListRecord phone = readRecord(*s, address.link);
  telephoneTree.Initialize(handle, phone.tree, phone.treeSize, phone.name);
  if (phone.link == kEndOfChain || phone.link == address.link || phone.link == 0) return;
  s->seekg(phone.link);
  ReadFacilityTrees(handle, s);
}

// Starts at the cursor, so the caller must seek to the first facility record. A record without
// categories gives one entry, otherwise each category gives its own; a record with 3 categories
// adds 3 entries under the same name. Here just kEndOfChain ends the chain, not 0.
void DiscIndexSet::ReadFacilityTrees(short handle, TerravaObjectByteStream* s) {
  std::set<std::uint32_t> seenRecords;
  for (;;) {
    const auto at = static_cast<std::uint32_t>(discsearch::offsetOf(*s));
    checkNotVisited(seenRecords, at);
    const TreeListRecord record = readRecord(*s, at);
    if (record.categoryCount == 0) {
      auto entry = newEntry();
      entry->name = record.name;
      entry->tree.Initialize(handle, record.tree, record.treeSize, record.name);
      facilities.push_back(std::move(entry));
    }
    std::set<std::uint32_t> seenCategories;
    for (int i = 0; i < record.categoryCount; ++i) {
      // The first category directly follows the record's name, where readRecord left the cursor;
      // later ones are reached through the link. The count ends this loop, not the link.
      const auto catAt = static_cast<std::uint32_t>(discsearch::offsetOf(*s));
      checkNotVisited(seenCategories, catAt);
      std::uint16_t link;
      *s >> link;
      const SectorAddress tree = discsearch::readSectorAddress(*s);
      *s += 1;
      std::uint32_t size;
      std::uint8_t m;
      *s >> size >> m;
      *s += 1;
      const std::string category = readName(*s, m, "CatName");
      auto entry = newEntry();
      entry->name = record.name;
      entry->categoryName = category;
      entry->tree.Initialize(handle, tree, size, category);
      facilities.push_back(std::move(entry));
      s->seekg(link);
    }
    if (record.link == kEndOfChain) break;
    s->seekg(record.link);
  }
}

// Compares the category with the tree's name, not with categoryName, which fits what
// ListFacilityCategories returns. A null category counts as an empty one, and the first match
// wins. The set keeps ownership; the pointer survives added entries, because each entry is
// allocated on its own.
TerravaTree* DiscIndexSet::FindFacilityTree(const std::string& name, const char* category) {
  const std::string wanted = category ? category : "";
  for (auto& entry : facilities) {
    if (entry->name == name && entry->tree.GetTreeName() == wanted) return &entry->tree;
  }
  return nullptr;
}

// Skips a name just when it repeats the one before, which is enough for the categories of one
// record as they are stored together. Entries A, A, B, A give A, B, A.
void DiscIndexSet::ListFacilityNames(std::vector<std::string>& out) const {
  std::string last;
  for (const auto& entry : facilities) {
    if (entry->name != last) {
      out.push_back(entry->name);
      last = entry->name;
    }
  }
}

void DiscIndexSet::ListFacilityCategories(const std::string& name, std::vector<std::string>& out) const {
  for (const auto& entry : facilities) {
    if (entry->name == name && !entry->tree.GetTreeName().empty()) out.push_back(entry->tree.GetTreeName());
  }
}

// An unknown name and category leave out as it was, without an error; SearchFacility does the
// same.
void DiscIndexSet::GetFacilityTodoList(const std::string& name, const std::string& category,
                                       std::vector<std::string>& out) {
  if (TerravaTree* tree = FindFacilityTree(name, category.c_str())) tree->GetTodoList(out);
}

void DiscIndexSet::SearchFacility(const std::string& name, const std::string& category,
                                  const std::string& prefecture, TerravaIndexItems& out) {
  if (TerravaTree* tree = FindFacilityTree(name, category.c_str()))
    SearchFacilityTree(*tree, prefecture, out);
}

void DiscIndexSet::ExtractFacilityData(const std::string& name, const std::string& category,
                                       FacilityExportSink& sink) {
  TerravaTree* tree = FindFacilityTree(name, category.c_str());
  if (!tree) return;
  // The record is begun before the extraction, and not at all when no tree matches, so the sink is
  // then left untouched.
  sink.beginFacilityRecord(category, 272);
  sink.extract(*tree);
}

unsigned long DiscIndexSet::CountFacilityData(const std::string& name, const std::string& category,
                                              FacilityExportSink& sink) {
  TerravaTree* tree = FindFacilityTree(name, category.c_str());
  // A result of 0 can also mean that no tree has this name and category.
  return tree ? sink.count(*tree) : 0;
}
