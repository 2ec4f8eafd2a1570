#pragma once
// The address and facility search files that the handheld reads from the card: their records in
// memory and their writers. Both files are big-endian throughout; fixed text fields are CP932
// bytes, NUL-padded; places stay in disc angle units.
//
// Address search file (one city):  header (324 bytes) | city node block | groups | position entries
// Facility search file (one category, all prefectures):
//   header (272 bytes) | 47 prefecture entries (56 bytes each) | node blocks | facility entries
//
// The extraction fills in every offset, count and size of the records; the writers compute only
// the node block sizes that the headers carry.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {
class ReplacingFileBatch;
}

inline constexpr std::uint32_t kAddrSrchHeaderSize = 324;
inline constexpr std::uint32_t kInstSrchTableOffset = 272;
inline constexpr std::uint32_t kInstSrchPrefEntrySize = 56;
inline constexpr std::uint32_t kInstSrchDataOffset =
    kInstSrchTableOffset + 47 * kInstSrchPrefEntrySize;  // 2904
inline constexpr std::uint32_t kSrchNodeBlockHeaderSize = 16;
inline constexpr std::uint32_t kSrchPositionRecordSize = 12;
inline constexpr std::uint32_t kSrchPositionEntrySize = 9;
inline constexpr std::uint32_t kInstFacilityFixedSize = 26;  // before the text and its NUL
inline constexpr std::size_t kInstFacilityTextMax = 255;
inline constexpr std::size_t kInstTelephoneSize = 14;

// A key record (target, number, keys) or, when both bits 0x30 of the attribute are set, a
// position record (a place and the key sizes of the records after it).
struct SrchCellRecord {
  std::uint32_t target = 0;
  std::uint32_t number = 0;
  std::uint8_t attribute = 0;
  std::string compareKey;
  std::string displayKey;
  std::uint8_t displaySize = 0;  // d
  std::uint8_t compareSize = 0;  // c
  // Position form.
  std::int32_t longitude = 0;
  std::int32_t latitude = 0;
  std::uint8_t nextDisplaySize = 0;
  std::uint8_t nextCompareSize = 0;

  bool isPosition() const { return (attribute & 0x30) == 0x30; }
  std::uint8_t type() const { return attribute & 0xF0; }
  // Bytes on the card: each form has its own size.
  std::uint32_t size() const {
    return isPosition() ? kSrchPositionRecordSize : 10u + compareSize + displaySize;
  }
};

struct SrchNodeBlock {
  std::int32_t longitude = 0;
  std::int32_t latitude = 0;
  std::uint32_t count = 0;  // as read; the writer writes the number of records it holds
  std::uint8_t attribute = 0;
  std::uint8_t displaySize = 0;
  std::uint8_t compareSize = 0;
  std::vector<SrchCellRecord> records;

  // The header and every record in its own form, so that a position record among key records
  // takes the 12 bytes it is written in.
  std::uint32_t size() const;
};

// A group of an address file is a position record (its header) followed by key records.
using SrchGroup = std::vector<SrchCellRecord>;
std::uint32_t groupSize(const SrchGroup& group);

struct SrchPosition {
  std::int32_t longitude = 0;
  std::int32_t latitude = 0;
  std::uint8_t byte = 0;
};

class AddrSrchFile {
 public:
  // The whole file as it goes onto the card; the header's node block size is computed here.
  std::vector<std::uint8_t> encode();
  // Puts the file at the drive path, replacing a file of that name only once the new one is whole
  // on the card. Throws TerravaSrchException 1019 "WriteOut" when the card refuses the file
  // (write-protected), 1022 "WriteOut" when the card went away (pulled out), 1021 "WriteOut" for
  // any other failure; either way the name keeps what it
  // held and nothing half-written is left.
  void WriteOut(const std::string& path);
  // The same as one file of `batch`, whose commit puts it in place with the others.
  void WriteOut(const std::string& path, platform::ReplacingFileBatch& batch);

  std::uint32_t header0 = 0;
  std::uint32_t header1 = 1;
  std::uint32_t fileSize = 0;
  std::string discTitle;  // at most 31 bytes are written
  std::string dataDate;   // at most 15 bytes are written
  std::uint32_t nodeBlockSize = 0;
  std::uint32_t headerSize = kAddrSrchHeaderSize;
  std::string cityName;  // at most 255 bytes are written
  SrchNodeBlock city;
  std::vector<SrchGroup> groups;
  std::vector<SrchPosition> positions;
};

struct InstPrefEntry {
  std::uint32_t nodeBlockOffset = 0;  // 0: no data
  std::uint32_t dataSize = 0;         // the disc's size for the prefecture; 0: no data
  std::string title;                  // at most 31 bytes are written
  std::string dataDate;               // at most 15 bytes are written
};

struct InstFacility {
  std::int32_t longitude = 0;
  std::int32_t latitude = 0;
  std::uint8_t attribute = 0;  // 0x10: a telephone number was present
  std::uint16_t categoryCode = 0;
  std::string telephone;  // the first 14 bytes are written
  std::string text;       // at most 255 bytes are written, then a NUL

  std::uint32_t size() const;
};

class InstSrchFile {
 public:
  // The header, always 47 prefecture entries (empty ones added when fewer are held, so that the
  // data starts where the header says), the node blocks and the facility entries.
  std::vector<std::uint8_t> encode() const;
  // As AddrSrchFile::WriteOut.
  void WriteOut(const std::string& path) const;
  void WriteOut(const std::string& path, platform::ReplacingFileBatch& batch) const;

  std::uint32_t header0 = 0;
  std::uint32_t header1 = 1;
  std::uint32_t fileSize = 0;
  std::uint32_t tableOffset = kInstSrchTableOffset;
  std::string categoryName;  // at most 255 bytes are written
  std::vector<InstPrefEntry> prefectures;
  std::vector<SrchNodeBlock> nodeBlocks;
  std::vector<InstFacility> facilities;
};

namespace cardsearch {

// Writes bytes to a drive path on the card with the writers' error codes (see WriteOut); with a
// batch, as one of its files.
void writeCardFile(const std::string& path, const std::vector<std::uint8_t>& bytes,
                   platform::ReplacingFileBatch* batch = nullptr);

}  // namespace cardsearch
