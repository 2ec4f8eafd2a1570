/*
 * Fails file operations by a table of faults kept per folder. An operation of the decorator looks
 * up the deepest fault covering its path, throws platform::SystemError or alters its answer if
 * errno and scope apply, and otherwise passes the call to the inner file system, so a failed
 * operation changes nothing below. Files opened for writing hold the same plan and look it up
 * again on write, flush and close. The guards share one plan and one decorator: the first guard
 * installs it over the current file system and the last one puts that file system back.
 */
#include "testing/support/fault_file_system.h"

#include <cerrno>
#include <string>
#include <system_error>

#include "platform/card_errors.h"
#include "platform/system_error.h"

namespace testsupport {
namespace {

namespace fs = std::filesystem;

// Absolute, without "." / ".." and without a trailing separator, so folders compare by component.
fs::path normalized(const fs::path& path) {
  std::error_code ec;
  auto absolute = fs::absolute(path, ec);
  // Without a usable absolute form the path is still normalized as given, so a lookup does not
  // throw here.
  if (ec) absolute = path;
  absolute = absolute.lexically_normal();
  // "/card/maps/" ends in an empty component that would never equal a name below the folder, so it
  // becomes "/card/maps". The root has no filename either and must stay as it is.
  if (!absolute.has_filename() && absolute != absolute.root_path()) absolute = absolute.parent_path();
  return absolute;
}

// Compares whole components from the front: "/card2/a" is not under "/card", while a folder counts
// as under itself. A path shorter than the folder runs out first and gives false; that test must
// precede the dereference of p.
bool isUnder(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (auto q = folder.begin(); q != folder.end(); ++q, ++p) {
    if (p == path.end() || *p != *q) return false;
  }
  return true;
}

bool isRemoval(int errorNumber) { return platform::isCardGoneError(errorNumber); }

[[noreturn]] void fail(int errorNumber, const char* operation, const fs::path& path) {
  throw platform::SystemError(errorNumber, std::string(operation) + " " + path.string());
}

// Asks the plan at each operation instead of once at opening, so a fault injected or removed while
// the file is open takes effect on its next call. The path is the one it was opened with; a later
// rename does not change which faults cover it.
class FaultInjectingWritableFile final : public platform::WritableFile {
 public:
  FaultInjectingWritableFile(std::unique_ptr<platform::WritableFile> inner,
                             std::shared_ptr<FileFaultPlan> plan, fs::path path)
      : inner_(std::move(inner)), plan_(std::move(plan)), path_(std::move(path)) {}

  void write(const void* data, std::size_t size) override {
    check("write", false);
    inner_->write(data, size);
  }
  void flush() override {
    // A fault limited to file syncs must be handled here, because check() passes over every scope
    // but kEverything. With such a fault writes succeed and only the flush throws.
    const auto fault = plan_->faultFor(path_);
    if (fault && fault->errorNumber != 0 && fault->scope == FileFault::Scope::kFileSyncs)
      fail(fault->errorNumber, "fsync", path_);
    check("fsync", false);
    inner_->flush();
  }
  void close() override {
    check("close", true);
    inner_->close();
  }

 private:
  // Every fault fails a write (a full card included); only a removed card fails the close.
  void check(const char* operation, bool removalOnly) const {
    const auto fault = plan_->faultFor(path_);
    // An errorNumber of 0 only alters reported figures and fails nothing.
    if (!fault || fault->errorNumber == 0 || fault->scope != FileFault::Scope::kEverything) return;
    // With ENOSPC a write throws but close still reaches the inner file; with ENOMEDIUM close
    // throws as well, and the inner file is left to its destructor.
    if (!removalOnly || isRemoval(fault->errorNumber)) fail(fault->errorNumber, operation, path_);
  }

