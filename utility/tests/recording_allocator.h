#pragma once
// A backing allocator for tests: records every request and release, rounds like a heap that
// works in units of `unit` bytes, and can be told to run out.

#include <cstdlib>
#include <set>
#include <vector>

#include "tulbase/block_allocator.h"
#include "tulbase/exceptions.h"

namespace tultest {

class RecordingAllocator : public tul::block_allocator {
 public:
  explicit RecordingAllocator(unsigned unit = 4) : unit_(unit) {}
  ~RecordingAllocator() override {
    for (void* block : live) std::free(block);
  }

  void* alloc(unsigned size, bool throwOnFail) override {
    requests.push_back(size);
    if (exhausted) {
      if (throwOnFail) throw tul::no_memory();
      return nullptr;
    }
    void* block = std::malloc(size == 0 ? 1 : size);
    live.insert(block);
    return block;
  }

  void free(void* block) override {
    if (!block) return;
    ++releases;
    live.erase(block);
    std::free(block);
  }

  unsigned just_roundup(unsigned size) override { return (size + unit_ - 1) / unit_ * unit_; }

  std::vector<unsigned> requests;
  std::set<void*> live;
  int releases = 0;
  bool exhausted = false;

 private:
  unsigned unit_;
};

}  // namespace tultest
