/*
 * Opens one stream for each usable handle up front and later hands out clones of it, so that a
 * search no longer needs the handle. Each clone is wrapped in a stream that shares one closed flag
 * with the set and with its own clones. Setting that flag therefore reaches every stream handed
 * out, on whatever thread it is read. The flag is tested as a device read begins, so a read
 * already under way is not interrupted.
 */
#include "disc/search_streams.h"

#include <algorithm>

#include "terrava/terrava_exception.h"
#include "terrava/units.h"

namespace discsearch {
namespace {

// A stream over another whose every device read first checks that the streams were not closed.
class ClosableStream final : public TerravaObjectByteStream {
 public:
  ClosableStream(std::unique_ptr<TerravaObjectByteStream> device,
                 std::shared_ptr<const std::atomic<bool>> closed)
      : device_(std::move(device)), closed_(std::move(closed)) {
    // Uses the member, as the parameter has already been moved from.
    copyMediumStateFrom(*device_);
  }

  std::unique_ptr<TerravaObjectByteStream> clone(bool duplicateHandle) const override {
    auto copy = std::make_unique<ClosableStream>(device_->clone(duplicateHandle), closed_);
    // The buffer goes along only with a duplicated handle; the closed flag is shared in both
    // cases.
    if (duplicateHandle) copy->copyBufferFrom(*this);
    return copy;
  }
  std::uint32_t sectorCount() override { return device_->sectorCount(); }
  int isOpen() override { return *closed_ ? 0 : device_->isOpen(); }
  void readBlock(std::uint32_t sector, std::uint16_t count, void* destination) override {
    if (*closed_) throw TerravaException(TerravaError::MapHandleNotOpened, "closed search stream");
    device_->readBlock(sector, count, destination);
  }
  std::uint16_t retryLimit() const override { return device_->retryLimit(); }

 private:
  std::unique_ptr<TerravaObjectByteStream> device_;
  std::shared_ptr<const std::atomic<bool>> closed_;
};

}  // namespace

SearchStreams::SearchStreams(std::initializer_list<short> handles) {
  for (short handle : handles) {
    if (handle < 0) continue;
    if (std::any_of(taken_.begin(), taken_.end(), [&](const Taken& t) { return t.handle == handle; }))
      continue;
    try {
      taken_.push_back({handle, std::unique_ptr<TerravaObjectByteStream>(terrava_newBOBS(handle))});
    } catch (const TerravaException&) {
      // Not open: a read through it fails as it would through the handle.
    }
  }
}

std::unique_ptr<TerravaObjectByteStream> SearchStreams::newStream(short handle) const {
  if (!*closed_) {
    // Cloning is done under the lock because several threads may ask for streams at once. A
    // close() just after the flag test is still noticed, at the new stream's first device read.
    std::lock_guard lock(mutex_);
    for (const Taken& t : taken_) {
      if (t.handle == handle) return std::make_unique<ClosableStream>(t.stream->clone(true), closed_);
    }
  }
  throw TerravaException(TerravaError::MapHandleNotOpened);
}

}  // namespace discsearch
