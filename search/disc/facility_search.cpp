// The facility search over one facility tree: every facility of the tree, or of one prefecture
// when the tree is divided by prefecture, with its record from the data area.

#include <new>

#include "disc/disc_searches.h"
#include "disc/search_streams.h"
#include "search/terrava_srch_exception.h"
#include "stream_reads.h"
#include "terrava/terrava_exception.h"
#include "terrava/units.h"
#include "tree_reader.h"

using namespace discsearch;

namespace {

// Up to three tab-separated fields; empty fields are skipped, so later ones move up.
std::vector<std::string> splitFields(const std::string& text) {
  // Empty fields take no place in the result: "A\t\tB" gives {"A", "B"}, so B becomes the second
  // field. Each turn steps over the tab it found, and text after a third field is dropped.
  std::vector<std::string> fields;
  std::size_t i = 0;
  while (fields.size() < 3 && i < text.size()) {
    const std::size_t tab = text.find('\t', i);
    const std::size_t end = tab == std::string::npos ? text.size() : tab;
    if (end > i) fields.push_back(text.substr(i, end - i));
    i = end + 1;
  }
  return fields;
}

}  // namespace

void SearchFacilityTree(TerravaTree& tree, const std::string& prefectureKey, TerravaIndexItems& results,
                        platform::Event* cancel, const SearchStreams* streams) {
  std::uint32_t rootAt = 0;
  std::uint32_t rootSize = 0;
  if (tree.dividedByPrefecture()) {
    const auto& names = prefectureNames();
    int found = -1;
    // The key only has to begin with a prefecture name, so it may carry more address text after
    // it. An empty key matches no name. With no match, or a prefecture without data, the search
    // returns with nothing added and no error.
    for (int i = 0; i < kPrefectureCount && found < 0; ++i) {
      if (prefectureKey.compare(0, names[i].size(), names[i]) == 0) found = i;
    }
    if (found < 0 || !tree.prefectures[found].hasData()) return;
    rootAt = tree.prefectures[found].offset;
    rootSize = tree.prefectures[found].size;
  } else {
    // The node area is what the tree holds besides its 12-byte header and its data area.
    const std::uint64_t used = std::uint64_t{tree.dataSize} + 12;
    // Added in 64 bits so that a huge data size cannot wrap and pass this test. A tree of 100
    // bytes with 50 bytes of data leaves 100 - 62 = 38 bytes of nodes.
    if (tree.treeSize < used) throw TerravaSrchException(1016, "ReadNode");
    rootSize = static_cast<std::uint32_t>(tree.treeSize - used);
  }

  StreamPtr stream;
  try {
    stream = streams ? streams->newStream(tree.handle) : StreamPtr(terrava_newBOBS(tree.handle));
  } catch (const TerravaException&) {
    throw TerravaSrchException(1016, "terrava_newBOBS");
  }
  TreeReader reader(tree, std::move(stream));
  TerravaObjectByteStream& s = *reader.stream();
  TerravaTreeNode root;
  try {
    reader.readRoot(root, rootAt, rootSize);
  } catch (const TerravaException&) {
    throw TerravaSrchException(1016, "ReadNode");
  }
  try {
    // Moves the stream's base to the data area, so that the record offsets in the loop count from
    // there. It must come after the root is read, because the reader shares this stream.
    s.seekg(tree.dataSector, tree.dataSize);
  } catch (const TerravaException&) {
    throw TerravaSrchException(1016, "ReadObject");
  }
  std::uint32_t number = 0;
  for (const auto& cell : root.cells) {
    if (cancel && cancel->isSet()) return;
    if (!cell->isKey()) continue;
    std::unique_ptr<TerravaIndexItem> item;
    try {
      item = std::make_unique<TerravaIndexItem>();
    } catch (const std::bad_alloc&) {
      throw TerravaSrchException(1002, "SpotItem");
    }
    try {
      s.seekg(cell->GetDS());
      const DataRecordHead head = readDataRecordHead(s);
      item->attribute = head.attribute;
      item->kind = head.kind;
      item->longitude = head.longitude;
      item->latitude = head.latitude;
      // The telephone sits between the head and the text only when this bit is set. Reading it
      // unasked, or leaving it out, would start the text 14 bytes off.
      if (item->attribute & 0x10) item->telephone = readPadded(s, 14);
      const auto fields = splitFields(readPadded(s, 255));
      if (fields.size() > 0) item->name = fields[0];
      if (fields.size() > 1) item->address = fields[1];
      if (fields.size() > 2) item->comment = fields[2];
    } catch (const TerravaException&) {
      throw TerravaSrchException(1016, "ReadItem");
    }
    // Numbers start at 1 in each call and count key cells only, whatever `results` held before.
    // The item is appended once its record is complete, so a failed read leaves no half-filled
    // entry, while earlier ones stay.
    item->number = ++number;
    results.push_back(std::move(item));
  }
}
