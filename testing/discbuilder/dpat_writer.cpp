#include "testing/discbuilder/dpat_writer.h"

#include <stdexcept>

#include "testing/discbuilder/byte_writer.h"

namespace discbuilder {

std::vector<std::uint8_t> encodeDpat(const DpatSpec& spec) {
  ByteWriter w(AddressForm::Bcd, dpatdir::kSize);

  const std::size_t opt = nextTable(w);
  for (const auto& r : spec.opt) {
    if (r.name.size() > 0xFF) throw std::length_error("layer name too long");
    w.u16(u16Size(6 + r.name.size())).u8(r.layerNumber).u8(r.kind).u8(r.spare);
    w.u8(static_cast<std::uint8_t>(r.name.size())).text(r.name, r.name.size());
  }
  const std::size_t optSize = w.size() - opt;

  const std::size_t slut = nextTable(w);
  w.bytes(spec.slut);

  const std::size_t eslut = nextTable(w);
  std::size_t listAt = 4 * spec.eslut.size();
  w.zeros(listAt);
  for (std::size_t i = 0; i < spec.eslut.size(); ++i) {
    const DpatGlyphList& list = spec.eslut[i];
    if (list.units.size() + 1 > 0xFF) throw std::length_error("glyph list too long");
    w.at(eslut + 4 * i).u8(list.a).u8(list.b).u16(u16Size(listAt));
    w.at(eslut + listAt).u8(static_cast<std::uint8_t>(list.units.size() + 1)).bytes(list.headRest);
    for (const auto& u : list.units) w.u16(u.value).u8(u.a).u8(u.b);
    listAt += 4 * (list.units.size() + 1);
  }
  const std::size_t eslutSize = w.size() - eslut;

  const std::size_t pset = nextTable(w);
  for (const auto& p : spec.pset) {
    w.u8(static_cast<std::uint8_t>((p.level << 4) | (p.viewSet & 15)))
        .u8(p.colour)
        .u8(p.pattern)
        .u8(p.line)
        .u8(p.scale)
        .u8(p.spare);
  }

  const std::size_t clut = nextTable(w);
  for (std::uint16_t c : spec.clut) w.u16(c);

  const std::size_t tlut = nextTable(w);
  w.bytes(spec.tlut);

  const std::size_t llut = nextTable(w);
  for (std::uint16_t l : spec.llut) w.u16(l);
  const std::size_t end = w.size();

  if (spec.opt.size() > 0xFF || spec.pset.size() > 0xFF) throw std::length_error("count beyond a byte");
  w.at(dpatdir::kOpt)
      .u16(u16Size(opt))
      .u8(0)
      .u8(static_cast<std::uint8_t>(spec.opt.size()))
      .u16(u16Size(optSize));
  w.at(dpatdir::kSlut).u16(u16Size(slut)).u16(spec.slutCount).u16(u16Size(spec.slut.size()));
  w.at(dpatdir::kEslut).u16(u16Size(eslut)).u16(u16Size(spec.eslut.size())).u16(u16Size(eslutSize));
  w.at(dpatdir::kPset).u16(u16Size(pset)).u8(0).u8(static_cast<std::uint8_t>(spec.pset.size()));
  w.u16(u16Size(6 * spec.pset.size()));
  w.at(dpatdir::kClut).u16(u16Size(clut)).u8(0).u8(spec.clutCount).u16(u16Size(2 * spec.clut.size()));
  w.at(dpatdir::kTlut).u16(u16Size(tlut)).u8(0).u8(spec.tlutCount).u16(u16Size(spec.tlut.size()));
  w.at(dpatdir::kLlut).u16(u16Size(llut)).u8(0).u8(spec.llutCount).u16(u16Size(2 * spec.llut.size()));
  w.at(dpatdir::kClutSub);
  for (std::uint16_t sub : spec.clutSub) w.u16(u16Size(clut + sub));
  u16Size(end);
  return w.take();
}

SectionInfo writeDpat(DiscBuilder& disc, const DpatSpec& spec) {
  const std::vector<std::uint8_t> bytes = encodeDpat(spec);
  SectionInfo section = disc.addSection("dpat", bytes);
  disc.label().dpatSector = section.firstSector;
  disc.label().dpatBytes = static_cast<std::uint16_t>(section.byteCount);
  return section;
}

}  // namespace discbuilder
