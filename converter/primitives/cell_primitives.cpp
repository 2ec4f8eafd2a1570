/*
 * Files each primitive of a cell under a group as it arrives. add records ownership first, then
 * offers the primitive to the latest groups, and opens a new group only when joinRecentGroup finds
 * no taker. clear empties both lists, so the object can be filled again.
 */
#include "primitives/cell_primitives.h"

#include "primitives/primitive_pools.h"

namespace tilewright {

namespace {

// How far back a new primitive may look for a group of its key.
constexpr std::size_t kPolylineLookBack = 4;
constexpr std::size_t kPolygonLookBack = 3;

}  // namespace

CellPrimitives::~CellPrimitives() { clear(); }

void CellPrimitives::clear() {
  for (KDF2PrimitiveGroup* group : groups_) group->destroy();
  groups_.clear();
  for (KDF2Primitive* primitive : owned_) primitive->destroy();
  owned_.clear();
}

bool CellPrimitives::joinRecentGroup(KDF2Primitive* primitive) {
  if (groups_.empty()) return false;
  if (groups_.back()->add(primitive)) return true;
  int type = primitive->typeCode();
  if (type != kTypePolyline && !isPolygonType(type)) return false;
  std::size_t lookBack = type == kTypePolyline ? kPolylineLookBack : kPolygonLookBack;
  // Visits the last group again, since its type decides whether older ones may be reached: after a
  // line group and a symbol group, a new polyline stops at the symbol.
  for (std::size_t back = 1; back <= lookBack && back <= groups_.size(); ++back) {
    KDF2PrimitiveGroup* group = groups_[groups_.size() - back];
    int groupType = group->typeCode();
    // Only runs of line groups, or of polygon groups, may be looked through.
    if (type == kTypePolyline ? groupType != kTypePolyline : !isPolygonType(groupType)) break;
    if (groupType == type && group->add(primitive)) return true;
  }
  return false;
}

void CellPrimitives::add(PrimitivePtr primitive) {
  if (!primitive) return;
  // Each vector grows before ownership moves, here and at the reserve below, so a failed
  // allocation there loses neither primitive nor group.
  owned_.push_back(primitive.get());
  KDF2Primitive* p = primitive.release();
  if (joinRecentGroup(p)) return;
  groups_.reserve(groups_.size() + 1);
  KDF2PrimitiveGroup* group = createPooled<KDF2PrimitiveGroup>();
  if (!group) return;
  group->add(p);
  groups_.push_back(group);
}

}  // namespace tilewright
