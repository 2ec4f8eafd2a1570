#pragma once
// A card that changes under a run: a decorator that lets every call through and, right after a
// chosen call has done its work, does what a test says (puts another card in the card's folder,
// gives the card's drive letter to another disk), and the contents of a folder to compare, so
// that a test can tell the other card was left byte for byte as it was.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "testing/support/forwarding_file_system.h"

namespace testsupport {

// Every file and folder under `folder` by its path below it (folders end with "/"), each file
// with its bytes.
std::map<std::string, std::string> folderContents(const std::filesystem::path& folder);
using FolderContents = std::map<std::string, std::string>;
// What differs between two contents of a folder, readably: "gone NAME", "new NAME", "changed
// NAME"; empty when they are the same byte for byte.
std::vector<std::string> changesBetween(const FolderContents& before, const FolderContents& after);

// Copies the files and folders under `from` into `to` (made when missing), each file with the
// moment its bytes were last changed, as a backup of a card is taken and put back: the card put
// back holds the same files as far as the program can tell.
void copyTreeKeepingTimes(const std::filesystem::path& from, const std::filesystem::path& to);
// The same as a copier that keeps no times does it (cp -r, a file manager's plain copy): each file
// written anew, its moment that of the copy, later than any the card held.
void copyTreeAnew(const std::filesystem::path& from, const std::filesystem::path& to);

// The files and folders under `folder`, by their paths below it, in the order a copy that walks the
// tree folder first takes them (as os.walk and many copiers go): a folder's files, then each of its
// folders, each before what it holds.
std::vector<std::filesystem::path> folderFirst(const std::filesystem::path& folder);
// Copies the file or folder at `path` below `from` to the same path below `to` as such a copy does:
// a folder is made, a file written with the moment its bytes were changed at.
void copyKeepingTime(const std::filesystem::path& from, const std::filesystem::path& to,
                     const std::filesystem::path& path);

class ChangeAtCall final : public ForwardingFileSystem {
 public:
  // Picks the call after which the change comes: "openForWrite", "createFolder", "rename" (with
  // the path renamed to), "remove", "removeFolder", "flushFolder" or "flushTogether" (with the
  // first of its paths), and its path. Asked once a call.
  using When = std::function<bool(const std::string& call, const std::filesystem::path& path)>;
  // Or the change comes in the middle of the call, as a card pulled out while it works: after
  // the caller's own checks, before the call reaches the file system.
  enum class Moment { kAfter, kDuring };

  ChangeAtCall(std::shared_ptr<platform::FileSystem> inner, When when, std::function<void()> change,
               Moment moment = Moment::kAfter);

  std::unique_ptr<platform::WritableFile> openForWrite(const std::filesystem::path& path) override;
  bool createFolder(const std::filesystem::path& folder) override;
  void rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
  bool remove(const std::filesystem::path& path) override;
  bool removeFolder(const std::filesystem::path& folder) override;
  void flushFolder(const std::filesystem::path& folder) override;
  void flushTogether(const std::vector<std::filesystem::path>& paths) override;

 private:
  // Runs `call`, changing the card before or after it as asked.
  template <class Call>
  auto at(const std::string& name, const std::filesystem::path& path, Call call);

  When when_;
  Moment moment_;
  std::function<void()> change_;  // empty once done
};

// The n-th call that `when` picks.
ChangeAtCall::When nthCall(int n, ChangeAtCall::When when);

}  // namespace testsupport
