#pragma once
// The process-wide pools of the primitives and primitive groups. They are built when the
// library is loaded and take no lock: only the converter's worker thread creates and destroys
// primitives while a run is active. A pool that cannot give an element makes creation return
// null; callers leave that primitive out.

#include <new>
#include <utility>

#include "tulbase/block_allocator.h"

namespace tilewright {

class KDF2Polyline;
class KDF2Polygon;
class KDF2SplitPolygon;
class KDF2EdgePolygon;
class KDF2Symbol;
class KDF2NamedSymbol;
class KDF2Text;
class KDF2MultiLineText;
class KDF2AngledText;
class KDF2PrimitiveGroup;

// The allocator objects of T come from: the class's pool unless replaced.
template <class T>
tul::block_allocator& poolOf();

// For tests: objects of T come from `pool` (null restores the class's own pool) until replaced
// again; gives the allocator used before. Replace only while no object of T is alive.
template <class T>
tul::block_allocator* replacePool(tul::block_allocator* pool);

#define TILEWRIGHT_DECLARE_POOL(Type)   \
  template <>                           \
  tul::block_allocator& poolOf<Type>(); \
  template <>                           \
  tul::block_allocator* replacePool<Type>(tul::block_allocator * pool);
TILEWRIGHT_DECLARE_POOL(KDF2Polyline)
TILEWRIGHT_DECLARE_POOL(KDF2Polygon)
TILEWRIGHT_DECLARE_POOL(KDF2SplitPolygon)
TILEWRIGHT_DECLARE_POOL(KDF2EdgePolygon)
TILEWRIGHT_DECLARE_POOL(KDF2Symbol)
TILEWRIGHT_DECLARE_POOL(KDF2NamedSymbol)
TILEWRIGHT_DECLARE_POOL(KDF2Text)
TILEWRIGHT_DECLARE_POOL(KDF2MultiLineText)
TILEWRIGHT_DECLARE_POOL(KDF2AngledText)
TILEWRIGHT_DECLARE_POOL(KDF2PrimitiveGroup)
#undef TILEWRIGHT_DECLARE_POOL

template <class T, class... Args>
T* createPooled(Args&&... args) {
  tul::block_allocator& pool = poolOf<T>();
  void* memory = pool.alloc(sizeof(T), false);
  if (!memory) return nullptr;
  try {
    return new (memory) T(std::forward<Args>(args)...);
  } catch (...) {
    pool.free(memory);
    throw;
  }
}

template <class T>
void destroyPooled(T* object) {
  tul::block_allocator& pool = poolOf<T>();
  object->~T();
  pool.free(object);
}

}  // namespace tilewright
