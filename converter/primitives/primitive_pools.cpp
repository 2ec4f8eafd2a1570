/*
 * Holds the pools behind poolOf and replacePool. Each class has a Pool that pairs its own
 * allocator with a pointer to the one in use; createPooled and destroyPooled both reach it through
 * poolOf. An object therefore goes back to whichever allocator is current when it is destroyed,
 * which has to be the one that made it.
 */
#include "primitives/primitive_pools.h"

#include <cstddef>

#include "primitives/outline_primitives.h"
#include "primitives/point_primitives.h"
#include "primitives/primitive_group.h"
#include "tulbase/fixed_block_allocator.h"

namespace tilewright {

namespace {

// One pool per class, built when the library is loaded and emptied when it is unloaded.
template <class T>
struct Pool {
  // sizeof(T) is a multiple of alignof(T), so in a chunk aligned for max_align_t each element is
  // aligned too.
  static_assert(alignof(T) <= alignof(std::max_align_t), "elements sit at multiples of the object size");
  explicit Pool(unsigned perChunk) : own(sizeof(T), perChunk, tul::default_ba()) {}
  tul::fixed_block_allocator own;
  // Points into this same object, so a Pool must stay where it was built.
  tul::block_allocator* current = &own;
};

// Static objects of other source files must not use these pools while being constructed or
// destroyed, since the order between files is not fixed.
Pool<KDF2Polyline> polylinePool(8192);
Pool<KDF2Polygon> polygonPool(2048);
Pool<KDF2SplitPolygon> splitPolygonPool(2048);
Pool<KDF2EdgePolygon> edgePolygonPool(1024);
Pool<KDF2Symbol> symbolPool(2048);
Pool<KDF2NamedSymbol> namedSymbolPool(4096);
Pool<KDF2Text> textPool(2048);
Pool<KDF2MultiLineText> multiLineTextPool(1024);
Pool<KDF2AngledText> angledTextPool(1024);
Pool<KDF2PrimitiveGroup> groupPool(4096);

}  // namespace

// Ties a class to its pool through two specialisations. Passing the returned pointer back to
// replacePool restores the earlier state.
#define TILEWRIGHT_POOL(Type, pool)                                             \
  template <>                                                                   \
  tul::block_allocator& poolOf<Type>() {                                        \
    return *pool.current;                                                       \
  }                                                                             \
  template <>                                                                   \
  tul::block_allocator* replacePool<Type>(tul::block_allocator * replacement) { \
    tul::block_allocator* before = pool.current;                                \
    pool.current = replacement ? replacement : &pool.own;                       \
    return before;                                                              \
  }

TILEWRIGHT_POOL(KDF2Polyline, polylinePool)
TILEWRIGHT_POOL(KDF2Polygon, polygonPool)
TILEWRIGHT_POOL(KDF2SplitPolygon, splitPolygonPool)
TILEWRIGHT_POOL(KDF2EdgePolygon, edgePolygonPool)
TILEWRIGHT_POOL(KDF2Symbol, symbolPool)
TILEWRIGHT_POOL(KDF2NamedSymbol, namedSymbolPool)
TILEWRIGHT_POOL(KDF2Text, textPool)
TILEWRIGHT_POOL(KDF2MultiLineText, multiLineTextPool)
TILEWRIGHT_POOL(KDF2AngledText, angledTextPool)
TILEWRIGHT_POOL(KDF2PrimitiveGroup, groupPool)

#undef TILEWRIGHT_POOL

}  // namespace tilewright
