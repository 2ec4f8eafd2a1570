/*
 * Collects primitives of one key and writes them as a single record: an 8-byte header, the
 * primitives' own records, then zeros up to a multiple of 4. The first primitive added fixes the
 * key that serialise puts in the header. Both size and serialise take the length from recordBytes,
 * so they agree as long as a primitive writes exactly serialisedSize bytes.
 */
#include "primitives/primitive_group.h"

#include "primitives/primitive_pools.h"

namespace tilewright {

void KDF2PrimitiveGroup::destroy() { destroyPooled(this); }

bool KDF2PrimitiveGroup::accepts(int layer, int displayMask, int typeCode) const {
  if (primitives_.empty()) return true;
  // Looking at the last one is enough, as each was let in by matching its predecessor.
  KDF2Primitive const* last = primitives_.back();
  return last->layer == layer && last->displayMask == displayMask && last->typeCode() == typeCode;
}

bool KDF2PrimitiveGroup::add(KDF2Primitive* primitive) {
  if (!primitive) return false;
  int type = primitive->typeCode();
  if (!accepts(primitive->layer, primitive->displayMask, type)) return false;
  if (primitives_.empty()) {
    layer_ = primitive->layer;
    displayMask_ = primitive->displayMask;
    typeCode_ = type;
  }
  primitives_.push_back(primitive);
  return true;
}

std::uint32_t KDF2PrimitiveGroup::recordBytes() const {
  std::uint32_t bytes = 0;
  for (KDF2Primitive const* p : primitives_) bytes += static_cast<std::uint32_t>(p->serialisedSize());
  // Rounds up to a multiple of 4: 13 becomes 16, 16 stays.
  return (bytes + 3) & ~std::uint32_t{3};
}

std::uint32_t KDF2PrimitiveGroup::size() const { return 8 + recordBytes(); }

void KDF2PrimitiveGroup::serialise(CardOutput& writer) const {
  std::uint32_t padded = recordBytes();
  writer.Put8(static_cast<unsigned>(layer_) & 0xFF);
  writer.Put8(0);
  writer.Put8(static_cast<unsigned>(displayMask_) & 0xFF);
  writer.Put8(static_cast<unsigned>(typeCode_) & 0xFF);
  writer.Put32(padded);
  std::uint32_t written = 0;
  for (KDF2Primitive const* p : primitives_) {
    p->serialise(writer);
    written += static_cast<std::uint32_t>(p->serialisedSize());
  }
  writer.PutZeros(padded - written);
}

}  // namespace tilewright
