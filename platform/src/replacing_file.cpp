#include "platform/replacing_file.h"

#include <cerrno>
#include <string>
#include <utility>

#include "platform/system_error.h"

namespace platform {
namespace {

constexpr std::string_view kTemporarySuffix = ".partial";

}  // namespace

std::filesystem::path ReplacingFile::temporaryPathFor(const std::filesystem::path& target) {
  return target.parent_path() / ("." + target.filename().string() + std::string(kTemporarySuffix));
}

bool ReplacingFile::isTemporaryName(std::string_view name) {
  return name.size() > kTemporarySuffix.size() + 1 && name.front() == '.' &&
         name.substr(name.size() - kTemporarySuffix.size()) == kTemporarySuffix;
}

ReplacingFile::ReplacingFile(std::shared_ptr<FileSystem> fileSystem, std::filesystem::path target)
    : fileSystem_(std::move(fileSystem)), target_(std::move(target)), temporary_(temporaryPathFor(target_)) {
  file_ = fileSystem_->openForWrite(temporary_);
}

ReplacingFile::~ReplacingFile() { discard(); }

void ReplacingFile::write(const void* data, std::size_t size) {
  if (!file_) throw SystemError(EBADF, "write " + temporary_.string());
  file_->write(data, size);
}

void ReplacingFile::commit() {
  if (!file_) throw SystemError(EBADF, "commit " + temporary_.string());
  try {
    file_->flush();
    file_->close();
    file_.reset();
    fileSystem_->rename(temporary_, target_);
  } catch (...) {
    discard();
    throw;
  }
  temporary_.clear();
  fileSystem_->flushFolder(target_.parent_path());
}

void ReplacingFile::discard() {
  file_.reset();
  if (temporary_.empty()) return;
  try {
    fileSystem_->remove(temporary_);
  } catch (const SystemError&) {
    // Kept: its name marks it as never committed, and whoever lists the folder skips it.
  }
  temporary_.clear();
}

}  // namespace platform
