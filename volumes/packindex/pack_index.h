#pragma once
// The data packs of the pack folders: map packs ".mf", information packs ".if" and
// map-and-information packs ".ff", listed in each pack folder's index "Voyelle.idx" with their map
// identity and a display name.
//
// Voyelle.idx (big-endian, archive encoding): u16 version (2 written; 0, 1 and 2 read), u32 header
// value, u32 entry count, then the entries: string name, u8 format major, u8 format minor, six
// texts of u8 length + bytes (title, three long texts, two short texts), string path, and in a
// version-1 index a second string path.
//
// Texts are bytes: map texts and display names CP932, paths as the file system spells them.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "basalis/archive.h"

struct TerravaMapInfo;
struct TerravaMapID;

// One text of a pack's identity: up to 255 bytes.
class PackIndexText {
 public:
  PackIndexText() = default;
  PackIndexText(const char* bytes, std::size_t length) { assign(bytes, length); }

  // Keeps at most 255 bytes.
  void assign(const char* bytes, std::size_t length);
  std::uint8_t length() const noexcept { return static_cast<std::uint8_t>(bytes_.size()); }
  const std::string& bytes() const noexcept { return bytes_; }

  friend bool operator==(const PackIndexText&, const PackIndexText&) = default;

 private:
  std::string bytes_;
};

namespace discora {

// The identity fields of a map that an index entry keeps: the format version and the title,
// three long texts and two short texts at their full field lengths (32, 128, 128, 128, 16, 16).
struct PackMapIdentity {
  std::uint8_t majorVersion = 0;
  std::uint8_t minorVersion = 0;
  std::string title, text1, text2, text3, shortText1, shortText2;

  static PackMapIdentity fromMapInfo(const TerravaMapInfo& info);
};

// Reads the map identity of a pack file: nothing when the file has no map information; throws
// when it cannot be opened as a map. The default opens it with the disc map reader.
using PackIdentityReader = std::function<std::optional<PackMapIdentity>(const std::string& path)>;

// Installs a reader (an empty function restores the disc map reader) and returns the previous.
PackIdentityReader setPackIdentityReader(PackIdentityReader reader);
std::optional<PackMapIdentity> readPackIdentity(const std::string& path);

class ScopedPackIdentityReader {
 public:
  explicit ScopedPackIdentityReader(PackIdentityReader reader)
      : previous_(setPackIdentityReader(std::move(reader))) {}
  ~ScopedPackIdentityReader() { setPackIdentityReader(std::move(previous_)); }
  ScopedPackIdentityReader(const ScopedPackIdentityReader&) = delete;
  ScopedPackIdentityReader& operator=(const ScopedPackIdentityReader&) = delete;

 private:
  PackIdentityReader previous_;
};

// The name of a pack folder's index file.
inline constexpr const char* kPackIndexFileName = "Voyelle.idx";

// folder/name, taking an existing entry whose name differs only in ASCII case, since the pack
// folder's names are matched without regard to case.
std::string childPath(const std::string& folder, const std::string& name);
// The install folder's pack folder (Orlique::GetAppRootPath() + "VolumeManager").
std::string installPackFolder();

}  // namespace discora

class PackIndexEntry {
 public:
  enum TextIndex { title = 0, longText1, longText2, longText3, shortText1, shortText2, textCount };

  std::string name;
  std::uint8_t formatMajor = 0;
  std::uint8_t formatMinor = 0;
  PackIndexText texts[textCount];
  std::string path;

  void FillFromIdentity(const discora::PackMapIdentity& identity);
  void FillFromMapInfo(const TerravaMapInfo& info);
  // Fills from the pack at `path`; the reader's exception passes on.
  void FillFromFile(const std::string& path);
  // The entry layout of a version-2 index. A read that would run past the end of the file throws
  // FileException(endOfFile) instead of making up the rest.
  void Read(ReadArchive& archive);
  void Write(WriteArchive& archive) const;

  bool SameMap(const PackIndexEntry* other) const;
  bool MatchesMapID(const TerravaMapID& id) const;
  bool MatchesIdentity(const discora::PackMapIdentity& identity) const;

  // Kinds by the last three characters of the path, case as written.
  bool isMapPack() const;          // ".mf"
  bool isInformationPack() const;  // ".if"
  bool isCombinedPack() const;     // ".ff"

  friend bool operator==(const PackIndexEntry&, const PackIndexEntry&) = default;
};

class PackIndexList {
 public:
  PackIndexList() = default;
  PackIndexList(const PackIndexList&) = delete;
  PackIndexList& operator=(const PackIndexList&) = delete;

  unsigned int headerValue = 1;

  void RemoveAll() { entries_.clear(); }
  PackIndexEntry& Append(std::unique_ptr<PackIndexEntry> entry);
  int GetCount() const { return static_cast<int>(entries_.size()); }
  bool IsEmpty() const { return entries_.empty(); }

  PackIndexEntry* EntryAt(int index) const;
  bool PathAt(int index, std::string& path) const;
  const PackIndexEntry* FindCompanion(const PackIndexEntry* entry) const;
  int CountMapPacks(int& first) const;

  const std::vector<std::unique_ptr<PackIndexEntry>>& entries() const { return entries_; }

 private:
  std::vector<std::unique_ptr<PackIndexEntry>> entries_;
};

// The pack folders in order: the install folder's (made when missing), the navigation software's
// and the other product's (each when it exists). A folder that cannot be used is reported.
void GetPackFolders(std::vector<std::string>& folders);
bool LoadPackIndex(PackIndexList& list, const std::vector<std::string>& folders);
bool RebuildPackIndex(PackIndexList& list, const std::string& folder);
bool WritePackIndex(const PackIndexList& list, const std::string& folder);
