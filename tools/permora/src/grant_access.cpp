#include "grant_access.h"

#include <acl/libacl.h>
#include <fcntl.h>
#include <sys/acl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include "platform/file_descriptor.h"

namespace permora {
namespace {

struct AclFree {
  void operator()(void* p) const { acl_free(p); }
};
using AclPtr = std::unique_ptr<struct __acl_ext, AclFree>;

using FileDescriptor = platform::FileDescriptor;

// The lines name the calls the tool has always reported, so that scripts reading its output keep
// working; the number is the errno of the call that failed.
void report(std::ostream& out, const char* call) { out << call << "() failed.  Error " << errno << "\n"; }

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

// Adds `perms` to the "other" entry and to the mask (when the list has one). Permissions are only
// ever added, so a grant never takes anything away from anyone.
bool widen(acl_t acl, acl_perm_t perms, std::ostream& out) {
  acl_entry_t entry;
  for (int which = ACL_FIRST_ENTRY;; which = ACL_NEXT_ENTRY) {
    const int got = acl_get_entry(acl, which, &entry);
    if (got == 0) return true;
    if (got < 0) {
      report(out, "GetAce");
      return false;
    }
    acl_tag_t tag;
    if (acl_get_tag_type(entry, &tag) != 0) {
      report(out, "GetAce");
      return false;
    }
    if (tag != ACL_OTHER && tag != ACL_MASK) continue;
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
  // The folder is opened once without following a link at its last component, and every later
  // call goes through that descriptor, so the path cannot be swapped for a link half-way.
  FileDescriptor folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.get() < 0) {
    report(out, "GetFileSecurity");
    return false;
  }
  // libacl has no descriptor form for the default list; the descriptor's /proc name reaches the
  // very folder that was opened.
  const std::string byDescriptor = "/proc/self/fd/" + std::to_string(folder.get());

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
    report(out, "SetFileSecurity");
    return false;
  }
  if (acl_set_file(byDescriptor.c_str(), ACL_TYPE_DEFAULT, newDefault.get()) != 0) {
    report(out, "SetFileSecurity");
    // Either both lists change or neither does.
    const int saved = errno;
    acl_set_fd(folder.get(), oldAccess.get());
    errno = saved;
    return false;
  }
  return true;
}

}  // namespace permora
