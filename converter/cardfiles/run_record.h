#pragma once
// The record a write keeps on the card while it changes the map folder: whole and on the medium
// before the write's first change, removed after its last. It names the folder, the tiles the write
// adds and those it gives back, the map files it writes (and which of them the card did not have),
// and whether the map leaves the card. A card holding it holds a write of this program's that did
// not end; what the record names is all the program ever puts right, and a card without one is
// never put right, whatever it looks like (a card being copied in looks like a write cut off).
//
// It lies in the map folder beside the level folders, as "WRITING.DAT": the handheld reads tiles
// by their level folders and map files by their names in DATA, and takes it for neither; the
// deletion of all map data takes it with the folder's other files.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tilewright {

struct RunRecord {
  static constexpr const char* kFileName = "WRITING.DAT";

  struct Tile {
    int level;
    std::int32_t x, y;
    bool operator==(const Tile&) const = default;
  };
  // A map file of the folder: its kind and, for the kinds written per name, the name.
  struct File {
    enum class Kind : std::uint8_t { kMapSet = 1, kIconDefinitions, kLayerStyles, kPalette, kIcons };
    Kind kind;
    std::string name;  // empty for the map set and the icon definitions
    bool added;        // the card did not have it when the write began
    bool operator==(const File&) const = default;
  };

  std::uint64_t run = 0;           // names the write
  std::string directory;           // the map folder, as the vendor list names it
  bool mapLeaves = false;          // every sheet given back: the map's files, its vendor record and the
                                   // start-position file leave the card
  bool vendorRecordAdded = false;  // the vendor list had no record of the folder
  std::vector<Tile> added;         // tiles the write puts on the card, none of them there before
  std::vector<Tile> givenBack;     // tiles the write takes off the card
  std::vector<File> files;         // the map files the write writes or, when the map leaves, removes

  bool operator==(const RunRecord&) const = default;
};

std::vector<std::uint8_t> EncodeRunRecord(const RunRecord& record);
// The record in `bytes`, or nothing when they are not a whole record of this format: cut short,
// of another version, damaged, or naming a folder, tile or file that no write of this program's
// would.
std::optional<RunRecord> DecodeRunRecord(const std::vector<std::uint8_t>& bytes);

// A new number for a write's record.
std::uint64_t NewRunNumber();

}  // namespace tilewright
