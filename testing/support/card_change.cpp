/*
 * Takes snapshots of folder trees, copies them whole or entry by entry, and lists what differs
 * between two snapshots. It also wraps a file system so that a chosen call sets off one change,
 * just before the call is passed on or just after it returns. The overridden calls go through
 * ChangeAtCall::at, which asks the condition with the call's name and a path; nthCall narrows such
 * a condition to its nth match.
 */
#include "testing/support/card_change.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <type_traits>
#include <utility>

namespace testsupport {

namespace fs = std::filesystem;

std::map<std::string, std::string> folderContents(const fs::path& folder) {
  std::map<std::string, std::string> entries;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(entry.path(), folder).string();
    if (entry.is_directory()) {
      // The subscript alone creates the entry, with empty bytes; the slash keeps an empty folder
      // apart from an empty file of the same name.
      entries[name + "/"];
      continue;
    }
    std::ifstream in(entry.path(), std::ios::binary);
    entries[name] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return entries;
}

namespace {

// Copies the tree under `from` into `to`, each file with the moment its bytes were changed at, or
// all of them with one moment of the copy, later than any they carried.
void copyTree(const fs::path& from, const fs::path& to, bool keepingTimes) {
  fs::create_directories(to);
  const fs::file_time_type copiedAt = fs::file_time_type::clock::now();
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(from)) {
    const fs::path target = to / fs::relative(entry.path(), from);
    if (entry.is_directory()) {
      fs::create_directories(target);
    } else {
      fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing);
      // Set after the copy, since writing the target stamps it anew.
      fs::last_write_time(target, keepingTimes ? fs::last_write_time(entry.path()) : copiedAt);
    }
  }
}

}  // namespace

void copyTreeKeepingTimes(const fs::path& from, const fs::path& to) { copyTree(from, to, true); }

void copyTreeAnew(const fs::path& from, const fs::path& to) { copyTree(from, to, false); }

namespace {

// Lists a folder's files before its subfolders, each group sorted because directory_iterator gives
// no fixed order. A folder comes right before its own contents: files a, d and b/c give a, d, b,
// b/c.
void walkFolderFirst(const fs::path& folder, const fs::path& path, std::vector<fs::path>& out) {
  std::vector<fs::path> files, folders;
  for (const auto& entry : fs::directory_iterator(folder / path))
    (entry.is_directory() ? folders : files).push_back(path / entry.path().filename());
  std::sort(files.begin(), files.end());
  std::sort(folders.begin(), folders.end());
  out.insert(out.end(), files.begin(), files.end());
  for (const fs::path& below : folders) {
    out.push_back(below);
    walkFolderFirst(folder, below, out);
  }
}

}  // namespace

std::vector<fs::path> folderFirst(const fs::path& folder) {
  std::vector<fs::path> out;
  walkFolderFirst(folder, "", out);
  return out;
}

// Creates one folder level only, so the parent must already be in `to`; taking the paths in
// folderFirst's order sees to that.
void copyKeepingTime(const fs::path& from, const fs::path& to, const fs::path& path) {
  if (fs::is_directory(from / path)) {
    fs::create_directory(to / path);
    return;
  }
  fs::copy_file(from / path, to / path, fs::copy_options::overwrite_existing);
  fs::last_write_time(to / path, fs::last_write_time(from / path));
}

// Compares bytes, not times, so a file rewritten with the same contents is no change. A renamed
// file appears twice, as gone and as new.
std::vector<std::string> changesBetween(const FolderContents& before, const FolderContents& after) {
  std::vector<std::string> changes;
  for (const auto& [name, bytes] : before) {
    const auto found = after.find(name);
    if (found == after.end())
      changes.push_back("gone " + name);
    else if (found->second != bytes)
      changes.push_back("changed " + name);
  }
  for (const auto& [name, bytes] : after)
    if (!before.count(name)) changes.push_back("new " + name);
  return changes;
}

ChangeAtCall::ChangeAtCall(std::shared_ptr<platform::FileSystem> inner, When when,
                           std::function<void()> change, Moment moment)
    : ForwardingFileSystem(std::move(inner)),
      when_(std::move(when)),
      moment_(moment),
      change_(std::move(change)) {}

template <class Call>
auto ChangeAtCall::at(const std::string& name, const fs::path& path, Call call) {
  const bool now = change_ && when_(name, path);
  // Emptied before it runs, so file calls that the change itself makes through this object cannot
  // set it off again.
  const auto changeNow = [&] { std::exchange(change_, nullptr)(); };
  if (now && moment_ == Moment::kDuring) changeNow();
  if constexpr (std::is_void_v<decltype(call())>) {
    call();
    if (now && moment_ == Moment::kAfter) changeNow();
  } else {
    auto result = call();
    // A call that throws never gets here, and its change stays pending for a later match.
    if (now && moment_ == Moment::kAfter) changeNow();
    return result;
  }
}

std::unique_ptr<platform::WritableFile> ChangeAtCall::openForWrite(const fs::path& path) {
  return at("openForWrite", path, [&] { return inner_->openForWrite(path); });
}

bool ChangeAtCall::createFolder(const fs::path& folder) {
  return at("createFolder", folder, [&] { return inner_->createFolder(folder); });
}

void ChangeAtCall::rename(const fs::path& from, const fs::path& to) {
  // The condition is given the new path, not the old one.
  at("rename", to, [&] { inner_->rename(from, to); });
}

bool ChangeAtCall::remove(const fs::path& path) {
  return at("remove", path, [&] { return inner_->remove(path); });
}

bool ChangeAtCall::removeFolder(const fs::path& folder) {
  return at("removeFolder", folder, [&] { return inner_->removeFolder(folder); });
}

void ChangeAtCall::flushFolder(const fs::path& folder) {
  at("flushFolder", folder, [&] { inner_->flushFolder(folder); });
}

void ChangeAtCall::flushTogether(const std::vector<fs::path>& paths) {
  at("flushTogether", paths.empty() ? fs::path() : paths.front(), [&] { inner_->flushTogether(paths); });
}

ChangeAtCall::When nthCall(int n, ChangeAtCall::When when) {
  return [n, when = std::move(when)](const std::string& call, const fs::path& path) mutable {
    // Counts down on matches only: with n = 2 the first match leaves 1 and the second 0, which
    // holds; later ones go below 0.
    return when(call, path) && --n == 0;
  };
}

}  // namespace testsupport
