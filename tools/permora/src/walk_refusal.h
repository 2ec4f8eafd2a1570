#pragma once
// Why a walk to a folder was refused: which step, and who could have decided where it leads. Kept
// so that the administrator is told what stands in the way and what he can do about it.

#include <sys/types.h>

#include <string>
#include <vector>

#include "mount_doubts.h"

namespace permora {

// Who besides root could have decided a step: nobody (root alone) or a user.
struct Decider {
  enum class Kind { kRoot, kUser };
  Kind kind = Kind::kRoot;
  uid_t uid = 0;  // kUser
  bool operator==(const Decider&) const = default;
};

// One who could have decided a step, and what let him.
struct Hand {
  enum class By {
    kFolderOwner,  // the step is taken in his folder
    kEntryOwner,   // the entry is his, in a folder others may write in but the sticky bit guards
    kLinkOwner,    // the link is his
  };
  Decider who;
  By by = By::kFolderOwner;
  std::string step;    // the step's path as walked
  std::string folder;  // the folder it is taken in
};

// One besides a folder's owner whom its permissions or access list let write in it.
struct Writer {
  enum class Kind { kEveryone, kGroup, kUser };
  Kind kind = Kind::kEveryone;
  unsigned id = 0;  // the group's or user's id
};

struct WalkRefusal {
  enum class Reason {
    kNone,                // not refused by the walk's own rules: the system's failure
    kOthersMayReplace,    // `step` lies in `folder`, whose entries others may rename or replace
    kLinkOthersMayPlace,  // `step` is a link in `folder`, which others may write in
    kLinkOnDoubtedMount,  // `step` is a link on a file system whose recorded owners root cannot vouch for
    kUsersProgramMount,   // `step` lies on `mount`, for all of which a user's program may answer
    kAnotherHand,         // `step` is `decider`'s, while the walk is in `holder`'s hands
    kNotHoldersFolder,    // the folder found, `step`, is `owner`'s, not `holder`'s
    kProcessLink,         // `step` is a link of the process file system
    kTooManyLinks,        // `step` is one link more than a walk follows
    kLastIsLink,          // `step`, the folder named, is a link
    kLastIsDotDot,        // the path, `step`, ends in ".."
    kWorkingFolderMoved,  // `step`, the shell's spelling of the working folder, leads elsewhere
  };
  Reason reason = Reason::kNone;
  std::string step;
  std::string folder;
  mode_t folderMode = 0;  // `folder`'s permission bits and group, which tell who else may write there
  gid_t folderGroup = 0;
  // Who else may write in `folder`, as its access list tells; empty when that list could not be
  // read.
  std::vector<Writer> folderWriters;
  // The kind of `folder`'s file system ("exfat") when it keeps no owners or permissions, showing
  // those its mount options give; empty otherwise.
  std::string ownerlessFileSystem;
  // kLinkOnDoubtedMount, kUsersProgramMount: the mount `step` lies on, and what was seen of it.
  MountDoubts mount;
  Hand decider, holder, owner;
};

}  // namespace permora
