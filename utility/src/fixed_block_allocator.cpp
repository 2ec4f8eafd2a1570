#include "tulbase/fixed_block_allocator.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

#include "size_math.h"
#include "tulbase/exceptions.h"

namespace tul {

namespace {

std::atomic<bool> traceFlag{false};

// Links may sit at any 4-byte boundary (elements are multiples of 4 bytes), so they are read
// and written bytewise.
std::byte* loadLink(std::byte const* at) {
  std::byte* link;
  std::memcpy(&link, at, sizeof link);
  return link;
}

void storeLink(std::byte* at, std::byte* link) { std::memcpy(at, &link, sizeof link); }

unsigned elementSizeFor(unsigned requested) {
  auto size = detail::roundUp(std::max(requested, fixed_block_allocator::link_bytes), 4);
  if (!size) throw no_memory("fixed_block_allocator: element size too large");
  return *size;
}

unsigned chunkSizeFor(unsigned elementSize, unsigned elementsPerChunk, block_allocator& backing) {
  std::uint64_t bytes = std::uint64_t{elementSize} * elementsPerChunk + fixed_block_allocator::link_bytes;
  if (bytes > 0xFFFFFFFFu) throw no_memory("fixed_block_allocator: chunk size too large");
  return backing.just_roundup(static_cast<unsigned>(bytes));
}

}  // namespace

fixed_block_allocator::fixed_block_allocator(unsigned elementSize, unsigned elementsPerChunk,
                                             block_allocator& backing)
    : backing_(backing),
      elementSize_(elementSizeFor(elementSize)),
      chunkSize_(chunkSizeFor(elementSize_, elementsPerChunk, backing)) {}

fixed_block_allocator::~fixed_block_allocator() { clear(); }

bool fixed_block_allocator::addChunk(bool throwOnFail) {
  // A backing allocator may round the chunk down to less than one element (a pool over a
  // smaller pool); such a pool can hand out nothing, and takes no chunk trying.
  unsigned count = elements_per_chunk();
  if (count == 0) {
    if (throwOnFail) throw no_memory();
    return false;
  }
  auto* chunk = static_cast<std::byte*>(backing_.alloc(chunkSize_, throwOnFail));
  if (!chunk) {
    if (throwOnFail) throw no_memory();
    return false;
  }
  storeLink(chunk + chunkSize_ - link_bytes, chunks_);
  chunks_ = chunk;
  // Thread the elements back to front so that the chunk's first element comes out first.
  std::byte* next = freeList_;
  for (unsigned i = count; i-- > 0;) {
    std::byte* element = chunk + std::size_t{i} * elementSize_;
    storeLink(element, next);
    next = element;
  }
  freeList_ = next;
  return true;
}

void* fixed_block_allocator::alloc(unsigned size, bool throwOnFail) {
  if (size > elementSize_) {
    if (throwOnFail) throw no_memory();
    return nullptr;
  }
  if (!freeList_ && !addChunk(throwOnFail)) return nullptr;
  std::byte* element = freeList_;
  freeList_ = loadLink(element);
  return element;
}

void fixed_block_allocator::free(void* block) {
  if (!block) return;
  auto* element = static_cast<std::byte*>(block);
  storeLink(element, freeList_);
  freeList_ = element;
}

unsigned fixed_block_allocator::just_roundup(unsigned) { return elementSize_; }

void fixed_block_allocator::clear() {
  while (chunks_) {
    std::byte* previous = loadLink(chunks_ + chunkSize_ - link_bytes);
    backing_.free(chunks_);
    chunks_ = previous;
  }
  freeList_ = nullptr;
}

void fixed_block_allocator::trace_enable(bool enable) { traceFlag.store(enable); }
bool fixed_block_allocator::trace_enabled() { return traceFlag.load(); }

}  // namespace tul
