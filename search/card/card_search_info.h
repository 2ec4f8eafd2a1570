#pragma once
// What a card listing and the reservations hold of one search file.

#include <cstdint>
#include <ctime>
#include <string>

// States of a search file or reservation.
enum SrchFileState : int {
  kSrchFileOnCard = 0,
  kSrchFileReplacedByExport = 2,  // an address file that a new one replaces
  kSrchFileToDelete = 3,
  kSrchFileMergedByExport = 6,  // a facility file whose data a new one takes over
};

struct AddrSrchFileInfo {
  int folderNumber = 0;
  std::string prefecture;
  std::string city;
  std::string discTitle;
  std::time_t dataDate = 0;
  int state = kSrchFileOnCard;
  std::string path;  // drive path of the card file
  std::uint32_t size = 0;
  std::string replacePath;  // a card file of the same city that the new file is written over
};

struct InstSrchFileInfo {
  int folderNumber = 0;
  std::string facilityName;
  std::string category;
  int state = kSrchFileOnCard;
  std::string path;
  std::uint32_t size = 0;
  std::string mergePath;  // an older card file of the same category merged into the new one and
                          // written over by it
};

// A card file that a listing or a merge passed over, and why.
struct CardFileProblem {
  std::string path;
  std::string reason;
};
