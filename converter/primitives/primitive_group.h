#pragma once
// A run of primitives of one layer, display mask and record type inside a cell, written as one
// group record. The group refers to its primitives; the cell owns them.

#include <cstdint>
#include <vector>

#include "primitives/kdf2_primitive.h"

namespace tilewright {

class KDF2PrimitiveGroup {
 public:
  KDF2PrimitiveGroup() = default;
  KDF2PrimitiveGroup(KDF2PrimitiveGroup const&) = delete;
  KDF2PrimitiveGroup& operator=(KDF2PrimitiveGroup const&) = delete;

  // Gives the memory back to the group pool.
  void destroy();

  // Takes the primitive when the group is empty or the primitive has the key of the group's
  // last primitive; otherwise leaves the group unchanged.
  bool add(KDF2Primitive* primitive);
  // Whether add would take a primitive of this key.
  bool accepts(int layer, int displayMask, int typeCode) const;

  // 8 + the records' size rounded up to a multiple of 4.
  std::uint32_t size() const;
  void serialise(CardOutput& writer) const;

  int layer() const { return layer_; }
  int displayMask() const { return displayMask_; }
  int typeCode() const { return typeCode_; }
  std::vector<KDF2Primitive*> const& primitives() const { return primitives_; }

 private:
  std::uint32_t recordBytes() const;

  int layer_ = -1;
  int displayMask_ = -1;
  int typeCode_ = -1;
  std::vector<KDF2Primitive*> primitives_;
};

}  // namespace tilewright
