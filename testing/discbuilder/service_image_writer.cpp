/*
 * Turns plans of service images into the bytes a disc stores. encodeRuns codes the pixels of a
 * frame, encodeFrameSet puts a header before each coded frame, and layImageData joins frame sets
 * and notes where each begins. encodeServiceImageList writes its entries first and the link tables
 * after them, then goes back to fill in the table offsets.
 */
#include "testing/discbuilder/service_image_writer.h"

#include <stdexcept>

namespace discbuilder {

// The high nibble is the colour. With bit 3 clear, the low three bits hold the length less one;
// with it set, they are the top bits of an 11-bit length less one, and a second byte holds the
// rest. So 300 pixels of colour 5 (299 = 0x12B) become 59 2B.
std::vector<std::uint8_t> encodeRuns(const std::vector<std::uint8_t>& pixels) {
  std::vector<std::uint8_t> out;
  for (std::size_t k = 0; k < pixels.size();) {
    const std::uint8_t colour = pixels[k] & 15;
    std::size_t n = 1;
    while (k + n < pixels.size() && pixels[k + n] == pixels[k] && n < 2048) ++n;
    if (n <= 8) {
      out.push_back(static_cast<std::uint8_t>(colour << 4 | (n - 1)));
    } else {
      out.push_back(static_cast<std::uint8_t>(colour << 4 | 8 | (n - 1) >> 8));
      out.push_back(static_cast<std::uint8_t>((n - 1) & 255));
    }
    k += n;
  }
  return out;
}

std::vector<std::uint8_t> encodeFrameSet(const std::vector<ServiceFramePlan>& frames) {
  ByteWriter w;
  w.u16(static_cast<std::uint16_t>(frames.size())).u16(0);
  for (const ServiceFramePlan& f : frames) {
    const std::vector<std::uint8_t> runs = f.runs ? *f.runs : encodeRuns(f.pixels);
    // The data offset counts from the start of the set: the first header stands at 4, so its
    // pixels begin at 16.
    const std::size_t header = w.size();
    w.u16(static_cast<std::uint16_t>(header + 12)).u16(static_cast<std::uint16_t>(runs.size())).u32(0);
    w.u16(f.width).u16(f.height);
    w.bytes(runs);
  }
  return w.take();
}

std::vector<std::uint8_t> encodeServiceImageList(const std::vector<ServiceImageEntryPlan>& entries,
                                                 AddressForm form) {
  ByteWriter w(form);
  w.u16(static_cast<std::uint16_t>(entries.size()));
  std::vector<std::size_t> linkTableFields;
  for (const ServiceImageEntryPlan& e : entries) {
    w.u8(e.code).u8(static_cast<std::uint8_t>(e.kind << 4));
    if (e.kind == 0) {
      w.u16(e.value).u16(0).u32(e.linkID);
    } else if (e.kind == 1) {
      w.u16(e.x).u16(e.y).u32(e.extra);
    }
    w.sectorAddress(e.imageSector).u8(0);
    w.u16(e.imageSize).u16(e.offsetA).u16(e.word28).u16(e.offsetB).u16(e.word2C);
    linkTableFields.push_back(w.size());
    w.u16(0).u8(0).u8(static_cast<std::uint8_t>(e.links.size()));
  }
  for (std::size_t k = 0; k < entries.size(); ++k) {
    // An entry without links keeps the table offset 0 written above.
    if (entries[k].links.empty()) continue;
    const std::size_t table = w.size();
    if (table > 0xFFFF) throw std::invalid_argument("service image list beyond 16-bit offsets");
    w.at(linkTableFields[k]).u16(static_cast<std::uint16_t>(table));
    // Filling in the offset moved the write position, so it has to return to the end before the
    // links follow.
    w.at(table);
    for (const ServiceImageLinkPlan& l : entries[k].links)
      w.u32(l.linkID).u16(l.framesOffset).u16(l.hasFrames);
  }
  if (w.size() % 2) w.u8(0);
  return w.take();
}

ServiceImageData layImageData(const std::vector<std::vector<ServiceFramePlan>>& frameSets) {
  ServiceImageData d;
  for (const auto& set : frameSets) {
    d.offsets.push_back(static_cast<std::uint16_t>(d.bytes.size()));
    const std::vector<std::uint8_t> bytes = encodeFrameSet(set);
    d.bytes.insert(d.bytes.end(), bytes.begin(), bytes.end());
  }
  return d;
}

}  // namespace discbuilder
