#pragma once
// The SHA-256 digest that, with a file's size and the moment it was changed, tells a file a write put
// on the card from any other (RunRecord::Identity).

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace tilewright {

using FileDigest = std::array<std::uint8_t, 32>;

class FileDigester {
 public:
  FileDigester();
  ~FileDigester();
  FileDigester(const FileDigester&) = delete;
  FileDigester& operator=(const FileDigester&) = delete;

  void Add(const void* data, std::size_t size);
  // The digest of everything added; the digester starts afresh.
  FileDigest Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

FileDigest DigestOf(const void* data, std::size_t size);

}  // namespace tilewright
