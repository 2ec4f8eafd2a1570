#pragma once
// Turns the big-endian fields of a unit's layers into machine order in place, layer kind by
// layer kind, checking every record against the layer's bounds.

#include <cstdint>
#include <span>
#include <vector>

namespace tilewright {

class LayerPreparer {
 public:
  explicit LayerPreparer(std::span<std::uint8_t> unit) : unit_(unit) {}

  // Prepares the layer at [offset, offset + size) of the given kind, once per data position.
  // Throws TVException 5 when the layer leaves the unit or its records leave the layer.
  void prepare(std::uint8_t kind, std::uint16_t offset, std::uint16_t size);
  // Marks a data position as prepared; false when it already was.
  bool claim(std::uint16_t offset);

 private:
  void symbols(std::span<std::uint8_t> layer);
  void backgrounds(std::span<std::uint8_t> layer);
  void service(std::span<std::uint8_t> layer);
  void kind12(std::span<std::uint8_t> layer);

  std::span<std::uint8_t> unit_;
  std::vector<std::uint16_t> done_;  // data positions already prepared
};

}  // namespace tilewright
