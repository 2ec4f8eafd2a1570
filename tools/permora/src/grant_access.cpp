#include "grant_access.h"

#include <acl/libacl.h>
#include <fcntl.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "acl_ptr.h"
#include "file_system_kind.h"
#include "folder_walk.h"
#include "platform/file_descriptor.h"
#include "process_files.h"
#include "refusal_text.h"

namespace permora {
namespace {

using FileDescriptor = platform::FileDescriptor;

constexpr char kRootRefused[] =
    "ルートフォルダ \"/\" は指定できません。すべてのユーザーがシステム全体を書き換えられるようになります。\n";
constexpr char kWorkingFolderUnknown[] =
    "環境変数 PWD が作業フォルダを指していないため、相対パスは指定できません。"
    "フォルダを絶対パスで指定してください。\n";
// sudo's env_reset drops PWD: the administrator never touched it, so tell him where it went.
constexpr char kWorkingFolderNotPassed[] =
    "相対パスは、シェルが環境変数 PWD で伝える作業フォルダからたどりますが、PWD がありません"
    "（sudo は PWD を引き継ぎません）。フォルダを絶対パスで指定してください"
    "（sudo からなら sudo Permora \"$PWD/フォルダ\" のように）。\n";

// The lines name the calls the tool has always reported, so that scripts reading its output keep
// working; the number is the errno of the call that failed.
void report(std::ostream& out, const char* call) { out << call << "() failed.  Error " << errno << "\n"; }

// The write of an access list failed. Where the file system keeps none, the call's number alone
// would leave the administrator guessing.
void reportNotWritten(std::ostream& out, int folder, const std::string& path) {
  const int error = errno;
  report(out, "SetFileSecurity");
  if (error == EOPNOTSUPP) out << explainNoAccessLists(path, ownerlessFileSystemOf(folder));
}

// The generic rights of an access mask as the three POSIX permission bits.
acl_perm_t permissionsOf(std::uint32_t mask) {
  constexpr std::uint32_t kGenericAll = 0x10000000, kGenericExecute = 0x20000000, kGenericWrite = 0x40000000,
                          kGenericRead = 0x80000000;
  acl_perm_t perms = 0;
  if (mask & (kGenericAll | kGenericRead)) perms |= ACL_READ;
  if (mask & (kGenericAll | kGenericWrite)) perms |= ACL_WRITE;
  if (mask & (kGenericAll | kGenericExecute)) perms |= ACL_EXECUTE;
  return perms;
}

// Adds `perms` to every entry of the list: the owner, the owning group, each named user and group,
// the mask and "other". The system checks a user against the first of these that matches him, so
// opening "other" alone would still shut out the owning group's members and every named user and
// group with fewer rights. Permissions are only ever added, so a grant takes nothing from anyone.
bool widen(acl_t acl, acl_perm_t perms, std::ostream& out) {
  acl_entry_t entry;
  for (int which = ACL_FIRST_ENTRY;; which = ACL_NEXT_ENTRY) {
    const int got = acl_get_entry(acl, which, &entry);
    if (got == 0) return true;
    if (got < 0) {
      report(out, "GetAce");
      return false;
    }
    acl_permset_t permset;
    if (acl_get_permset(entry, &permset) != 0) {
      report(out, "GetAce");
      return false;
    }
    for (acl_perm_t bit : {ACL_READ, ACL_WRITE, ACL_EXECUTE}) {
      if ((perms & bit) && acl_add_perm(permset, bit) != 0) {
        report(out, "AddAccessAllowedAce");
        return false;
      }
    }
    if (acl_set_permset(entry, permset) != 0) {
      report(out, "AddAccessAllowedAce");
      return false;
    }
  }
}

}  // namespace

bool GrantEveryoneAccess(const std::string& path, std::uint32_t mask, std::ostream& out) {
  return GrantEveryoneAccessBelow("/", path, mask, out);
}

bool GrantEveryoneAccessBelow(const std::filesystem::path& root, const std::string& path, std::uint32_t mask,
                              std::ostream& out) {
  // A relative path is walked from the working folder the way the user reached it, which only his
  // shell's spelling of it tells: without one, the way might have passed a link of another user's.
  std::string workingFolder;
  if (!path.empty() && path.front() != '/') {
    workingFolder = shellWorkingFolder();
    if (workingFolder.empty()) {
      out << (std::getenv("PWD") ? kWorkingFolderUnknown : kWorkingFolderNotPassed);
      return false;
    }
  }
  // The folder is found once, without letting anyone's link lead the walk astray, and every later
  // call goes through that descriptor, so the path cannot be swapped half-way.
  const FileDescriptor top(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  FileDescriptor folder;
  WalkRefusal why;
  if (top.valid()) folder = openFolderSafely(top.get(), path, workingFolder, why);
  if (!folder.valid()) {
    // The call's line, which scripts may read, and for a refusal of the walk's own, why.
    report(out, "GetFileSecurity");
    out << explainRefusal(why);
    return false;
  }
  struct stat rootStat, folderStat;
  if (::fstat(top.get(), &rootStat) != 0 || ::fstat(folder.get(), &folderStat) != 0) {
    report(out, "GetFileSecurity");
    return false;
  }
  // Open to everyone, the root folder would let every user replace any file of the system.
  if (rootStat.st_dev == folderStat.st_dev && rootStat.st_ino == folderStat.st_ino) {
    out << kRootRefused;
    return false;
  }
  // libacl has no descriptor form for the default list.
  std::string byDescriptor;
  if (!pathOfDescriptor(folder.get(), byDescriptor)) {
    report(out, "GetFileSecurity");
    return false;
  }

  AclPtr oldAccess(acl_get_fd(folder.get()));
  if (!oldAccess) {
    report(out, "GetFileSecurity");
    return false;
  }
  AclPtr oldDefault(acl_get_file(byDescriptor.c_str(), ACL_TYPE_DEFAULT));
  if (!oldDefault) {
    report(out, "GetFileSecurity");
    return false;
  }

  AclPtr newAccess(acl_dup(oldAccess.get()));
  // A folder without a default list starts one from its own access list, as setfacl -d does.
  const bool hasDefault = acl_entries(oldDefault.get()) > 0;
  AclPtr newDefault(acl_dup(hasDefault ? oldDefault.get() : oldAccess.get()));
  if (!newAccess || !newDefault) {
    report(out, "HeapAlloc");
    return false;
  }

  const acl_perm_t perms = permissionsOf(mask);
  if (!widen(newAccess.get(), perms, out) || !widen(newDefault.get(), perms, out)) return false;
  if (acl_valid(newAccess.get()) != 0 || acl_valid(newDefault.get()) != 0) {
    report(out, "SetSecurityDescriptorDacl");
    return false;
  }

  if (acl_set_fd(folder.get(), newAccess.get()) != 0) {
    reportNotWritten(out, folder.get(), path);
    return false;
  }
  if (acl_set_file(byDescriptor.c_str(), ACL_TYPE_DEFAULT, newDefault.get()) != 0) {
    const int saved = errno;
    // Either both lists change or neither does.
    acl_set_fd(folder.get(), oldAccess.get());
    errno = saved;
    reportNotWritten(out, folder.get(), path);
    return false;
  }
  return true;
}

}  // namespace permora
