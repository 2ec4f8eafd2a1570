#pragma once
// Streams of the open disc that a search takes for itself when it starts, on the thread that has
// the disc open. While it runs it never reaches the disc's map handle again: closing the disc frees
// that handle, and the next disc may get it. Closing the streams makes the next read through any
// of them fail as a read through a closed map handle does, so that a search that was given up
// reads nothing more of the disc.

#include <atomic>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <vector>

#include "terrava/byte_stream.h"

namespace discsearch {

class SearchStreams {
 public:
  // Own streams of `handles`; a negative handle or one that is not open is left out, and reads
  // through it fail as through a closed handle.
  explicit SearchStreams(std::initializer_list<short> handles);
  SearchStreams(const SearchStreams&) = delete;
  SearchStreams& operator=(const SearchStreams&) = delete;

  // A new stream of `handle`, with an empty buffer; TerravaException 1025 when none was taken for
  // it, and every read through it fails so once close() was called.
  std::unique_ptr<TerravaObjectByteStream> newStream(short handle) const;
  void close() { *closed_ = true; }

 private:
  struct Taken {
    short handle;
    std::unique_ptr<TerravaObjectByteStream> stream;
  };
  // A new stream copies the taken one's state.
  mutable std::mutex mutex_;
  std::vector<Taken> taken_;
  std::shared_ptr<std::atomic<bool>> closed_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace discsearch
