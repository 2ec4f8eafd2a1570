#pragma once
// The primitives of one tile cell and the groups they are written in. A new primitive joins a
// recent group of its key where the handheld's record order allows it, else starts a group.
// The cell owns both and gives them back to their pools, groups first.

#include <cstddef>
#include <vector>

#include "primitives/kdf2_primitive.h"
#include "primitives/primitive_group.h"

namespace tilewright {

class CellPrimitives {
 public:
  CellPrimitives() = default;
  CellPrimitives(CellPrimitives const&) = delete;
  CellPrimitives& operator=(CellPrimitives const&) = delete;
  ~CellPrimitives();

  // Takes the primitive (null is ignored). When the group pool is exhausted the primitive stays
  // owned by the cell but in no group, so it is not written.
  void add(PrimitivePtr primitive);
  // Destroys every group, then every primitive.
  void clear();

  std::vector<KDF2PrimitiveGroup*> const& groups() const { return groups_; }
  std::size_t primitiveCount() const { return owned_.size(); }

 private:
  bool joinRecentGroup(KDF2Primitive* primitive);

  std::vector<KDF2Primitive*> owned_;
  std::vector<KDF2PrimitiveGroup*> groups_;
};

}  // namespace tilewright
