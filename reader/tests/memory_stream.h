#pragma once
// A stream over sectors held in memory, for tests of the stream itself: it counts device reads
// and fails chosen reads with a chosen code.

#include <cstring>
#include <memory>
#include <vector>

#include "terrava/byte_stream.h"
#include "terrava/terrava_exception.h"

class MemoryStream : public TerravaObjectByteStream {
 public:
  explicit MemoryStream(std::vector<std::uint8_t> image, std::uint16_t retries = 10)
      : image_(std::make_shared<std::vector<std::uint8_t>>(std::move(image))), retries_(retries) {}

  // The next `times` device reads throw `code`.
  void failNextReads(int times, std::uint32_t code = TerravaError::RecoverableReadError) {
    failures_ = times;
    failureCode_ = code;
  }
  int reads() const { return reads_; }

  std::unique_ptr<TerravaObjectByteStream> clone(bool) const override {
    auto copy = std::make_unique<MemoryStream>(*image_, retries_);
    return copy;
  }
  std::uint32_t sectorCount() override { return static_cast<std::uint32_t>(image_->size() / kSectorBytes); }
  int isOpen() override { return 1; }
  std::uint16_t retryLimit() const override { return retries_; }
  void readBlock(std::uint32_t sector, std::uint16_t count, void* destination) override {
    ++reads_;
    if (failures_ > 0) {
      --failures_;
      throw TerravaException(failureCode_, "readBlock read");
    }
    const std::uint64_t at = std::uint64_t{sector} * kSectorBytes;
    const std::uint64_t n = std::uint64_t{count} * kSectorBytes;
    if (at + n > image_->size()) throw TerravaException(TerravaError::RecoverableReadError, "readBlock read");
    std::memcpy(destination, image_->data() + at, n);
  }

 private:
  std::shared_ptr<std::vector<std::uint8_t>> image_;
  std::uint16_t retries_;
  int reads_ = 0;
  int failures_ = 0;
  std::uint32_t failureCode_ = 0;
};

// An image whose byte k is k * 7 + sector, so every sector reads differently.
inline std::vector<std::uint8_t> patternImage(std::uint32_t sectors) {
  std::vector<std::uint8_t> image(std::size_t{sectors} * 2048);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7 + i / 2048);
  return image;
}
