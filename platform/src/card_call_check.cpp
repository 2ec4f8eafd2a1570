#include "platform/card_call_check.h"

#ifdef ORLIQUE_TEST_CHECKS
#include <execinfo.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/card_hold.h"
#include "platform/drive_table.h"
#endif

namespace platform {

#ifdef ORLIQUE_TEST_CHECKS

namespace {

namespace fs = std::filesystem;

std::atomic<WindowThreadTest> windowThread{nullptr};

bool checking() {
  // Read once: the run sets it before the process starts.
  static const bool on = [] {
    const char* text = std::getenv("ORLIQUE_TEST_CARD_CALL_CHECK");
    return text && std::string(text) == "1";
  }();
  return on;
}

// Noting looks at the drive table, which reads files of its own: those are no card calls.
thread_local bool noting = false;

bool under(const fs::path& path, const fs::path& folder) {
  if (folder.empty()) return false;
  const fs::path relative = path.lexically_normal().lexically_relative(folder.lexically_normal());
  return !relative.empty() && *relative.begin() != "..";
}

bool onACard(const fs::path& path) {
  if (path.empty()) return true;
  if (const std::shared_ptr<const CardHold> hold = currentCardHold(); hold && under(path, hold->root()))
    return true;
  const DriveTable drives = currentDrives();
  for (const DriveInfo& drive : drives.drives())
    if (drive.kind == DriveKind::Removable && under(path, drive.root)) return true;
  return false;
}

[[noreturn]] void reportAndEnd(const char* call, const fs::path& path) {
  std::fprintf(stderr, "Orlique test check: the window's thread called the card: %s %s\n", call,
               path.string().c_str());
  void* frames[64];
  const int count = ::backtrace(frames, 64);
  ::backtrace_symbols_fd(frames, count, STDERR_FILENO);
  std::fflush(stderr);
  std::abort();
}

// A file of a card opened: each read of it is a call to the card.
class NotedFile final : public ReadableFile {
 public:
  NotedFile(std::unique_ptr<ReadableFile> inner, fs::path path) : inner_(std::move(inner)), path_(std::move(path)) {}
  std::size_t read(void* data, std::size_t size) override {
    noteCardCall("read", path_);
    return inner_->read(data, size);
  }
  std::uint64_t size() const override { return inner_->size(); }

 private:
  std::unique_ptr<ReadableFile> inner_;
  fs::path path_;
};

class NotingFileSystem final : public FileSystem {
 public:
  explicit NotingFileSystem(std::shared_ptr<FileSystem> inner) : inner_(std::move(inner)) {}

  EntryStatus status(const fs::path& path) const override {
    noteCardCall("stat", path);
    return inner_->status(path);
  }
  std::vector<FolderEntry> list(const fs::path& folder) const override {
    noteCardCall("list", folder);
    return inner_->list(folder);
  }
  FileSystemSpace space(const fs::path& folder) const override {
    noteCardCall("statvfs", folder);
    return inner_->space(folder);
  }
  bool isWriteProtected(const fs::path& folder) const override {
    noteCardCall("write probe in", folder);
    return inner_->isWriteProtected(folder);
  }
  std::unique_ptr<ReadableFile> openForRead(const fs::path& path) const override {
    noteCardCall("open", path);
    return std::make_unique<NotedFile>(inner_->openForRead(path), path);
  }
  std::unique_ptr<WritableFile> openForWrite(const fs::path& path) override {
    noteCardCall("create", path);
    return inner_->openForWrite(path);
  }
  bool createFolder(const fs::path& folder) override {
    noteCardCall("mkdir", folder);
    return inner_->createFolder(folder);
  }
  void rename(const fs::path& from, const fs::path& to) override {
    noteCardCall("rename", from);
    inner_->rename(from, to);
  }
  bool remove(const fs::path& path) override {
    noteCardCall("unlink", path);
    return inner_->remove(path);
  }
  bool removeFolder(const fs::path& folder) override {
    noteCardCall("rmdir", folder);
    return inner_->removeFolder(folder);
  }
  void flushFolder(const fs::path& folder) override {
    noteCardCall("fsync", folder);
    inner_->flushFolder(folder);
  }
  void flushTogether(const std::vector<fs::path>& paths) override {
    for (const fs::path& path : paths) noteCardCall("sync", path);
    inner_->flushTogether(paths);
  }

 private:
  std::shared_ptr<FileSystem> inner_;
};

}  // namespace

void setWindowThreadTest(WindowThreadTest test) { windowThread = test; }

void noteCardCall(const char* call, const fs::path& path) {
  if (!checking() || noting) return;
  const WindowThreadTest test = windowThread;
  if (!test || !test()) return;
  noting = true;
  const bool card = onACard(path);
  noting = false;
  if (card) reportAndEnd(call, path);
}

std::shared_ptr<FileSystem> cardCallsNoted(std::shared_ptr<FileSystem> files) {
  // Only the window's thread's calls are noted: a file system is used on the thread that asked for it.
  const WindowThreadTest test = windowThread;
  if (!checking() || !test || !test()) return files;
  return std::make_shared<NotingFileSystem>(std::move(files));
}

#else

void setWindowThreadTest(WindowThreadTest) {}

void noteCardCall(const char*, const std::filesystem::path&) {}

std::shared_ptr<FileSystem> cardCallsNoted(std::shared_ptr<FileSystem> files) { return files; }

#endif

}  // namespace platform
