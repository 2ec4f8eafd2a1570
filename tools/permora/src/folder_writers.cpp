#include "folder_writers.h"

#include <acl/libacl.h>
#include <sys/acl.h>

#include <string>

#include "acl_ptr.h"
#include "process_files.h"

namespace permora {
namespace {

bool lets(acl_entry_t entry, bool& write) {
  acl_permset_t permset;
  if (acl_get_permset(entry, &permset) != 0) return false;
  const int allowed = acl_get_perm(permset, ACL_WRITE);
  write = allowed == 1;
  return allowed >= 0;
}

}  // namespace

bool writersOf(int fd, const struct stat& folder, std::vector<Writer>& writers) {
  writers.clear();
  // libacl reads an access list only through a path or a descriptor opened for reading.
  std::string path;
  if (!pathOfDescriptor(fd, path)) return false;
  const AclPtr acl(acl_get_file(path.c_str(), ACL_TYPE_ACCESS));
  if (!acl) return false;
  // A named entry or the owning group's lets write only what the mask lets through, when there is
  // a mask; "other" and the owner are outside it.
  bool maskLetsWrite = true, everyone = false;
  std::vector<Writer> withinMask;
  acl_entry_t entry;
  for (int which = ACL_FIRST_ENTRY;; which = ACL_NEXT_ENTRY) {
    const int got = acl_get_entry(acl.get(), which, &entry);
    if (got == 0) break;
    acl_tag_t tag;
    bool write = false;
    if (got < 0 || acl_get_tag_type(entry, &tag) != 0 || !lets(entry, write)) return false;
    if (tag == ACL_MASK) maskLetsWrite = write;
    if (!write) continue;
    if (tag == ACL_OTHER) everyone = true;
    if (tag == ACL_GROUP_OBJ) withinMask.push_back({Writer::Kind::kGroup, folder.st_gid});
    if (tag == ACL_GROUP || tag == ACL_USER) {
      void* qualifier = acl_get_qualifier(entry);
      if (!qualifier) return false;
      const unsigned id = tag == ACL_USER ? *static_cast<uid_t*>(qualifier) : *static_cast<gid_t*>(qualifier);
      acl_free(qualifier);
      // The owner is judged by his own entry, never a named one.
      if (tag == ACL_GROUP || id != folder.st_uid)
        withinMask.push_back({tag == ACL_USER ? Writer::Kind::kUser : Writer::Kind::kGroup, id});
    }
  }
  if (everyone) writers.push_back({Writer::Kind::kEveryone, 0});
  if (maskLetsWrite) writers.insert(writers.end(), withinMask.begin(), withinMask.end());
  return true;
}

bool othersMayWrite(int fd, const struct stat& folder) {
  if ((folder.st_mode & (S_IWGRP | S_IWOTH)) == 0) return false;
  std::vector<Writer> writers;
  return !writersOf(fd, folder, writers) || !writers.empty();
}

}  // namespace permora
