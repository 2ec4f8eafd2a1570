/*
 * Notes a line of text in a shared journal before passing a change on, so the journal shows the
 * order in which changes were asked for, including one that then failed. Reads pass through
 * unnoted. Files opened for writing are wrapped as well and note into the same journal.
 * ScopedFileSystemJournal installs such a wrapper as the process's current file system, and
 * lastUnsyncedChange() and syncCount() judge the collected entries by their prefixes.
 */
#include "testing/support/journal_file_system.h"

namespace testsupport {
namespace {

namespace fs = std::filesystem;

// A path ending in a separator has no filename, so its parent's is taken: "/card/DCIM/" gives
// "DCIM", just as "/card/DCIM" does.
std::string nameOf(const fs::path& path) {
  const fs::path name = path.has_filename() ? path.filename() : path.parent_path().filename();
  return name.string();
}

class JournalWritableFile final : public platform::WritableFile {
 public:
  JournalWritableFile(std::unique_ptr<platform::WritableFile> inner,
                      std::shared_ptr<FileSystemJournal> journal, std::string name)
      : inner_(std::move(inner)), journal_(std::move(journal)), name_(std::move(name)) {}

  void write(const void* data, std::size_t size) override {
    journal_->note("write " + name_);
    inner_->write(data, size);
  }
  void flush() override {
    journal_->note("flush " + name_);
    inner_->flush();
  }
  void close() override {
    journal_->note("close " + name_);
    inner_->close();
  }

 private:
  std::unique_ptr<platform::WritableFile> inner_;
  std::shared_ptr<FileSystemJournal> journal_;
  std::string name_;
};

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The second prefix has no trailing space because flushTogether() with no paths notes just "flush
// together".
bool isFolderSync(const std::string& entry) {
  return startsWith(entry, "flush folder ") || startsWith(entry, "flush together");
}

}  // namespace

// Walks back from the newest entry; whichever is met first, a folder sync or a name change,
// decides. For "mkdir A", "flush folder A", "rename B C" it returns "rename B C". Flushing a
// single file does not end the search.
std::string lastUnsyncedChange(const std::vector<std::string>& entries) {
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (isFolderSync(*it)) return {};
    for (const char* change : {"mkdir ", "rename ", "remove ", "rmdir "})
      if (startsWith(*it, change)) return *it;
  }
  return {};
}

// The three kinds of sync share the prefix "flush ", so "write A", "flush A", "flush folder D"
// count as 2.
std::size_t syncCount(const std::vector<std::string>& entries) {
  std::size_t count = 0;
  for (const std::string& entry : entries) count += startsWith(entry, "flush ") ? 1 : 0;
  return count;
}

void FileSystemJournal::note(std::string entry) {
  std::lock_guard lock(mutex_);
  entries_.push_back(std::move(entry));
}

// Returns a copy made under the lock, so a caller can go through it while other threads still
// note.
std::vector<std::string> FileSystemJournal::entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

void FileSystemJournal::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

JournalFileSystem::JournalFileSystem(std::shared_ptr<platform::FileSystem> inner,
                                     std::shared_ptr<FileSystemJournal> journal)
    : inner_(std::move(inner)), journal_(std::move(journal)) {}

platform::EntryStatus JournalFileSystem::status(const fs::path& path) const { return inner_->status(path); }

std::vector<platform::FolderEntry> JournalFileSystem::list(const fs::path& folder) const {
  return inner_->list(folder);
}

platform::FileSystemSpace JournalFileSystem::space(const fs::path& folder) const {
  return inner_->space(folder);
}

bool JournalFileSystem::isWriteProtected(const fs::path& folder) const {
  return inner_->isWriteProtected(folder);
}

std::unique_ptr<platform::ReadableFile> JournalFileSystem::openForRead(const fs::path& path) const {
  return inner_->openForRead(path);
}

std::unique_ptr<platform::WritableFile> JournalFileSystem::openForWrite(const fs::path& path) {
  journal_->note("open " + nameOf(path));
  return std::make_unique<JournalWritableFile>(inner_->openForWrite(path), journal_, nameOf(path));
}

bool JournalFileSystem::createFolder(const fs::path& folder) {
  journal_->note("mkdir " + nameOf(folder));
  return inner_->createFolder(folder);
}

void JournalFileSystem::rename(const fs::path& from, const fs::path& to) {
  journal_->note("rename " + nameOf(from) + " " + nameOf(to));
  inner_->rename(from, to);
}

bool JournalFileSystem::remove(const fs::path& path) {
  journal_->note("remove " + nameOf(path));
  return inner_->remove(path);
}

bool JournalFileSystem::removeFolder(const fs::path& folder) {
  journal_->note("rmdir " + nameOf(folder));
  return inner_->removeFolder(folder);
}

void JournalFileSystem::flushFolder(const fs::path& folder) {
  journal_->note("flush folder " + nameOf(folder));
  inner_->flushFolder(folder);
}

// One entry however many paths there are, so syncCount() counts the call once.
void JournalFileSystem::flushTogether(const std::vector<fs::path>& paths) {
  std::string entry = "flush together";
  for (const fs::path& path : paths) entry += " " + nameOf(path);
  journal_->note(std::move(entry));
  inner_->flushTogether(paths);
}

// The wrapper goes over whatever is current now, so nested scopes must end in reverse order for
// the right file system to come back.
ScopedFileSystemJournal::ScopedFileSystemJournal() : previous_(platform::currentFileSystem()) {
  platform::setCurrentFileSystem(std::make_shared<JournalFileSystem>(previous_, journal_));
}

ScopedFileSystemJournal::~ScopedFileSystemJournal() { platform::setCurrentFileSystem(previous_); }

}  // namespace testsupport
