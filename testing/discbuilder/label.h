#pragma once
// The label sector (sector 16) of a synthetic Terrava disc: the identifier that label
// recognition looks for, the format version, the map's texts and the pointers to the other
// structures of the disc.

#include <cstdint>
#include <string>
#include <vector>

#include "testing/discbuilder/sector_address_encoding.h"

namespace discbuilder {

// The standard label, or the supplier's label with its medium tag: "DVD" discs use binary
// sector addresses, "ITC" discs BCD ones.
enum class LabelIdentifier { Standard, SupplierDvd, SupplierItc };

struct LabelSpec {
  LabelIdentifier identifier = LabelIdentifier::Standard;
  // When set, written at offset 28 in place of the supplier label's medium tag (tests of
  // unknown tags); ignored for the standard label.
  std::string supplierTagOverride;

  std::uint8_t majorVersion = 2;
  std::uint8_t minorVersion = 2;
  std::string title;        // 32 bytes, blank-padded
  std::string text1;        // 128 bytes each, blank-padded
  std::string text2;
  std::string text3;
  std::string shortText1;   // 16 bytes each, blank-padded
  std::string shortText2;
  std::uint16_t labelValue = 0;  // the 16-bit value at offset 906

  std::uint32_t sheetTableSector = 0;  // 0 = empty address
  std::uint32_t sheetTableBytes = 0;   // written where the format version keeps it
  std::uint32_t searchDataSector = 0;
  std::uint16_t searchDataValue = 0;
  std::uint32_t dpatSector = 0;
  std::uint16_t dpatBytes = 0;
  std::uint32_t dpat2Sector = 0;
  std::uint16_t dpat2Bytes = 0;
  std::uint32_t extensionTag = 0;
  std::uint32_t extensionSector = 0;
  std::uint32_t extensionBytes = 0;
};

// Offsets of the label fields inside the 2048-byte label sector.
namespace labeloffset {
constexpr std::size_t kIdentifier = 9;        // 4 bytes
constexpr std::size_t kMajorVersion = 14;
constexpr std::size_t kMinorVersion = 15;
constexpr std::size_t kSystemName = 16;       // 17 bytes (standard) or 12 bytes (supplier)
constexpr std::size_t kSupplierTag = 28;      // 3 bytes
constexpr std::size_t kTitle = 48;
constexpr std::size_t kText1 = 342;
constexpr std::size_t kText2 = 470;
constexpr std::size_t kText3 = 598;
constexpr std::size_t kShortText1 = 790;
constexpr std::size_t kShortText2 = 806;
constexpr std::size_t kSheetTable = 864;
constexpr std::size_t kSheetTableBytesOld = 869;  // formats 2.0 and 2.1
constexpr std::size_t kSearchData = 873;
constexpr std::size_t kSearchDataValue = 876;
constexpr std::size_t kDpat = 880;
constexpr std::size_t kDpatBytes = 885;
constexpr std::size_t kLabelValue = 906;
constexpr std::size_t kSheetTableBytes22 = 930;   // format 2.2
constexpr std::size_t kDpat2 = 943;
constexpr std::size_t kDpat2Bytes = 948;
constexpr std::size_t kExtensionTag = 988;
constexpr std::size_t kExtensionSection = 1004;
constexpr std::size_t kExtensionBytes = 1008;
}  // namespace labeloffset

// The address form a label implies for the rest of its disc.
AddressForm addressFormOf(LabelIdentifier identifier);

// The 2048 bytes of the label sector.
std::vector<std::uint8_t> encodeLabelSector(const LabelSpec& label);

}  // namespace discbuilder
