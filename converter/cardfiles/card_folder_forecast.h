#pragma once
// The folders a run makes and removes on the card, foreseen the same way in a size calculation
// (which changes nothing) and in a write: a folder takes room of its own, one cluster for its
// entries on FAT and exFAT cards, which a size counting files alone leaves out (a first write of
// two sheets makes some twenty folders; on a card of 32 KB clusters that is 640 KB more than its
// files).
//
// The forecast keeps its own picture of the folders a run touches: each is looked up on the card
// once, the first time the run touches it (its entries listed, or found missing), and from then on
// changed as the run's files and folders come and go. A folder that a file is written into is
// made with the parents it lacks; one left without entries by a removal goes where the run
// removes it, as far up as the caller says. Temporary files left by an earlier write are not
// counted as entries: a run sweeps them first.
//
// One cluster per folder. The converter's folders hold at most 100 entries of names of up to 15
// characters (the tiles of one digit pair, or the digit-pair folders below one), which take at
// most 9,600 bytes on exFAT (three 32-byte entries a name) and less on FAT and ext4, so one
// cluster holds them on every card formatted to the card standard (clusters of 16 KB and more). A
// card formatted by hand with smaller clusters may need a second cluster for a full folder; the
// recordable capacity's 5 % margin covers that.
//
// Paths are drive paths ("E:\POSITION\VCTMAP\..."), compared in any ASCII case, as the card's file
// system does.

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tilewright {

class CardFolderForecast {
 public:
  // The entries of a folder on the card (names of files and folders), or nothing when the folder
  // does not exist; throws what the card throws when it cannot be read.
  using Lister = std::function<std::optional<std::vector<std::string>>(const std::string& folder)>;

  explicit CardFolderForecast(Lister lister) : lister_(std::move(lister)) {}

  // A file written at `file`: the folders made for it, counted.
  int AddFile(const std::string& file);
  // The folders a file at `file` would make, without changing the forecast.
  int FoldersFor(const std::string& file);
  // Whether `folder` exists as the forecast sees it.
  bool Exists(const std::string& folder);
  // Forgets every folder: the next use looks at the card again.
  void Forget() { folders_.clear(); }

  // A file removed.
  void RemoveFile(const std::string& file);
  // Removes `folder` when it is there and empty: true when it went.
  bool RemoveFolderIfEmpty(const std::string& folder);
  // A file removed, then its folders from the deepest up while they empty, at most `levels`:
  // the folders removed.
  int RemoveFileAndEmptiedFolders(const std::string& file, int levels);

 private:
  struct Folder {
    bool exists = false;
    std::set<std::string> entries;  // upper case
  };
  static std::string Key(const std::string& path);
  static std::string ParentOf(const std::string& key);
  static std::string NameOf(const std::string& key);
  // A drive's root ("E:"): always there, never listed nor removed.
  static bool IsDriveRoot(const std::string& key) { return key.size() <= 2; }
  Folder& Look(const std::string& key);
  int Make(const std::string& key, bool record);

  Lister lister_;
  std::map<std::string, Folder> folders_;  // by upper-case drive path
};

}  // namespace tilewright
