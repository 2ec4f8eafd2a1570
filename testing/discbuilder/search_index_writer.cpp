/*
 * Serialises search trees, then the list that names them, then whatever makes the label lead to
 * that list. Each tree is built in two buffers, nodes and data, whose offsets are patched into the
 * cells once the targets are written. The tree is then placed on the disc as header, padded node
 * area and data area. The order is fixed by the addresses: the list needs the sectors and sizes of
 * the finished trees, and the search area or label needs the sector of the finished list.
 */
#include "testing/discbuilder/search_index_writer.h"

#include <algorithm>
#include <stdexcept>

namespace discbuilder {

namespace {

// Also the limit for prefecture indexes: writeTree looks them up with a checked access, so an
// index outside 0 to 46 throws.
constexpr int kPrefectures = 47;
constexpr std::uint32_t kCurrentFormat = 0x01000004;
constexpr std::uint32_t kOlderFormat = 0x00010000;

// Angle fields are 4 bytes: the 24-bit angle and a byte that is not read.
void angle(ByteWriter& w, std::int32_t v) { w.discAngle(v).u8(0); }

// Keeps the cells of a run contiguous by writing the whole run first and its children behind it.
// Child offsets count from the start of the node buffer, record offsets from the start of the data
// buffer.
class TreeWriter {
 public:
  explicit TreeWriter(AddressForm form) : nodes_(form), data_(form) {}

  // A root node (header and cells) and, after it, the children of its cells; returns its offset
  // and the bytes of the node itself.
  std::pair<std::uint32_t, std::uint32_t> writeRoot(const IndexRootSpec& root) {
    const auto offset = static_cast<std::uint32_t>(nodes_.size());
    nodes_.at(offset).u8(root.attribute).u8(0);
    angle(nodes_, root.longitude);
    angle(nodes_, root.latitude);
    nodes_.u32(root.cellCount.value_or(static_cast<std::uint32_t>(root.cells.size())));
    nodes_.u8(root.displaySize).u8(root.compareSize);
    auto pending = writeCells(root.cells, root.displaySize, root.compareSize);
    // Measured before resolve appends the child runs, so it covers only the 16-byte header and the
    // root's own cells.
    const auto size = static_cast<std::uint32_t>(nodes_.size()) - offset;
    resolve(pending);
    return {offset, size};
  }

  ByteWriter& nodes() { return nodes_; }
  ByteWriter& data() { return data_; }

 private:
  // Remembers a key cell whose pointer fields are still open. It points into the recipe, and d and
  // c are the key sizes in force at that cell, which its child run starts with.
  struct Pending {
    std::size_t at;
    const IndexCellSpec* cell;
    std::uint8_t d, c;
  };

  std::vector<Pending> writeCells(const std::vector<IndexCellSpec>& cells, std::uint8_t d, std::uint8_t c) {
    std::vector<Pending> pending;
    for (const auto& cell : cells) {
      const std::size_t start = nodes_.size();
      nodes_.at(start);
      switch (cell.kind) {
        case IndexCellSpec::Kind::Raw:
          nodes_.u8(static_cast<std::uint8_t>((cell.type << 4) | cell.lowBits));
          break;
        case IndexCellSpec::Kind::Position:
          nodes_.u8(static_cast<std::uint8_t>(0x30 | cell.lowBits)).u8(0);
          angle(nodes_, cell.longitude);
          angle(nodes_, cell.latitude);
          nodes_.u8(cell.nextDisplaySize).u8(cell.nextCompareSize);
          // Pads the position cell to the length of a key cell, 10 + d + c bytes, using the sizes
          // in force before it; only then do the new sizes take over for the cells that follow.
          // With d + c below 2 nothing is padded and the cell is longer than a key cell.
          nodes_.zeros(std::max(0, d + c - 2));
          d = cell.nextDisplaySize;
          c = cell.nextCompareSize;
          break;
        case IndexCellSpec::Kind::Key:
          nodes_.u8(static_cast<std::uint8_t>((cell.type << 4) | cell.lowBits)).u8(0);
          // Placeholders that hold the space; resolve overwrites both fields.
          nodes_.u32(cell.ds.value_or(0)).u32(cell.searchNumber.value_or(0));
          nodes_.text(cell.compare, c, '\0').text(cell.display, d, '\0');
          pending.push_back({start, &cell, d, c});
          break;
      }
    }
    return pending;
  }

  // Recurses through resolve, so a run's descendants are all written before it returns. A run
  // shared by two cells is written once for each of them.
  std::uint32_t writeRun(const IndexRun& run, std::uint8_t d, std::uint8_t c) {
    const auto offset = static_cast<std::uint32_t>(nodes_.size());
    resolve(writeCells(run.cells, d, c));
    return offset;
  }

