#pragma once
// VENDER.DAT: one 256-byte record per map directory on the card, shared by all of them.

#include <cstdint>
#include <string>
#include <vector>

#include "cardfiles/card_file_content.h"

namespace tilewright {

struct VendorRecord {
  std::uint32_t magic = 0x4B444632;  // "KDF2"
  std::uint16_t version = 256;
  std::string code = "HOLMAQ";  // the directory name, at most 8 bytes
  std::string name = "MORVEX";  // the disc's map name, at most 64 bytes
  std::string rights;           // rights notice, at most 176 bytes

  bool SetCode(const std::string& text);
  bool SetName(const std::string& text);
  bool SetRights(const std::string& text);
  bool operator==(const VendorRecord&) const = default;
};

class VendorList : public CardFileContent {
 public:
  static constexpr int kMaxRecords = 255;  // the header counts them in one byte

  void Serialise(CardOutput& out) const override;
  // Replaces the records, and the date and version with the file's; (4, 0) for a file that is
  // not a vendor list.
  void Read(CardInput& in);
  // Of a list cut short, the records that are there whole, as many as its header counts (none when
  // the header does not read), with its date and version: what a copy that stopped halfway kept.
  void ReadWholeRecords(CardInput& in);

  int Find(const std::string& code) const;  // -1 when absent
  // Appends a new record with this code; -1 when the code is longer than 8 bytes or the list is
  // full.
  int Append(const std::string& code);
  void Clear() { records.clear(); }

  std::vector<VendorRecord> records;
};

}  // namespace tilewright
