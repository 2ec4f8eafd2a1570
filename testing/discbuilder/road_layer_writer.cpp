/*
 * Encodes a road layer plan into one block of bytes and builds simple plans and units for tests.
 * encodeRoadLayer fills a separate writer for each section after the nodes, in the order in which
 * offsets are needed: names before roads, roads before node information, and both of these before
 * the node records. It then joins the sections in disc order and fills in the header last.
 * junctionGrid makes a regular plan, and the roadUnitEntry and roadSheetBlock helpers wrap encoded
 * layers for a sheet's road group.
 */
#include "testing/discbuilder/road_layer_writer.h"

#include <stdexcept>

#include "testing/discbuilder/byte_writer.h"

namespace discbuilder {

namespace {

// Callers use this for its range check, then take the offset from a vector that has one element
// per record of v; the default index -1 is refused too.
template <class T>
const T& pick(const std::vector<T>& v, int i, const char* what) {
  if (i < 0 || static_cast<std::size_t>(i) >= v.size()) throw std::invalid_argument(what);
  return v[static_cast<std::size_t>(i)];
}

std::uint16_t fit(std::size_t v) {
  if (v > 0xFFFF) throw std::invalid_argument("road layer beyond 16-bit offsets");
  return static_cast<std::uint16_t>(v);
}

// Even record lengths keep bit 0 of the offsets clear, and the road and node words use that bit as
// a flag.
void padEven(ByteWriter& w) {
  if (w.size() % 2) w.at(w.size()).u8(0);
}

void writeDirName(ByteWriter& w, const DirNameSpec& d) {
  w.u8(static_cast<std::uint8_t>(d.name1.size())).u8(static_cast<std::uint8_t>(d.name2.size()));
  w.text(d.name1, d.name1.size()).text(d.name2, d.name2.size());
  padEven(w);
}

void writeName(ByteWriter& w, const RoadNameSpec& n) {
  if (n.codes.empty() || n.codes.size() > 8 || n.name1.size() > 31) throw std::invalid_argument("road name");
  w.u8(static_cast<std::uint8_t>(n.name2.size()));
  // Five bits hold the length of name1 and three bits the number of codes less one, hence the
  // limits 31 and 8: a 5-byte name with 2 codes gives 5 << 3 | 1 = 0x29.
  w.u8(static_cast<std::uint8_t>(n.name1.size() << 3 | (n.codes.size() - 1)));
  for (std::uint16_t c : n.codes) w.u16(c);
  w.u16(n.value1).u16(n.value2);
  w.text(n.name1, n.name1.size()).text(n.name2, n.name2.size());
  padEven(w);
}

}  // namespace

EncodedRoadLayer encodeRoadLayer(const RoadLayerPlan& layer) {
  EncodedRoadLayer out;
  RoadLayerLayout& lay = out.layout;

  // Sections whose offsets others need come first in the planning: names, then roads, then node
  // information; they are written in section order afterwards.
  ByteWriter names;
  for (const RoadNameSpec& n : layer.names) {
    lay.nameOffsets.push_back(fit(names.size()));
    names.at(names.size());
    writeName(names, n);
  }

  ByteWriter roads;
  for (const RoadSpec& r : layer.roads) {
    lay.roadOffsets.push_back(fit(roads.size()));
    roads.at(roads.size());
    if (r.nodes.size() > 255) throw std::invalid_argument("road with more than 255 nodes");
    // The two top bits tell the reader which optional fields follow: a one-way road (attrB 2) with
    // a name and link ids gives 0x80 | 0x40 | 0x08 = 0xC8.
    const std::uint8_t flags =
        static_cast<std::uint8_t>((r.attrA & 3) | (r.attrB & 3) << 2 | (r.attrC & 3) << 4 |
                                  (r.name >= 0 ? 0x40 : 0) | (r.linkIDs ? 0x80 : 0));
    roads.u8(flags).u8(static_cast<std::uint8_t>(r.nodes.size()));
    if (r.linkIDs) roads.u32(r.linkIDs->first).u32(r.linkIDs->second);
    if (r.name >= 0) {
      pick(layer.names, r.name, "road name index");
      roads.u16(lay.nameOffsets[static_cast<std::size_t>(r.name)]);
    }
    if ((r.attrB & 3) == 3) roads.u16(r.attrWord);
    for (const RoadNodeUseSpec& n : r.nodes) {
      if (n.node > 0x0FFF) throw std::invalid_argument("node index beyond 12 bits");
      // Node 5 at link level 2 with an auxiliary word gives 0xA005. Bit 15 only announces that
      // word; the words themselves follow after the whole node list, in node order.
      roads.u16(static_cast<std::uint16_t>(n.node | (n.linkLevel & 7) << 12 | (n.aux ? 0x8000 : 0)));
    }
    for (const RoadNodeUseSpec& n : r.nodes) {
      if (n.aux) roads.u16(*n.aux);
    }
  }

  ByteWriter nodeDirNames;
  std::vector<std::uint16_t> nodeDirNameOffsets;
  for (const DirNameSpec& d : layer.nodeDirNames) {
    nodeDirNameOffsets.push_back(fit(nodeDirNames.size()));
    nodeDirNames.at(nodeDirNames.size());
    writeDirName(nodeDirNames, d);
  }

  ByteWriter runs, infos;
  for (const NodeInfoSpec& info : layer.infos) {
    lay.infoOffsets.push_back(fit(infos.size()));
    infos.at(infos.size());
    // Bit 15 marks the adjacent form, which is just these two words; the regular form leaves it
    // clear.
    if (info.adjacent) {
      if (info.counterNode > 0x1FFF) throw std::invalid_argument("counterpart node beyond 13 bits");
      infos.u16(static_cast<std::uint16_t>(0x8000 | info.counterNode)).u16(info.counterRoadWord);
      continue;
    }
    if (info.roads.empty() || info.roads.size() > 8) throw std::invalid_argument("node with 1..8 roads");
    // The mask lets otherBits reach only bits that no field below uses. Two roads, a node
    // direction name and a landmark give 1 | 0x4000 | 0x0080 = 0x4081. The optional words must
    // follow the road words in the order written here, since only these flags announce them.
    std::uint16_t w = static_cast<std::uint16_t>((info.roads.size() - 1) | (info.otherBits & 0x1D60));
    if (info.dirName >= 0) w |= 0x4000;
    if (info.roadDirNames) w |= 0x2000;
    if (info.landmarkCount > 0) w |= 0x0080;
    if (info.extra) w |= 0x0200;
    infos.u16(w);
    for (const NodeInfoRoadSpec& r : info.roads) {
      pick(layer.roads, r.road, "node road index");
      // Bit 0 of the road word is clear only for two direction names: a road at offset 24 is
      // written as 24 with two names and as 25 with one or without a run.
      const bool one = !info.roadDirNames || r.dirNames.size() == 1;
      if (info.roadDirNames && (r.dirNames.empty() || r.dirNames.size() > 2)) {
        throw std::invalid_argument("a road has one or two direction names at a node");
      }
      infos.u16(
          static_cast<std::uint16_t>(lay.roadOffsets[static_cast<std::size_t>(r.road)] | (one ? 1 : 0)));
    }
    if (info.dirName >= 0) {
      pick(layer.nodeDirNames, info.dirName, "node direction name index");
      infos.u16(nodeDirNameOffsets[static_cast<std::size_t>(info.dirName)]);
    }
    if (info.roadDirNames) {
      // The start of the run is noted before its names are appended. They lie in road order
      // without a count of their own, so the bit 0 flags above tell how many belong to each road.
      infos.u16(fit(runs.size()));
      for (const NodeInfoRoadSpec& r : info.roads) {
        for (const DirNameSpec& d : r.dirNames) {
          runs.at(runs.size());
          writeDirName(runs, d);
        }
      }
    }
    if (info.landmarkCount > 0) {
      if (info.landmarkCount > 8 || info.firstLandmark < 0 || info.firstLandmark > 0x1FFF) {
        throw std::invalid_argument("landmark run");
      }
      // The count less one takes the top three bits and the first index the lower 13: 3 landmarks
      // from index 10 give 0x400A.
      infos.u16(static_cast<std::uint16_t>((info.landmarkCount - 1) << 13 | info.firstLandmark));
    }
    if (info.extra) infos.u16(*info.extra);
  }

  ByteWriter landmarks;
  for (const LandmarkSpec& l : layer.landmarks) {
    landmarks.u8(l.code).u8(l.subCode).u16(l.value).u8(l.attr1).u8(l.attr2);
  }

  ByteWriter block;
  // Room for the seven section entries of four bytes each, filled in once the offsets are known.
  block.zeros(28);
  for (const RoadNodeSpec& n : layer.nodes) {
    std::uint16_t word;
    if (n.info >= 0) {
      pick(layer.infos, n.info, "node information index");
      // Bit 0 tells the two kinds of node apart: information at offset 12 is stored as 13, while a
      // simple node holds the plain, even road offset. An information index wins if both are set.
      word = static_cast<std::uint16_t>(lay.infoOffsets[static_cast<std::size_t>(n.info)] | 1);
    } else {
      pick(layer.roads, n.road, "simple node road index");
      word = lay.roadOffsets[static_cast<std::size_t>(n.road)];
    }
    block.u16(n.x).u16(n.y).u16(word);
  }
  // The node records already stand in the block behind the header, so section 0 has no writer and
  // the loop starts at 1.
  const ByteWriter* sections[7] = {nullptr, &infos, &roads, &landmarks, &nodeDirNames, &runs, &names};
  lay.sectionOffset[0] = 28;
  lay.sectionSize[0] = fit(6 * layer.nodes.size());
  for (int i = 1; i < 7; ++i) {
    const std::size_t at = nextTable(block);
    lay.sectionOffset[i] = fit(at);
    lay.sectionSize[i] = fit(sections[i]->size());
    block.bytes(sections[i]->data());
  }
  // The last section's offset and size may each fit in 16 bits while its end does not.
  fit(block.size());
  block.at(0);
  for (int i = 0; i < 7; ++i) block.u16(lay.sectionOffset[i]).u16(lay.sectionSize[i]);
  out.bytes = block.take();
  return out;
}

}  // namespace discbuilder

