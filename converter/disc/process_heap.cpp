/*
 * Puts a header in front of each malloc block and hands out the address behind it; blockSize and
 * release step back by the same kHeaderBytes to find it.
 */
#include "disc/process_heap.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace tilewright {

namespace {

constexpr std::uint64_t kLiveTag = 0x54574850'4C495645ull;  // "TWHPLIVE"

struct Header {
  std::uint64_t tag;
  const void* owner;
  std::uint64_t size;
  std::uint64_t check;
};
static_assert(sizeof(Header) <= MallocProcessHeap::kHeaderBytes);

// Ties tag, size and owner together, so a header in which just one of them changed no longer
// matches its check.
std::uint64_t checkOf(const Header& h) {
  return h.tag ^ h.size ^ reinterpret_cast<std::uintptr_t>(h.owner) ^ 0x9E3779B97F4A7C15ull;
}

}  // namespace

ProcessHeap& ProcessHeap::program() {
  static MallocProcessHeap heap;
  return heap;
}

std::size_t MallocProcessHeap::countedSize(std::size_t bytes) const {
  // 20 bytes round up to 32, and the header makes 64.
  return ((bytes + 15) & ~std::size_t{15}) + kHeaderBytes;
}

void* MallocProcessHeap::allocate(std::size_t bytes, const void* owner) {
  // Keeps the rounding and the header from wrapping around to a small total.
  if (bytes > std::numeric_limits<std::size_t>::max() / 2) return nullptr;
  const std::size_t total = countedSize(bytes);
  auto* raw = static_cast<std::uint8_t*>(std::malloc(total));
  if (!raw) return nullptr;
  Header h{kLiveTag, owner, total, 0};
  h.check = checkOf(h);
  std::memcpy(raw, &h, sizeof h);
  return raw + kHeaderBytes;
}

std::optional<std::size_t> MallocProcessHeap::blockSize(const void* block, const void* owner) const {
  if (!block) return std::nullopt;
  Header h;
  std::memcpy(&h, static_cast<const std::uint8_t*>(block) - kHeaderBytes, sizeof h);
  // The owner must match too, so a block handed out for one owner is not recognised for another.
  if (h.tag != kLiveTag || h.owner != owner || h.check != checkOf(h)) return std::nullopt;
  return static_cast<std::size_t>(h.size);
}

void MallocProcessHeap::release(void* block) {
  auto* raw = static_cast<std::uint8_t*>(block) - kHeaderBytes;
  // A block freed twice no longer carries the tag.
  std::memset(raw, 0, sizeof(Header));
  std::free(raw);
}

}  // namespace tilewright
