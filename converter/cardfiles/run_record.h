#pragma once
// The record a write keeps on the card while it changes the map folder: whole and on the medium
// before the write's first change, removed after its last. It names the folder, the tiles the write
// adds and those it gives back, the map files it writes (and which of them the card did not have),
// and whether the map leaves the card. A card holding it holds a write of this program's that did
// not end; what the record names is all the program ever puts right, and a card without one is
// never put right, whatever it looks like (a card being copied in looks like a write cut off).
//
// What it names it names by the bytes too: the files the write takes off as the card held them when
// it began, and, before each batch of its files takes their names, every file it puts in place. A
// put-right takes off a file only when it is still that one: a card changed after the cut (a copy of
// a map over it, a file of the user's put where the write's was) keeps what differs.
//
// It lies in the map folder beside the level folders, as "WRITING.DAT": the handheld reads tiles
// by their level folders and map files by their names in DATA, and takes it for neither; the
// deletion of all map data takes it with the folder's other files.

#include <array>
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

  // What tells one file from another: its size, a SHA-256 digest of its bytes, and when its bytes
  // were last changed as the card keeps it (a copy of the same bytes made later is another file).
  struct Identity {
    std::uint64_t size = 0;
    std::array<std::uint8_t, 32> digest{};
    std::int64_t modifiedNs = 0;
    bool operator==(const Identity&) const = default;
  };
  // A file by its path below the card's root ("POSITION\VCTMAP\VENDER.DAT"), with its identity.
  struct NamedFile {
    std::string path;
    Identity identity;
    bool operator==(const NamedFile&) const = default;
  };

  std::uint64_t run = 0;           // names the write
  std::string directory;           // the map folder, as the vendor list names it
  bool mapLeaves = false;          // every sheet given back: the map's files, its vendor record and the
                                   // start-position file leave the card
  bool vendorRecordAdded = false;  // the vendor list had no record of the folder
  std::vector<Tile> added;         // tiles the write puts on the card, none of them there before
  std::vector<Tile> givenBack;     // tiles the write takes off the card
  std::vector<File> files;         // the map files the write writes or, when the map leaves, removes
  // The files the write takes off (the tiles it gives back; when the map leaves, its map files, the
  // vendor list and the start-position file), as the card held them when it began.
  std::vector<NamedFile> held;
  // The files the write has put, or is about to put, at their names, as it wrote them.
  std::vector<NamedFile> placed;
  // When the write began (seconds since 1970, UTC) and the map it wrote, as its vendor record names
  // it (CP932): what the user is told of a write cut off. None in a record of an earlier version.
  std::int64_t startedAt = 0;
  std::string mapName;

  // The identity under `path` in `files`, or none.
  static const Identity* Find(const std::vector<NamedFile>& files, const std::string& path);
  // Notes each of `more` in `files`, in place of an earlier identity under its path.
  static void Note(std::vector<NamedFile>& files, std::vector<NamedFile> more);

  bool operator==(const RunRecord&) const = default;
};

// Whether the file the card holds now (`now`, none when there is no file) is the one `recorded`
// names: its bytes the same, and changed at the very moment the card told when it was recorded (a
// file system keeps the moment it tells: a FAT card tells it in two-second steps from the start). A
// copy of the same bytes made later is another file; one that keeps the moment (a backup of the
// card put back as it was) is the same.
bool SameFile(const std::optional<RunRecord::Identity>& now, const RunRecord::Identity* recorded);

std::vector<std::uint8_t> EncodeRunRecord(const RunRecord& record);
// The record in `bytes`, or nothing when they are not a whole record of this format: cut short,
// of another version, damaged, or naming a folder, tile or file that no write of this program's
// would. A record of the first version, written by an earlier build, names no file by its bytes:
// it reads with `held` and `placed` empty, and a put-right from it takes off no file at a name.
// One of the first two versions reads without the moment and the map.
std::optional<RunRecord> DecodeRunRecord(const std::vector<std::uint8_t>& bytes);

// A new number for a write's record.
std::uint64_t NewRunNumber();

}  // namespace tilewright
