/*
 * Turns a filled-in MountDoubts into Japanese clauses for a refusal message, asking nothing of the
 * system itself. One function names the file system; the other tests each doubt bit and joins the
 * matching clauses, taking the longer ones from two helpers that word a file-backed device and a
 * user's part in the mount. The details beside the bits are read only under the bit that fills
 * them.
 */
#include "mount_doubts_text.h"

#include <string>
#include <vector>

#include "shown_name.h"

namespace permora {
namespace {

std::string fileBacking(const MountDoubts::FileBacking& backing) {
  // An empty `file` means the loop device is known but what it reads is not, so the text says so
  // instead of showing an empty name.
  const std::string loop =
      "ループデバイス " + writtenOutName(backing.loopDevice) + "（" +
      (backing.file.empty() ? "読むファイルは不明" : "ファイル" + shownName(backing.file) + "を読む") + "）";
  switch (backing.through) {
    case MountDoubts::FileBacking::Through::kLoopDevice:
      return loop + "からのマウントである";
    case MountDoubts::FileBacking::Through::kPartition:
      return loop + "のパーティション " + writtenOutName(backing.device) + " からのマウントである";
    case MountDoubts::FileBacking::Through::kDeviceOnTop:
      return loop + "の上に作られたデバイス " + writtenOutName(backing.device) + " からのマウントである";
  }
  return {};
}

// How a user's hand is, or may be, in the mount.
std::string userHand(const MountDoubts::UserHand& hand) {
  using How = MountDoubts::UserHand::How;
  // Carries the closing bracket: every case below opens "（" and ends with this string, so a new
  // case must do the same.
  const std::string option = "オプション " + writtenOutName(hand.option) + "）";
  switch (hand.how) {
    case How::kUserId:
      return "ユーザーのためのマウントである（" + option;
    case How::kDevice:
      return "ユーザーがマウントできるデバイス" + shownName(hand.source) +
             "のマウントか、その写しである（/etc/fstab の行、" + option;
    case How::kDeviceUntold:
      return "ユーザーがマウントできるデバイス" + shownName(hand.source) +
             "のマウントかどうか確かめられない（/etc/fstab の行、" + option;
    case How::kAnyDevice:
      return "ユーザーにマウントを許す /etc/fstab の行のデバイス" + shownName(hand.source) +
             "の行き先を root だけが決めたと確かめられず、ユーザーがどのデバイスでもマウントできる（" + option;
    case How::kPlace:
      return "ユーザーがマウントできるマウントポイント" + shownName(hand.target) +
             "のマウントか、その写しである（/etc/fstab の行、" + option;
    case How::kRecorded:
      return "/run/mount/utab がユーザーのマウントと記録しているマウントか、その写しである（" + option;
  }
  return {};
}

}  // namespace

std::string mountedFileSystem(const MountDoubts& mount) {
  // The mount point is filled in only once the table lookup succeeds; while it is empty, type and
  // source are empty too.
  if (mount.mountPoint.empty())
    return (mount.doubts & MountDoubts::kUnlisted) ? "マウント表で見つからないファイルシステム"
                                                   : "マウント表で確かめられないファイルシステム";
  return shownName(mount.mountPoint) + "にマウントされたファイルシステム（" + writtenOutName(mount.fsType) +
         "、" + writtenOutName(mount.source) + "）";
}

std::string doubtsSeen(const MountDoubts& mount) {
  std::vector<std::string> seen;
  // These first two doubts end the examination early, so each comes alone; the later ones can add
  // up.
  if (mount.doubts & MountDoubts::kUnlisted)
    seen.push_back("マウント表に載っていない（外されたマウントである）");
  if (mount.doubts & MountDoubts::kTableUnread)
    seen.push_back("マウント表が読めないか、その行がカーネルの書く形で読めない");
  if (mount.doubts & MountDoubts::kRecordsUnreadable) {
    std::string records;
    for (const std::string& record : mount.unreadableRecords) records += (records.empty() ? "" : "、") + record;
    seen.push_back("ユーザーのマウントの記録（" + records + "）が読めない");
  }
  if (mount.doubts & MountDoubts::kNoSuid) seen.push_back("nosuid でマウントされている");
  if (mount.doubts & MountDoubts::kNoDev) seen.push_back("nodev でマウントされている");
  // The bit must be tested first: `how` defaults to kUserId, which would otherwise claim a user's
  // mount.
  if (mount.doubts & MountDoubts::kUserMount) seen.push_back(userHand(mount.userHand));
  if (mount.doubts & MountDoubts::kFuse)
    seen.push_back("FUSE のファイルシステムで、持ち主はそれを動かすプログラムが答えている");
  if (mount.doubts & MountDoubts::kNoBlockDevice)
    seen.push_back("デバイス番号 " + mount.deviceNumber + " がブロックデバイスのものではない");
  // Can follow the clause on device numbers: a mount numbered 0:35 whose source is /dev/loop0 gets
  // both.
  if (mount.doubts & MountDoubts::kReadsFile) seen.push_back(fileBacking(mount.backing));
  if (mount.doubts & MountDoubts::kDeviceUnknown)
    seen.push_back("デバイス " + mount.deviceNumber + " が何を読んでいるか確かめられない");
  // With no doubts the result is empty.
  std::string text;
  for (const std::string& doubt : seen) text += (text.empty() ? "" : "、") + doubt;
  return text;
}

}  // namespace permora
