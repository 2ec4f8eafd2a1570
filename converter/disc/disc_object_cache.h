#pragma once
// Reference-counted caches of disc objects (sheet data blocks, units). Entries, objects and the
// caches' own list and map nodes come from the context's ConverterHeap, so they all count
// against its budget; a cache registered as the heap's purger gives back its oldest entry that
// nobody but the cache holds whenever an allocation would pass the budget.

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "disc/converter_heap.h"
#include "disc/heap_allocator.h"
#include "disc/tv_exception.h"

namespace tilewright {

class DiscReader;

template <class T>
struct DiscCacheEntry {
  std::atomic<std::uint32_t> references{0};
  std::uint64_t key = 0;
  ConverterHeap* heap = nullptr;
  T* object = nullptr;
};

template <class T>
class DiscObjectHandle {
 public:
  using Entry = DiscCacheEntry<T>;

  DiscObjectHandle() noexcept = default;
  // A new reference to the entry.
  explicit DiscObjectHandle(Entry* entry) noexcept : entry_(entry) {
    if (entry_) entry_->references.fetch_add(1, std::memory_order_relaxed);
  }
  DiscObjectHandle(const DiscObjectHandle& other) noexcept : DiscObjectHandle(other.entry_) {}
  DiscObjectHandle(DiscObjectHandle&& other) noexcept : entry_(std::exchange(other.entry_, nullptr)) {}
  DiscObjectHandle& operator=(DiscObjectHandle other) noexcept {
    std::swap(entry_, other.entry_);
    return *this;
  }
  ~DiscObjectHandle() { release(entry_); }

  void reset() noexcept { release(std::exchange(entry_, nullptr)); }
  T* get() const noexcept { return entry_ ? entry_->object : nullptr; }
  T* operator->() const noexcept { return get(); }
  T& operator*() const noexcept { return *get(); }
  explicit operator bool() const noexcept { return get() != nullptr; }
  std::uint32_t useCount() const noexcept { return entry_ ? entry_->references.load() : 0; }
  const Entry* entry() const noexcept { return entry_; }
  bool operator==(const DiscObjectHandle& other) const noexcept { return entry_ == other.entry_; }

  // Drops one reference; the last one destroys the object and gives its memory and the entry's
  // back to the heap.
  static void release(Entry* entry) noexcept {
    if (!entry || entry->references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    ConverterHeap& heap = *entry->heap;
    destroyHeapObject(heap, entry->object);
    destroyHeapObject(heap, entry);
  }

 private:
  Entry* entry_ = nullptr;
};

template <class T>
class DiscObjectCache : public HeapPurger {
 public:
  using Handle = DiscObjectHandle<T>;
  using Entry = DiscCacheEntry<T>;

  explicit DiscObjectCache(bool registersAsPurger) : registers_(registersAsPurger) {}
  DiscObjectCache(const DiscObjectCache&) = delete;
  DiscObjectCache& operator=(const DiscObjectCache&) = delete;
  ~DiscObjectCache() override { releaseAll(); }

  // Binds the cache to a context's reader and heap; (nullptr, nullptr) releases everything.
  void attach(DiscReader* reader, ConverterHeap* heap) {
    releaseAll();
    if (!reader || !heap) return;
    reader_ = reader;
    heap_ = heap;
    order_.emplace(HeapAllocator<Entry*>(*heap));
    index_.emplace(std::less<>(), HeapAllocator<typename Index::value_type>(*heap));
    if (registers_) registered_ = heap->registerPurger(this);
  }

  // Gives back the oldest entry that only the cache refers to.
  bool purge(std::uint32_t) override {
    if (!order_) return false;
    for (auto it = order_->begin(); it != order_->end(); ++it) {
      Entry* entry = *it;
      if (entry->references.load(std::memory_order_acquire) != 1) continue;
      index_->erase(entry->key);
      order_->erase(it);
      Handle::release(entry);
      return true;
    }
    return false;
  }

  // Drops the cache's reference of every entry; entries that handles still hold live on until
  // their last handle goes.
  void releaseAll() noexcept {
    if (registered_) heap_->unregisterPurger(this);
    registered_ = false;
    std::vector<Entry*> entries;
    if (order_) entries.assign(order_->begin(), order_->end());
    index_.reset();
    order_.reset();
    reader_ = nullptr;
    heap_ = nullptr;
    for (Entry* entry : entries) Handle::release(entry);
  }

  // Takes `key` out of the cache when its entry is `entry` (the object that fetched it goes).
  void forget(std::uint64_t key, const Entry* entry) noexcept {
    if (!index_) return;
    auto it = index_->find(key);
    if (it == index_->end() || *it->second != entry) return;
    Entry* cached = *it->second;
    order_->erase(it->second);
    index_->erase(it);
    Handle::release(cached);
  }

  std::size_t size() const { return order_ ? order_->size() : 0; }
  bool contains(std::uint64_t key) const { return index_ && index_->count(key) != 0; }
  bool attached() const { return heap_ != nullptr; }
  ConverterHeap* heap() const { return heap_; }

 protected:
  // The entry of `key`, created and loaded with load(T&, DiscReader&) on a miss. A load failure
  // leaves no entry behind and passes its exception on.
  template <class Load>
  Handle fetch(std::uint64_t key, Load&& load) {
    if (!heap_) throw TVException(TVException::kCacheEntry);
    if (auto it = index_->find(key); it != index_->end()) return Handle(*it->second);

    // Everything the entry needs is allocated before the cache's containers are touched: any
    // allocation may purge, and a purge changes those containers.
    Entry* entry = newEntry(key);
    Handle handle(entry);  // the caller's reference; the cache's is the entry's first
    try {
      load(*entry->object, *reader_);
    } catch (...) {
      forget(key, entry);
      throw;
    }
    return handle;
  }

 private:
  using Order = std::list<Entry*, HeapAllocator<Entry*>>;
  using Index = std::map<std::uint64_t, typename Order::iterator, std::less<>,
                         HeapAllocator<std::pair<const std::uint64_t, typename Order::iterator>>>;

  Entry* newEntry(std::uint64_t key) {
    ConverterHeap& heap = *heap_;
    Entry* entry = newHeapObject<Entry>(heap);
    entry->key = key;
    entry->heap = &heap;
    entry->references.store(1);
    try {
      entry->object = newHeapObject<T>(heap, heap);
      Order node{HeapAllocator<Entry*>(heap)};
      node.push_back(entry);
      Index slot{std::less<>(), HeapAllocator<typename Index::value_type>(heap)};
      slot.emplace(key, node.begin());
      auto indexNode = slot.extract(slot.begin());
      if (!order_) throw TVException(TVException::kCacheEntry);  // released while making room
      order_->splice(order_->end(), node);
      index_->insert(std::move(indexNode));
    } catch (const TVException&) {
      Handle::release(entry);
      throw;
    } catch (...) {
      Handle::release(entry);
      throw TVException(TVException::kCacheEntry);
    }
    return entry;
  }

  DiscReader* reader_ = nullptr;
  ConverterHeap* heap_ = nullptr;
  std::optional<Order> order_;
  std::optional<Index> index_;
  bool registers_;
  bool registered_ = false;
};

}  // namespace tilewright