  // A child wins over a record, and a cell with neither gets zeros. A child run of 3 cells landing
  // at node offset 68 gives the pair 68 and 3; a record gives its data offset and 0. Values set in
  // the recipe replace the computed ones, but the child or record is still written.
  void resolve(const std::vector<Pending>& pending) {
    for (const auto& p : pending) {
      std::uint32_t ds = 0;
      std::uint32_t count = 0;
      if (p.cell->child) {
        ds = writeRun(*p.cell->child, p.d, p.c);
        count = static_cast<std::uint32_t>(p.cell->child->cells.size());
      } else if (p.cell->record) {
        ds = static_cast<std::uint32_t>(data_.size());
        data_.at(ds).bytes(*p.cell->record);
      }
      // Skips the cell's two leading bytes to reach the placeholders, then the next line returns
      // the writer to the end.
      nodes_.at(p.at + 2).u32(p.cell->ds.value_or(ds)).u32(p.cell->searchNumber.value_or(count));
      nodes_.at(nodes_.size());
    }
  }

  ByteWriter nodes_;
  ByteWriter data_;
};

WrittenTree writeTree(DiscBuilder& disc, const IndexTreeSpec& recipe, const std::string& name) {
  TreeWriter w(disc.addressForm());
  // A prefecture without a root keeps this entry: offset 0xFFFFFFFF, size 0.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> table(kPrefectures, {0xFFFFFFFFu, 0});
  // Must be written before the prefecture roots to land at node offset 0.
  if (recipe.root) w.writeRoot(*recipe.root);
  for (const auto& [index, root] : recipe.prefectureRoots) table.at(index) = w.writeRoot(root);
  for (const auto& [index, entry] : recipe.prefectureOverrides) table.at(index) = entry;

  WrittenTree t;
  // 12 fixed bytes, plus 47 table entries of 8 bytes when the table is present. The test must
  // match the one that writes the table below, or the table and the node area would overlap.
  t.headerSize = (recipe.attribute & 0x11) ? 388 : 12;
  const std::uint32_t headerAndNodes = t.headerSize + static_cast<std::uint32_t>(w.nodes().size());
  // Rounds up so that the data area starts on a sector boundary. With 2048-byte sectors, 388
  // header bytes and 1700 node bytes make 2088, which becomes 4096, leaving a node area of 3708
  // bytes.
  const std::uint32_t padded = (headerAndNodes + kSectorSize - 1) / kSectorSize * kSectorSize;
  t.nodeBytes = padded - t.headerSize;
  t.dataBytes = static_cast<std::uint32_t>(w.data().size());
  t.treeBytes = padded + t.dataBytes;
  t.section = disc.reserveSection("search tree " + name, std::max<std::uint32_t>(t.treeBytes, 1));
  t.dataSector = t.section.firstSector + padded / kSectorSize;

  ByteWriter out = disc.newWriter(t.treeBytes);
  out.at(0).u16(t.headerSize).u8(recipe.attribute).u8(0).sectorAddress(t.dataSector).u8(0).u32(t.dataBytes);
  if (recipe.attribute & 0x11) {
    for (const auto& [offset, size] : table) out.u32(offset).u32(size);
  }
  out.at(t.headerSize).bytes(w.nodes().data());
  out.at(padded).bytes(w.data().data());
  disc.fillSection(t.section, out.data());
  return t;
}

// One entry of the tree list, with either a tree or categories. The trees are borrowed from the
// layout, not owned.
struct ListRecord {
  std::string name;
  const WrittenTree* tree = nullptr;
  std::vector<std::pair<std::string, const WrittenTree*>> categories;
  // Must equal what the list loop writes, 22 or 12 fixed bytes plus the name, since the links are
  // computed from it.
  std::size_t bytes() const {
    std::size_t n = 22 + name.size();
    for (const auto& c : categories) n += 12 + c.first.size();
    return n;
  }
};

}  // namespace

IndexCellSpec IndexCellSpec::key(std::uint8_t type, std::string compare, std::string display) {
  IndexCellSpec c;
  c.type = type;
  c.compare = std::move(compare);
  c.display = std::move(display);
  return c;
}

IndexCellSpec IndexCellSpec::position(std::int32_t longitude, std::int32_t latitude, std::uint8_t nextDisplay,
                                      std::uint8_t nextCompare) {
  IndexCellSpec c;
  c.kind = Kind::Position;
  c.type = 3;
  c.longitude = longitude;
  c.latitude = latitude;
  c.nextDisplaySize = nextDisplay;
  c.nextCompareSize = nextCompare;
  return c;
}

std::vector<std::uint8_t> encodePlaceRecord(std::int32_t longitude, std::int32_t latitude,
                                            std::uint8_t attribute) {
  ByteWriter w;
  w.u8(attribute).u8(0);
  angle(w, longitude);
  angle(w, latitude);
  return w.take();
}

std::vector<std::uint8_t> encodeFacilityRecord(std::uint8_t attribute, std::uint8_t kind,
                                               std::int32_t longitude, std::int32_t latitude,
                                               const std::string& telephone, const std::string& text) {
  ByteWriter w;
  w.u8(attribute).u8(kind);
  angle(w, longitude);
  angle(w, latitude);
  // The telephone field exists only when this bit is set, so the text starts at byte 10 or at byte
  // 24.
  if (attribute & 0x10) w.text(telephone, 14, '\0');
  w.text(text, 255, '\0');
  return w.take();
}

std::vector<std::uint8_t> encodeIndexObject(std::uint8_t attribute, std::uint8_t kind, std::int32_t longitude,
                                            std::int32_t latitude, const std::string& telephone,
                                            const std::string& text) {
  ByteWriter w;
  w.u8(attribute).u8(kind);
  angle(w, longitude);
  angle(w, latitude);
  if (attribute & 0x10) w.text(telephone, 14, '\0');
  // Always leaves room for a NUL: 127 characters take 128 bytes, but 128 take 256.
  if (attribute & 0xF0) w.text(text, (text.size() / 128 + 1) * 128, '\0');
  return w.take();
}

SearchIndexLayout writeSearchIndexes(DiscBuilder& disc, const SearchIndexSpec& recipe) {
  if (!recipe.facilities.empty() && !recipe.telephone) {
    throw std::invalid_argument("facility trees follow the telephone tree in the tree list");
  }
  SearchIndexLayout layout;
  layout.address = writeTree(disc, recipe.address, recipe.addressName);
  if (recipe.telephone) layout.telephone = writeTree(disc, *recipe.telephone, recipe.telephoneName);
  // Counts one tree for a facility without categories, otherwise one per category. This must cover
  // every push_back below, because a reallocation would leave the records' tree pointers dangling.
  std::size_t trees = 0;
  for (const auto& f : recipe.facilities) trees += std::max<std::size_t>(1, f.categories.size());
  // Records point into this list while it grows.
  layout.facilityTrees.reserve(trees);
  std::vector<ListRecord> records;
  records.push_back({recipe.addressName, &layout.address, {}});
  if (layout.telephone) records.push_back({recipe.telephoneName, &*layout.telephone, {}});
  for (const auto& f : recipe.facilities) {
    ListRecord r{f.name, nullptr, {}};
    if (f.categories.empty()) {
      layout.facilityTrees.push_back(writeTree(disc, f.tree, f.name));
      r.tree = &layout.facilityTrees.back();
    }
    for (const auto& [category, tree] : f.categories) {
      layout.facilityTrees.push_back(writeTree(disc, tree, category));
      r.categories.emplace_back(category, &layout.facilityTrees.back());
    }
    records.push_back(std::move(r));
  }

  ByteWriter list = disc.newWriter();
  std::size_t at = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const ListRecord& r = records[i];
    const std::size_t next = at + r.bytes();
    // Links are byte offsets from the start of the list, and the last record gets 0xFFFF. A first
    // record named ADDRESS takes 29 bytes, so its link is 29.
    const std::uint16_t link = i + 1 < records.size() ? u16Size(next) : 0xFFFF;
    list.at(at).u16(link).zeros(10);
    list.sectorAddress(r.tree ? r.tree->section.firstSector : 0).u8(0).u32(r.tree ? r.tree->treeBytes : 0);
    list.u8(static_cast<std::uint8_t>(r.categories.size())).u8(static_cast<std::uint8_t>(r.name.size()));
    list.text(r.name, r.name.size());
    std::size_t catAt = list.position();
    for (std::size_t k = 0; k < r.categories.size(); ++k) {
      const auto& [name, tree] = r.categories[k];
      const std::size_t catNext = catAt + 12 + name.size();
      // The last category carries its record's own link, leading to the next record or ending with
      // 0xFFFF.
      list.at(catAt).u16(k + 1 < r.categories.size() ? u16Size(catNext) : link);
      list.sectorAddress(tree->section.firstSector).u8(0).u32(tree->treeBytes);
      list.u8(static_cast<std::uint8_t>(name.size())).u8(0).text(name, name.size());
      catAt = catNext;
    }
    at = next;
  }
  layout.treeList = disc.addSection("search tree list", list.data());

  // The older form writes the list's address, size and format number straight into the label
  // sector and returns without a search area.
  if (recipe.olderFormat) {
    ByteWriter patch = disc.newWriter();
    patch.sectorAddress(layout.treeList.firstSector).u8(0).u32(layout.treeList.byteCount).u32(kOlderFormat);
    disc.label().extensionTag = 0;
    disc.writeBytesAt(std::uint64_t{kLabelSector} * kSectorSize + 1014, patch.data());
    return layout;
  }
  ByteWriter area = disc.newWriter();
  area.bytes(recipe.vendorRecord).zeros(4).sectorAddress(layout.treeList.firstSector).u8(0);
  // A two-byte size, unlike the four-byte one of the older format.
  area.u16(u16Size(layout.treeList.byteCount));
  layout.searchArea = disc.addSection("search area", area.data());
  disc.label().extensionTag = kCurrentFormat;
  disc.label().extensionSector = layout.searchArea->firstSector;
  disc.label().extensionBytes = layout.searchArea->byteCount;
  return layout;
}

}  // namespace discbuilder
