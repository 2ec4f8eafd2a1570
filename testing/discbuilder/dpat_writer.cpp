/*
 * Encodes a DpatSpec as one self-contained section and registers it with the disc and its label.
 * Space for the directory is reserved first, the tables are appended while their offsets are
 * noted, and the directory is written at the end when offsets and sizes are known. Unlike the
 * DPAT2 writer it needs no sector placements, so the bytes are complete before the section is
 * added.
 */
#include "testing/discbuilder/dpat_writer.h"

#include <stdexcept>

#include "testing/discbuilder/byte_writer.h"

namespace discbuilder {

std::vector<std::uint8_t> encodeDpat(const DpatSpec& recipe) {
  ByteWriter w(AddressForm::Bcd, dpatdir::kSize);

  const std::size_t opt = nextTable(w);
  for (const auto& r : recipe.opt) {
    if (r.name.size() > 0xFF) throw std::length_error("layer name too long");
    // The length counts the 6 fixed bytes and the name; names get no padding, so a record may
    // start at an odd offset.
    w.u16(u16Size(6 + r.name.size())).u8(r.layerNumber).u8(r.kind).u8(r.spare);
    w.u8(static_cast<std::uint8_t>(r.name.size())).text(r.name, r.name.size());
  }
  const std::size_t optSize = w.size() - opt;

  const std::size_t slut = nextTable(w);
  w.bytes(recipe.slut);

  const std::size_t eslut = nextTable(w);
  // The 4-byte entries come first and the lists follow, with listAt counted from the table's
  // start. With two entries and 2 units in the first list, the lists lie at 8 and at 8 + 4 * 3 =
  // 20.
  std::size_t listAt = 4 * recipe.eslut.size();
  w.zeros(listAt);
  for (std::size_t i = 0; i < recipe.eslut.size(); ++i) {
    const DpatGlyphList& list = recipe.eslut[i];
    if (list.units.size() + 1 > 0xFF) throw std::length_error("glyph list too long");
    w.at(eslut + 4 * i).u8(list.a).u8(list.b).u16(u16Size(listAt));
    w.at(eslut + listAt).u8(static_cast<std::uint8_t>(list.units.size() + 1)).bytes(list.headRest);
    for (const auto& u : list.units) w.u16(u.value).u8(u.a).u8(u.b);
    listAt += 4 * (list.units.size() + 1);
  }
  const std::size_t eslutSize = w.size() - eslut;

  const std::size_t pset = nextTable(w);
  for (const auto& p : recipe.pset) {
    w.u8(static_cast<std::uint8_t>((p.level << 4) | (p.viewSet & 15)))
        .u8(p.colour)
        .u8(p.pattern)
        .u8(p.line)
        .u8(p.scale)
        .u8(p.spare);
  }

  const std::size_t clut = nextTable(w);
  for (std::uint16_t c : recipe.clut) w.u16(c);

  const std::size_t tlut = nextTable(w);
  w.bytes(recipe.tlut);

  const std::size_t llut = nextTable(w);
  for (std::uint16_t l : recipe.llut) w.u16(l);
  const std::size_t end = w.size();

  // Both counts are stored in one byte, so they are checked before the casts below can cut them.
  if (recipe.opt.size() > 0xFF || recipe.pset.size() > 0xFF) throw std::length_error("count beyond a byte");
  w.at(dpatdir::kOpt)
      .u16(u16Size(opt))
      .u8(0)
      .u8(static_cast<std::uint8_t>(recipe.opt.size()))
      .u16(u16Size(optSize));
  // slutCount, like the clut, tlut and llut counts below, comes from the recipe and is not derived
  // from the data.
  w.at(dpatdir::kSlut).u16(u16Size(slut)).u16(recipe.slutCount).u16(u16Size(recipe.slut.size()));
  w.at(dpatdir::kEslut).u16(u16Size(eslut)).u16(u16Size(recipe.eslut.size())).u16(u16Size(eslutSize));
  w.at(dpatdir::kPset).u16(u16Size(pset)).u8(0).u8(static_cast<std::uint8_t>(recipe.pset.size()));
  w.u16(u16Size(6 * recipe.pset.size()));
  w.at(dpatdir::kClut).u16(u16Size(clut)).u8(0).u8(recipe.clutCount).u16(u16Size(2 * recipe.clut.size()));
  w.at(dpatdir::kTlut).u16(u16Size(tlut)).u8(0).u8(recipe.tlutCount).u16(u16Size(recipe.tlut.size()));
  w.at(dpatdir::kLlut).u16(u16Size(llut)).u8(0).u8(recipe.llutCount).u16(u16Size(2 * recipe.llut.size()));
  w.at(dpatdir::kClutSub);
  // The recipe counts from the first colour byte, the directory from the section's start: a CLUT
  // at 200 with sub-table 32 is stored as 232.
  for (std::uint16_t sub : recipe.clutSub) w.u16(u16Size(clut + sub));
  u16Size(end);
  return w.take();
}

SectionInfo writeDpat(DiscBuilder& disc, const DpatSpec& recipe) {
  const std::vector<std::uint8_t> bytes = encodeDpat(recipe);
  SectionInfo section = disc.addSection("dpat", bytes);
  disc.label().dpatSector = section.firstSector;
  disc.label().dpatBytes = static_cast<std::uint16_t>(section.byteCount);
  return section;
}

}  // namespace discbuilder