namespace discbuilder {

// The side is bounded by the 16-bit offsets: at 64, nodes and node information take 24576 bytes
// each and roads 17152, so encodeRoadLayer throws.
RoadLayerPlan junctionGrid(int side, std::uint16_t step, std::uint16_t origin, std::uint32_t linkIdStep) {
  RoadLayerPlan l;
  const auto node = [side](int i, int j) { return RoadNodeUseSpec{static_cast<std::uint16_t>(j * side + i), 0, std::nullopt}; };
  for (int j = 0; j < side; ++j) {
    RoadSpec row;
    row.linkIDs = {{linkIdStep * (j + 1), linkIdStep * (j + 1)}};
    for (int i = 0; i < side; ++i) row.nodes.push_back(node(i, j));
    l.roads.push_back(row);
  }
  for (int i = 0; i < side; ++i) {
    RoadSpec column;
    for (int j = 0; j < side; ++j) column.nodes.push_back(node(i, j));
    l.roads.push_back(column);
  }
  for (int n = 0; n < side * side; ++n) {
    NodeInfoSpec info;
    // A junction lies on one row and one column: with side 3, node 5 is on roads 1 and 3 + 2 = 5,
    // two steps east and one step north of the origin.
    info.roads = {{n / side, {}}, {side + n % side, {}}};
    l.infos.push_back(info);
    l.nodes.push_back({static_cast<std::uint16_t>(origin + step * (n % side)),
                       static_cast<std::uint16_t>(origin + step * (n / side)), n, -1});
  }
  return l;
}

UnitEntrySpec roadUnitEntry(std::uint16_t code, const RoadLayerPlan& layer) {
  UnitEntrySpec e;
  e.code = code;
  e.unit.extensionLayers.push_back({0, kRoadLayerBlock, encodeRoadLayer(layer).bytes});
  return e;
}

UnitEntrySpec roadUnitEntry(std::uint16_t code, const RoadLayerPlan& layer, std::vector<std::uint8_t> serviceImages) {
  UnitEntrySpec e = roadUnitEntry(code, layer);
  e.unit.extensionLayers.push_back({0, kServiceImageList, std::move(serviceImages)});
  return e;
}

SheetBlockSpec roadSheetBlock(std::vector<UnitEntrySpec> roadUnits) {
  SheetBlockSpec s;
  s.groups.resize(3);
  s.groups[2] = std::move(roadUnits);
  return s;
}

}  // namespace discbuilder
