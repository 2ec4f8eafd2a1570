#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <new>

#include "../messages/ignored_errors.h"
#include "basalis/file.h"
#include "basalis/file_exception.h"
#include "discora/user_messages.h"
#include "packindex/pack_index.h"

namespace {

using basalis::DiskFile;
using basalis::FileException;

constexpr unsigned short kWrittenVersion = 2;

std::filesystem::path normalFolder(const std::string& folder) {
  std::filesystem::path normal = std::filesystem::path(folder).lexically_normal();
  if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
  return normal;
}

// A pack of the index's own folder is named by its file name alone, so that the folder can be
// moved or copied with its index (an install moved as a whole) and keep its packs; a pack
// elsewhere keeps its full path.
std::string storedPackPath(const std::string& path, const std::filesystem::path& folder) {
  const std::filesystem::path pack = std::filesystem::path(path).lexically_normal();
  if (!path.empty() && pack.has_filename() && pack.parent_path() == folder) return pack.filename().string();
  return path;
}

std::string packPathFromIndex(const std::string& stored, const std::filesystem::path& folder) {
  if (stored.empty() || stored.front() == '/') return stored;
  return (folder / stored).string();
}

// A pack whose file is gone drops out of the list; any other trouble examining it keeps it.
bool packStillThere(const std::string& path) {
  if (path.empty()) return true;
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 || errno != ENOENT;
}

// Refills an entry from its pack. A pack that cannot be read as a map gives no entry rather than
// ending the whole load; running out of memory still ends it.
bool refillFromPack(PackIndexEntry& entry) {
  try {
    entry.FillFromFile(entry.path);
    return true;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& error) {
    discora::reportIgnoredError("pack " + entry.path + " left out of the index", error);
    return false;
  }
}

std::string readString32(ReadArchive& archive) {
  // The second path of a version-1 entry, bounded like the entry's own fields.
  basalis::File& file = *archive.GetFile();
  const long position = archive.GetPosition();
  const unsigned long length = file.GetLength();
  const unsigned long left = static_cast<unsigned long>(position) < length ? length - position : 0;
  if (left < 4) throw FileException(FileException::endOfFile, -1, file.GetFilePath());
  unsigned int size = 0;
  archive >> size;
  if (size > left - 4) throw FileException(FileException::endOfFile, -1, file.GetFilePath());
  std::string value(size, '\0');
  if (size > 0) archive.ReadBuffer(value.data(), size);
  return value;
}

// Appends the entries of one open index to the list; throws FileException on a refused version,
// a file error or a read past the end of the file.
void readIndex(PackIndexList& list, DiskFile& file, const std::filesystem::path& folder) {
  ReadArchive archive(&file);
  const unsigned long length = file.GetLength();
  if (length < 2) throw FileException(FileException::endOfFile, -1, file.GetFilePath());
  unsigned short version = 0;
  unsigned int header = 0;
  unsigned int count = 0;
  archive >> version;
  if (version > kWrittenVersion) throw FileException(FileException::generic, -1, file.GetFilePath());
  if (length < 10) throw FileException(FileException::endOfFile, -1, file.GetFilePath());
  archive >> header >> count;
  list.headerValue = header;

  for (unsigned int i = 0; i < count; ++i) {
    auto entry = std::make_unique<PackIndexEntry>();
    entry->Read(archive);
    entry->path = packPathFromIndex(entry->path, folder);
    bool retained = packStillThere(entry->path);
    if (retained && version == 1) retained = refillFromPack(*entry);
    PackIndexEntry* appended = retained ? &list.Append(std::move(entry)) : nullptr;
    const PackIndexEntry& first = appended != nullptr ? *appended : *entry;

    if (version == 1) {
      const std::string secondPath = packPathFromIndex(readString32(archive), folder);
      if (!secondPath.empty() && list.FindCompanion(&first) == nullptr) {
        auto companion = std::make_unique<PackIndexEntry>(first);
        companion->path = secondPath;
        if (packStillThere(companion->path) && refillFromPack(*companion)) list.Append(std::move(companion));
      }
    }
  }
}

}  // namespace

bool LoadPackIndex(PackIndexList& list, const std::vector<std::string>& folders) {
  list.RemoveAll();
  const std::filesystem::path install = normalFolder(discora::installPackFolder());
  const auto isInstallFolder = [&install](const std::string& folder) {
    return normalFolder(folder) == install;
  };

  for (const std::string& folder : folders) {
    DiskFile file;
    if (!file.Open(discora::childPath(folder, discora::kPackIndexFileName), DiskFile::modeRead)) {
      // Only the install folder's index is ours to write.
      if (isInstallFolder(folder)) RebuildPackIndex(list, folder);
      continue;
    }
    try {
      readIndex(list, file, normalFolder(folder));
      file.Close();
    } catch (const FileException& e) {
      file.Abort();
      // A damaged index of our own folder is made again from its packs, as a missing one is.
      if (e.cause() == FileException::endOfFile && isInstallFolder(folder)) {
        RebuildPackIndex(list, folder);
        continue;
      }
      return false;
    } catch (const std::bad_alloc&) {
      file.Abort();
      return false;
    }
  }
  return true;
}

bool WritePackIndex(const PackIndexList& list, const std::string& folder) {
  DiskFile file;
  FileException openError(FileException::none, -1, std::string());
  if (!file.Open(discora::childPath(folder, discora::kPackIndexFileName),
                 DiskFile::modeCreate | DiskFile::modeWrite, &openError)) {
    discora::showUserMessage(openError.standardMessage());
    return false;
  }
  try {
    WriteArchive archive(&file);
    archive << kWrittenVersion << list.headerValue << static_cast<unsigned int>(list.GetCount());
    const std::filesystem::path packFolder = normalFolder(folder);
    for (const auto& entry : list.entries()) {
      PackIndexEntry stored = *entry;
      stored.path = storedPackPath(entry->path, packFolder);
      stored.Write(archive);
    }
    file.Close();
    return true;
  } catch (const FileException& e) {
    discora::showUserMessage(e.standardMessage());
    file.Abort();
    return false;
  }
}