  std::unique_ptr<platform::WritableFile> inner_;
  std::shared_ptr<FileFaultPlan> plan_;
  fs::path path_;
};

// The plan the guards share, and the file system that was current before the first guard.
struct SharedFaults {
  // Covers the guard count, the saved file system and the switch of the current one as one step;
  // the plan has its own mutex, taken inside this one.
  std::mutex mutex;
  std::shared_ptr<FileFaultPlan> plan = std::make_shared<FileFaultPlan>();
  std::shared_ptr<platform::FileSystem> previous;
  int guards = 0;
};

SharedFaults& sharedFaults() {
  static SharedFaults shared;
  return shared;
}

}  // namespace

// --- plan -----------------------------------------------------------------------------------

void FileFaultPlan::inject(const fs::path& folder, FileFault fault) {
  std::lock_guard lock(mutex_);
  // Keys are stored normalized, so that remove() finds the entry under another spelling of the
  // folder and faultFor() can compare components.
  faults_[normalized(folder)] = fault;
}

void FileFaultPlan::remove(const fs::path& folder) {
  std::lock_guard lock(mutex_);
  faults_.erase(normalized(folder));
}

void FileFaultPlan::clear() {
  std::lock_guard lock(mutex_);
  faults_.clear();
}

bool FileFaultPlan::empty() const {
  std::lock_guard lock(mutex_);
  return faults_.empty();
}

std::optional<FileFault> FileFaultPlan::faultFor(const fs::path& path) const {
  // empty() takes and releases the mutex itself, so it has to be called before the lock below: the
  // mutex is not recursive.
  if (empty()) return std::nullopt;
  const auto target = normalized(path);
  std::lock_guard lock(mutex_);
  std::optional<FileFault> best;
  std::size_t bestDepth = 0;
  for (const auto& [folder, fault] : faults_) {
    const auto depth = static_cast<std::size_t>(std::distance(folder.begin(), folder.end()));
    // Depth counts components, the root included. For "/card/maps/a", faults on "/card" (2) and
    // "/card/maps" (3) both match, and the second wins whatever the map's order.
    if ((!best || depth > bestDepth) && isUnder(target, folder)) {
      best = fault;
      bestDepth = depth;
    }
  }
  return best;
}

// --- decorator ------------------------------------------------------------------------------

FaultInjectingFileSystem::FaultInjectingFileSystem(std::shared_ptr<platform::FileSystem> inner,
                                                   std::shared_ptr<FileFaultPlan> plan)
    : inner_(std::move(inner)), plan_(std::move(plan)) {}

void FaultInjectingFileSystem::checkRead(const fs::path& path, const char* operation) const {
  const auto fault = plan_->faultFor(path);
  // Scope matters as well as errno: EIO limited to reads or syncs does not make the card look
  // removed, so status() and space() still answer.
  if (fault && fault->scope == FileFault::Scope::kEverything && isRemoval(fault->errorNumber))
    fail(fault->errorNumber, operation, path);
}

void FaultInjectingFileSystem::checkReading(const fs::path& path, const char* operation) const {
  checkRead(path, operation);
  const auto fault = plan_->faultFor(path);
  if (fault && fault->errorNumber != 0 && fault->scope == FileFault::Scope::kReads)
    fail(fault->errorNumber, operation, path);
}

void FaultInjectingFileSystem::checkChange(const fs::path& path, const char* operation) const {
  const auto fault = plan_->faultFor(path);
  if (fault && fault->scope == FileFault::Scope::kEverything && fault->errorNumber != 0 &&
      fault->errorNumber != ENOSPC)
    fail(fault->errorNumber, operation, path);
}

platform::EntryStatus FaultInjectingFileSystem::status(const fs::path& path) const {
  checkRead(path, "stat");
  return inner_->status(path);
}

std::vector<platform::FolderEntry> FaultInjectingFileSystem::list(const fs::path& folder) const {
  checkReading(folder, "opendir");
  return inner_->list(folder);
}

platform::FileSystemSpace FaultInjectingFileSystem::space(const fs::path& folder) const {
  checkRead(folder, "statvfs");
  platform::FileSystemSpace space = inner_->space(folder);
  if (const auto fault = plan_->faultFor(folder)) {
    // The order lets an explicit figure win: ENOSPC alone reports 0 free bytes, but ENOSPC with
    // freeBytes 4096 reports 4096.
    if (fault->errorNumber == ENOSPC && fault->scope == FileFault::Scope::kEverything) space.freeBytes = 0;
    if (fault->freeBytes) space.freeBytes = *fault->freeBytes;
    if (fault->clusterSize) space.clusterSize = *fault->clusterSize;
  }
  return space;
}

bool FaultInjectingFileSystem::isWriteProtected(const fs::path& folder) const {
  if (const auto fault = plan_->faultFor(folder);
      fault && fault->errorNumber != 0 && fault->scope == FileFault::Scope::kEverything) {
    // Write protection is an answer, not a failure. A full card falls through to the real probe,
    // and other errors throw, since a removed card cannot be probed.
    if (platform::isWriteProtectionError(fault->errorNumber)) return true;
    if (fault->errorNumber != ENOSPC) fail(fault->errorNumber, "write probe in", folder);
  }
  return inner_->isWriteProtected(folder);
}

std::unique_ptr<platform::ReadableFile> FaultInjectingFileSystem::openForRead(const fs::path& path) const {
  checkReading(path, "open");
  return inner_->openForRead(path);
}

std::unique_ptr<platform::WritableFile> FaultInjectingFileSystem::openForWrite(const fs::path& path) {
  checkChange(path, "create");
  // checkChange has let ENOSPC pass, so on a full card the file is created and its first write
  // throws. The wrapper shares the plan to make that happen.
  return std::make_unique<FaultInjectingWritableFile>(inner_->openForWrite(path), plan_, path);
}

bool FaultInjectingFileSystem::createFolder(const fs::path& folder) {
  // As mkdir does, an existing folder is reported as such before a read-only card is.
  checkRead(folder, "mkdir");
  // Asks the inner file system directly, because checkRead has already run for this folder. On a
  // write-protected card an existing folder thus gives false and only a new one throws.
  if (inner_->status(folder).kind == platform::EntryKind::kFolder) return false;
  checkChange(folder, "mkdir");
  if (const auto fault = plan_->faultFor(folder);
      fault && fault->errorNumber != 0 && fault->scope == FileFault::Scope::kNewFolders)
    fail(fault->errorNumber, "mkdir", folder);
  return inner_->createFolder(folder);
}

void FaultInjectingFileSystem::rename(const fs::path& from, const fs::path& to) {
  checkChange(from, "rename");
  // Both names are checked before the inner rename, since source and target may lie under
  // different faults.
  checkChange(to, "rename");
  inner_->rename(from, to);
}

bool FaultInjectingFileSystem::remove(const fs::path& path) {
  checkChange(path, "unlink");
  return inner_->remove(path);
}

bool FaultInjectingFileSystem::removeFolder(const fs::path& folder) {
  checkChange(folder, "rmdir");
  return inner_->removeFolder(folder);
}

void FaultInjectingFileSystem::flushFolder(const fs::path& folder) {
  // Only a removed card or a fault limited to folder syncs fails here; a write-protected or full
  // card lets the sync through.
  checkRead(folder, "fsync");
  const auto fault = plan_->faultFor(folder);
  if (fault && fault->errorNumber != 0 && fault->scope == FileFault::Scope::kFolderSyncs)
    fail(fault->errorNumber, "fsync", folder);
  inner_->flushFolder(folder);
}

void FaultInjectingFileSystem::flushTogether(const std::vector<fs::path>& paths) {
  // All paths are checked before the one inner call, so a fault on the last path keeps the earlier
  // ones from being flushed too.
  for (const fs::path& path : paths) {
    checkRead(path, "syncfs");
    const auto fault = plan_->faultFor(path);
    if (!fault || fault->errorNumber == 0) continue;
    // The kind decides which rule applies: a full card's ENOSPC fails a file in the list but not a
    // folder, as flush() and flushFolder() do one by one. Anything that is not a folder follows
    // the file rule.
    const bool folder = inner_->status(path).kind == platform::EntryKind::kFolder;
    const bool fails = folder ? fault->scope == FileFault::Scope::kFolderSyncs
                              : fault->scope != FileFault::Scope::kFolderSyncs &&
                                    fault->scope != FileFault::Scope::kNewFolders;
    if (fails) fail(fault->errorNumber, "syncfs", path);
  }
  inner_->flushTogether(paths);
}

// --- guard ----------------------------------------------------------------------------------

ScopedFileFault::ScopedFileFault(fs::path folder, FileFault fault) : folder_(std::move(folder)) {
  SharedFaults& shared = sharedFaults();
  std::lock_guard lock(shared.mutex);
  // The fault enters the plan before the decorator is installed, so the first operation through it
  // already meets the fault.
  shared.plan->inject(folder_, fault);
  // Only the first guard installs a decorator; later ones just add to the shared plan. Otherwise
  // decorators would stack up and the saved file system would be overwritten by one of them.
  if (shared.guards++ == 0) {
    shared.previous = platform::currentFileSystem();
    platform::setCurrentFileSystem(std::make_shared<FaultInjectingFileSystem>(shared.previous, shared.plan));
  }
}

ScopedFileFault::ScopedFileFault(fs::path folder, int errorNumber)
    : ScopedFileFault(std::move(folder), FileFault{errorNumber, std::nullopt}) {}

ScopedFileFault::~ScopedFileFault() {
  SharedFaults& shared = sharedFaults();
  std::lock_guard lock(shared.mutex);
  shared.plan->remove(folder_);
  // Guards may end in any order, as only the count reaching 0 restores. What returns is the file
  // system the first guard found, so a replacement made while guards were alive is undone here.
  if (--shared.guards == 0) {
    platform::setCurrentFileSystem(std::move(shared.previous));
    shared.previous.reset();
  }
}

}  // namespace testsupport
