#pragma once
// Reading search files back from the card. A card file is outside input: every header field,
// count and offset is checked against the file's own bytes, and a file that does not hold
// together is refused with a CardFileError naming what was wrong; listings skip it and report it.
// A file is damaged only when its bytes were read and are wrong: a card that fails to read is the
// card's failure, a platform::SystemError, and never reported as a damaged file.

#include <cstdint>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "card/card_search_file.h"
#include "card/card_search_info.h"

namespace cardsearch {

// The file's bytes were read and do not hold together.
class CardFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The code a run ends with when the card failed to read: 1022 when the card or its file system
// went away, 1021 for any other failure (never write protection: nothing was being written).
std::uint32_t cardReadFailureCode(int errorNumber);

// The whole file at a drive path; CardFileError when it is too large to be a search file, and
// platform::SystemError when it cannot be read (ENOENT when it is not there).
std::vector<std::uint8_t> readCardFile(const std::string& path);

// The info of one file's header (size, names; folder and prefecture are the caller's).
AddrSrchFileInfo ReadAddrSrchFileInfo(const std::string& path);
InstSrchFileInfo ReadInstSrchFileInfo(const std::string& path);

// Every search file on the drive, in folder order. A file whose header does not hold together is
// left out and described in `problems` (when given); one that went between the folder's listing
// and its reading is left out. A card that fails to list or read throws platform::SystemError.
std::vector<AddrSrchFileInfo> ListAddrSrchFiles(char drive, std::vector<CardFileProblem>* problems = nullptr);
std::vector<InstSrchFileInfo> ListInstSrchFiles(char drive, std::vector<CardFileProblem>* problems = nullptr);

// "YY/MM/DD" as that local date at midnight (YY below 90 is 20YY, else 19YY); an empty text is now.
std::time_t ParseDataDate(const std::string& text);

// A facility file read back for a merge, checked whole when loaded: header, the 47 prefecture
// entries, and each prefecture's node block and facility entries as far as they are asked for.
class InstSrchFileReader {
 public:
  explicit InstSrchFileReader(std::vector<std::uint8_t> bytes);
  static InstSrchFileReader load(const std::string& path) { return InstSrchFileReader(readCardFile(path)); }

  const InstPrefEntry& entry(int prefecture) const {
    return entries_.at(static_cast<std::size_t>(prefecture));
  }
  // The prefecture's node block and the facility entries its records point at, each checked to
  // lie inside the file; CardFileError when they do not.
  void readPrefecture(int prefecture, SrchNodeBlock& block, std::vector<InstFacility>& facilities) const;

 private:
  std::vector<std::uint8_t> bytes_;
  std::vector<InstPrefEntry> entries_;
};

// Whether the disc has facility data that the card file lacks or holds in an older edition:
// `discPrefectures` are the disc tree's prefectures with data (names), `discDate` the disc's date
// text. A card file that cannot be read is outdated.
bool IsInstSrchFileOutdated(const std::string& path, const std::vector<std::string>& discPrefectures,
                            const std::string& discDate);

}  // namespace cardsearch
