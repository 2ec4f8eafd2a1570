#include "card_contents.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/file_descriptor.h"
#include "platform/look_give_up.h"

namespace convoya {
namespace {

using platform::FileDescriptor;

// How much of a file goes into the digest: the whole of a management file (a larger one is not
// ours, and its beginning tells it well enough), and of a search file what a listing reads.
constexpr std::size_t kWholeFileBytes = 1 << 20;
constexpr std::size_t kSearchHeaderBytes = 2904;
// The tiles lie six folders below a map folder; nothing of ours lies deeper.
constexpr int kDeepestFolder = 8;

[[noreturn]] void cannotRead(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), "card contents: " + what);
}

struct Entry {
  std::string name;
  bool folder = false;
};

// The folder's files and folders in name order; other kinds (links, devices) are no card data.
std::vector<Entry> listFolder(int folder) {
  platform::giveUpIfTold("list a folder of the card");
  const int copy = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (copy < 0) cannotRead("reopen folder");
  DIR* dir = ::fdopendir(copy);
  if (!dir) {
    ::close(copy);
    cannotRead("fdopendir");
  }
  std::vector<Entry> entries;
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (platform::lookGivenUp()) {
      ::closedir(dir);
      platform::giveUpIfTold("list a folder of the card");
    }
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
      struct stat seen {};
      if (::fstatat(::dirfd(dir), name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0) {
        ::closedir(dir);
        cannotRead("stat " + name);
      }
      type = S_ISDIR(seen.st_mode) ? DT_DIR : S_ISREG(seen.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    if (type == DT_DIR || type == DT_REG) entries.push_back({name, type == DT_DIR});
    errno = 0;
  }
  const int error = errno;
  ::closedir(dir);
  if (error != 0) {
    errno = error;
    cannotRead("readdir");
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return entries;
}

// The entry of `folder` named `name` in any case, as on a FAT card.
std::optional<Entry> findEntry(int folder, const std::string& name) {
  for (Entry& entry : listFolder(folder))
    if (::strcasecmp(entry.name.c_str(), name.c_str()) == 0) return std::move(entry);
  return std::nullopt;
}

FileDescriptor openIn(int folder, const Entry& entry) {
  platform::giveUpIfTold("open " + entry.name);
  const int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (entry.folder ? O_DIRECTORY : 0);
  FileDescriptor open(::openat(folder, entry.name.c_str(), flags));
  if (!open.valid()) cannotRead("open " + entry.name);
  return open;
}

class Digest {
 public:
  void add(const std::string& text) {
    hash_.addData(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
    hash_.addData(QByteArrayView("\n", 1));
  }
  // The file's path and size, and up to `bytes` of its first bytes.
  void addFile(int folder, const Entry& entry, const std::string& path, std::size_t bytes) {
    platform::giveUpIfTold("stat " + path);
    if (bytes == 0) {
      // A tile: its size is all that is read of it, and a walk of a large map meets thousands.
      struct stat seen {};
      if (::fstatat(folder, entry.name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0) cannotRead("stat " + path);
      add("file " + path + " " + std::to_string(seen.st_size));
      return;
    }
    const FileDescriptor file = openIn(folder, entry);
    struct stat seen {};
    if (::fstat(file.get(), &seen) != 0) cannotRead("stat " + path);
    add("file " + path + " " + std::to_string(seen.st_size));
    std::string content(std::min<std::size_t>(bytes, static_cast<std::size_t>(seen.st_size)), '\0');
    std::size_t done = 0;
    while (done < content.size()) {
      platform::giveUpIfTold("read " + path);
      const ssize_t got = ::pread(file.get(), content.data() + done, content.size() - done, off_t(done));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) cannotRead("read " + path);
      if (got == 0) break;
      done += static_cast<std::size_t>(got);
    }
    content.resize(done);
    add(content);
  }
  std::string result() const { return hash_.result().toHex().toStdString(); }

 private:
  QCryptographicHash hash_{QCryptographicHash::Sha256};
};

// The optional folder `name` of `folder`; none when it is not there.
std::optional<FileDescriptor> optionalFolder(int folder, const std::string& name) {
  const std::optional<Entry> entry = findEntry(folder, name);
  if (!entry || !entry->folder) return std::nullopt;
  return openIn(folder, *entry);
}

void addOptionalFile(Digest& digest, int folder, const std::string& name, const std::string& path,
                     std::size_t bytes) {
  const std::optional<Entry> entry = findEntry(folder, name);
  if (entry && !entry->folder)
    digest.addFile(folder, *entry, path, bytes);
  else
    digest.add("none " + path);
}

// Every file below `folder`: by path and size, and its first bytes as `bytesOf` says.
template <class BytesOf>
void addTree(Digest& digest, int folder, const std::string& path, int depth, BytesOf bytesOf) {
  if (depth > kDeepestFolder) return;
  for (const Entry& entry : listFolder(folder)) {
    const std::string below = path + "/" + entry.name;
    if (entry.folder) {
      digest.add("folder " + below);
      const FileDescriptor inner = openIn(folder, entry);
      addTree(digest, inner.get(), below, depth + 1, bytesOf);
    } else {
      digest.addFile(folder, entry, below, bytesOf(below));
    }
  }
}

// What a listing of the map folders found of one folder: the folder as it was (its device, inode and
// the moments its entries and its status changed), its entries, and a line for each of its files
// (path, size and the moment it was last changed). A folder whose entries did not change since is not
// read again, nor are its files looked at, unless it or one of them had just changed then (a copy
// still writing it): a tile taken off or put in changes its folder, and a poll of a card of thousands
// of tiles looks at its folders only.
struct FolderSeen {
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{};
  timespec changed{};
  std::vector<Entry> entries;
  std::string files;
  bool lookAgain = false;
};
using FoldersSeen = std::map<std::string, FolderSeen>;

// The last listing's folders, of the card it listed. Taken out while a listing runs, so that a look
// stuck in a card that no longer answers holds nothing the next one needs: that one lists anew.
struct ListingMemory {
  std::mutex lock;
  std::string card;
  FoldersSeen folders;
};
ListingMemory& listingMemory() {
  static ListingMemory* memory = new ListingMemory;  // a look left behind may still use it at the exit
  return *memory;
}

// A file changed this recently may be a copy's, still growing, and a folder changed this recently may
// change again unseen.
constexpr std::time_t kStillWrittenSeconds = 10;

bool sameMoment(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// Every file and folder below `folder`, all the way down: each folder as `before` saw it when it has
// not changed since, else read again; what was seen goes into `after`.
void addListing(Digest& digest, int folder, const std::string& path, int depth, FoldersSeen& before,
                FoldersSeen& after) {
  if (depth > kDeepestFolder) return;
  platform::giveUpIfTold("stat " + path);
  struct stat self {};
  if (::fstat(folder, &self) != 0) cannotRead("stat " + path);
  FolderSeen seen;
  const auto earlier = before.find(path);
  if (earlier != before.end() && !earlier->second.lookAgain && earlier->second.device == self.st_dev &&
      earlier->second.inode == self.st_ino && sameMoment(earlier->second.modified, self.st_mtim) &&
      sameMoment(earlier->second.changed, self.st_ctim)) {
    seen = std::move(earlier->second);
  } else {
    seen.device = self.st_dev;
    seen.inode = self.st_ino;
    seen.modified = self.st_mtim;
    seen.changed = self.st_ctim;
    seen.entries = listFolder(folder);
    const std::time_t now = std::time(nullptr);
    // A folder changed this recently may change again within the moment its file system keeps (two
    // seconds on FAT) and look the same: read again until it is older.
    seen.lookAgain = now - self.st_mtim.tv_sec < kStillWrittenSeconds;
    for (const Entry& entry : seen.entries) {
      if (entry.folder) continue;
      const std::string file = path + "/" + entry.name;
      platform::giveUpIfTold("stat " + file);
      struct stat status {};
      if (::fstatat(folder, entry.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) cannotRead("stat " + file);
      seen.files += "file " + file + " " + std::to_string(status.st_size) + " " +
                    std::to_string(status.st_mtim.tv_sec) + "." + std::to_string(status.st_mtim.tv_nsec) + "\n";
      seen.lookAgain |= now - status.st_mtim.tv_sec < kStillWrittenSeconds;
    }
  }
  digest.add(seen.files);
  for (const Entry& entry : seen.entries) {
    if (!entry.folder) continue;
    const std::string below = path + "/" + entry.name;
    digest.add("folder " + below);
    const FileDescriptor inner = openIn(folder, entry);
    addListing(digest, inner.get(), below, depth + 1, before, after);
  }
  after.insert_or_assign(path, std::move(seen));
}

bool isDataFolder(const Entry& entry) {
  return entry.folder && ::strcasecmp(entry.name.c_str(), "DATA") == 0;
}

// The map folders under \POSITION\VCTMAP, each with what `addMapFolder` makes of it, and the
// files beside them (VENDER.DAT whole, anything else by its size).
template <class AddMapFolder>
void addMapSide(Digest& digest, int root, AddMapFolder addMapFolder) {
  std::optional<FileDescriptor> maps;
  if (std::optional<FileDescriptor> position = optionalFolder(root, "POSITION"))
    maps = optionalFolder(position->get(), "VCTMAP");
  if (!maps) {
    digest.add("no maps");
    return;
  }
  for (const Entry& entry : listFolder(maps->get())) {
    if (!entry.folder) {
      digest.addFile(maps->get(), entry, "VCTMAP/" + entry.name,
                     ::strcasecmp(entry.name.c_str(), "VENDER.DAT") == 0 ? kWholeFileBytes : 0);
      continue;
    }
    const std::string mapFolder = "VCTMAP/" + entry.name;
    digest.add("folder " + mapFolder);
    const FileDescriptor map = openIn(maps->get(), entry);
    addMapFolder(map.get(), mapFolder);
  }
}

void addSearchSide(Digest& digest, int root) {
  std::optional<FileDescriptor> program;
  if (std::optional<FileDescriptor> palm = optionalFolder(root, "PALM"))
    if (std::optional<FileDescriptor> programs = optionalFolder(palm->get(), "PROGRAMS"))
      program = optionalFolder(programs->get(), "LMP2");
  if (!program) {
    digest.add("no search data");
    return;
  }
  addOptionalFile(digest, program->get(), "LMPMAP.dat", "LMP2/LMPMAP.dat", kWholeFileBytes);
  for (const char* kind : {"ADDRSRCH", "INSTSRCH"}) {
    const std::string path = std::string("LMP2/") + kind;
    if (std::optional<FileDescriptor> folder = optionalFolder(program->get(), kind)) {
      digest.add("folder " + path);
      addTree(digest, folder->get(), path, 1, [](const std::string&) { return kSearchHeaderBytes; });
    } else {
      digest.add("none " + path);
    }
  }
}

}  // namespace

std::string CardMapFolderListing(int root, const std::string& card, const std::atomic<bool>* stop) {
  const platform::GiveUpScope givingUp(stop);
  ListingMemory& memory = listingMemory();
  FoldersSeen before, after;
  {
    std::lock_guard lock(memory.lock);
    if (memory.card == card) before = std::move(memory.folders);
    memory.folders.clear();
  }
  Digest digest;
  addMapSide(digest, root, [&](int map, const std::string& mapFolder) {
    addListing(digest, map, mapFolder, 1, before, after);
  });
  std::lock_guard lock(memory.lock);
  memory.card = card;
  memory.folders = std::move(after);
  return digest.result();
}

std::string CardManagementDigest(int root, const std::atomic<bool>* stop) {
  const platform::GiveUpScope givingUp(stop);
  Digest digest;
  addOptionalFile(digest, root, "CARDEL.IND", "CARDEL.IND", kWholeFileBytes);
  // Of a map folder, the names of its entries and its DATA folder's files whole; not the tiles.
  addMapSide(digest, root, [&digest](int map, const std::string& mapFolder) {
    for (const Entry& entry : listFolder(map)) {
      const std::string path = mapFolder + "/" + entry.name;
      if (isDataFolder(entry)) {
        digest.add("folder " + path);
        const FileDescriptor data = openIn(map, entry);
        addTree(digest, data.get(), path, 2, [](const std::string&) { return kWholeFileBytes; });
      } else {
        digest.add((entry.folder ? "folder " : "entry ") + path);
      }
    }
  });
  addSearchSide(digest, root);
  return digest.result();
}

std::string CardTilesDigest(int root, const std::atomic<bool>* stop) {
  const platform::GiveUpScope givingUp(stop);
  Digest digest;
  // Everything of a map folder but its DATA folder, by path and size.
  addMapSide(digest, root, [&digest](int map, const std::string& mapFolder) {
    for (const Entry& entry : listFolder(map)) {
      const std::string path = mapFolder + "/" + entry.name;
      if (isDataFolder(entry)) continue;
      if (entry.folder) {
        const FileDescriptor inner = openIn(map, entry);
        addTree(digest, inner.get(), path, 2, [](const std::string&) { return std::size_t{0}; });
      } else {
        digest.addFile(map, entry, path, 0);
      }
    }
  });
  return digest.result();
}

}  // namespace convoya
