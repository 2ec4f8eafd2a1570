#pragma once
// The vendor and management record: a 12-byte record in the disc's extension section, found
// through the label's extension tag 0x01000004.

#include <array>
#include <cstdint>

#include "testing/discbuilder/disc_builder.h"

namespace discbuilder {

class VendorRecordWriter {
 public:
  static constexpr std::uint32_t kExtensionTag = 0x01000004;

  explicit VendorRecordWriter(std::array<std::uint8_t, 12> record) : record_(record) {}
  // Places the record and points the label's extension fields at it.
  SectionInfo writeTo(DiscBuilder& disc) const;

 private:
  std::array<std::uint8_t, 12> record_;
};

}  // namespace discbuilder
