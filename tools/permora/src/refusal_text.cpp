/*
 * Turns a WalkRefusal into one Japanese line for the administrator, saying which step was refused,
 * why, and what to do instead. explainRefusal picks the wording by the reason; the longer texts
 * are put together by helpers, which build on smaller phrases for a user, a group, a deciding hand
 * or a folder's writers. The phrases are fragments that the caller's particles complete, so a
 * change to one has to be read in every sentence that uses it. User and group names are looked up
 * while the text is built, so they reflect the account database at that moment.
 */
#include "refusal_text.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "mount_doubts_text.h"
#include "shown_name.h"

namespace permora {
namespace {

using Reason = WalkRefusal::Reason;

// The name is copied into a string at once, because getpwuid returns storage that a later lookup
// may overwrite. A null result, whether the user is unknown or the lookup failed, leaves just the
// number: UID 1000 is then shown as "ユーザー（UID 1000）".
std::string userName(uid_t uid) {
  const struct passwd* user = ::getpwuid(uid);
  const std::string id = "UID " + std::to_string(uid);
  return user ? "ユーザー " + std::string(user->pw_name) + "（" + id + "）" : "ユーザー（" + id + "）";
}

// Falls back to the number when the lookup gives no group, so the sentence still identifies whom
// it means.
std::string groupName(gid_t gid) {
  const struct group* group = ::getgrgid(gid);
  return group ? std::string(group->gr_name) : "GID " + std::to_string(gid);
}

// Whom the hand names, in short.
std::string who(const Hand& hand) {
  // The uid is read for kUser alone; root is named without a lookup.
  switch (hand.who.kind) {
    case Decider::Kind::kRoot:
      return "root";
    case Decider::Kind::kUser:
      return userName(hand.who.uid);
  }
  return {};
}

// Who could decide the hand's step, and what let him.
std::string whoDecides(const Hand& hand) {
  // For the two folder cases the phrase names hand.folder, while a link's owner is named without
  // it, so the folder matters just for the first two.
  switch (hand.by) {
    case Hand::By::kFolderOwner:
      return shownName(hand.folder) + "の持ち主、" + who(hand);
    case Hand::By::kEntryOwner:
      return "sticky ビットのある" + shownName(hand.folder) + "の中でその名前を持つ" + who(hand);
    case Hand::By::kLinkOwner:
      return "リンクの持ち主、" + who(hand);
  }
  return {};
}

// At least four octal digits, so the sticky and set-id digit shows: 01777 gives "1777" and 0775
// gives "0775". Eight bytes also hold a 16-bit mode with its file type bits, six digits and the
// terminator.
std::string permissions(mode_t mode) {
  char octal[8];
  std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(mode));
  return octal;
}

// Whom one entry of a folder's access list lets write there.
std::string writerName(const Writer& writer) {
  // The kind decides how the id is read: as a gid for kGroup, as a uid for kUser, and not at all
  // for kEveryone.
  switch (writer.kind) {
    case Writer::Kind::kEveryone:
      return "すべてのユーザー";
    case Writer::Kind::kGroup:
      return "グループ " + groupName(writer.id) + " のメンバー";
    case Writer::Kind::kUser:
      return userName(writer.id);
  }
  return {};
}

// Who besides the folder's owner may write in it, and its permissions.
std::string othersWhoMayWrite(const WalkRefusal& why) {
  const std::string folder =
      "フォルダ" + shownName(why.folder) + "（アクセス権 " + permissions(why.folderMode) + "）";
  std::string writers;
  for (const Writer& writer : why.folderWriters) {
    writers += (writers.empty() ? "" : "、") + writerName(writer);
    // Everyone includes whoever would follow, so the list stops here. Writers already added stay:
    // a group and then everyone gives both, joined by "、".
    if (writer.kind == Writer::Kind::kEveryone) break;
  }
  if (!writers.empty()) return writers + "が書き込める" + folder;
  // The list unread: what the permission bits say.
  return ((why.folderMode & S_IWOTH) != 0 ? "すべてのユーザーが書き込める"
                                          : "アクセス権がほかのユーザーにも書き込みを許す") +
         folder;
}

constexpr char kAnotherPath[] =
    "ほかのユーザーのフォルダやリンクを通らないパスでフォルダを指定してください。";

// The opening sentence is common to both endings; the remedy depends on whether the file system
// records owners. Where it does not, changing the folder's permissions is no remedy, so the text
// points to the mount options instead.
std::string othersMayReplace(const WalkRefusal& why) {
  const std::string where = shownName(why.step) + "は、" + othersWhoMayWrite(why) +
                            "の中にあるため、ほかのユーザーが名前を変えたり置き換えたりできます。";
  // Neither a grant of the program's own nor a permission anyone set: the file system has none.
  if (!why.ownerlessFileSystem.empty())
    return where + "このファイルシステム（" + writtenOutName(why.ownerlessFileSystem) +
           "）は持ち主もアクセス権も記録しないため、どのフォルダもマウントのオプション（uid、gid、umask "
           "など）が決める持ち主とアクセス権で見えます。ほかのユーザーに書き込みを許さないオプションで"
           "マウントし直すか、そこを通らないパスで指定してください。";
  return where +
         "Permora で開いたフォルダの中もこうなるので、フォルダは内側から順に開いてください。"
         "そうでなければ" +
         shownName(why.folder) + "の書き込み権を見直すか、そこを通らないパスで指定してください。";
}

std::string usersProgramMount(const WalkRefusal& why) {
  // Both bits must be clear for the text to state that a user's program answers there. With either
  // one set, the same sentence says this cannot be confirmed, and the advice changes from having
  // the mounting user open the folder to checking the mount and trying again.
  const bool told = (why.mount.doubts & (MountDoubts::kUnlisted | MountDoubts::kTableUnread)) == 0;
  // The step is the mount's root, walked to by its own name or by another way (a link, "..").
  const std::string fileSystem =
      why.step == why.mount.mountPoint
          ? mountedFileSystem(why.mount) + "は、"
          : shownName(why.step) + "は、" + mountedFileSystem(why.mount) + "です。このファイルシステムは、";
  return fileSystem + doubtsSeen(why.mount) + "ため、" +
         (told ? "その中のすべてにユーザーのプログラムが答えます。"
               : "その中のすべてにユーザーのプログラムが答えるものかどうか確かめられません。") +
         "プログラムが答えなければ Permora はいつまでも待たされるため、中には入りません。" +
         (told ? "その中のフォルダは、マウントしたユーザーが自分で開いてください。"
               : "マウントがそのままあるか確かめてから、もう一度指定してください。");
}

// Two hands appear here: the holder, whose earlier step limited the rest of the way to him and
// root, and the decider of the refused step, who is someone else. If UID 1000 holds and UID 1001
// decides, the line names both with the step of each.
std::string anotherHand(const WalkRefusal& why) {
  return shownName(why.holder.step) + "は" + whoDecides(why.holder) + "が決められるため、その先は" +
         who(why.holder) + "と root だけが決めた道しかたどりません。ところが" + shownName(why.step) + "は" +
         whoDecides(why.decider) + "が決められます。" + kAnotherPath;
}

// Here the way itself is not at issue but the owner of the folder reached, so why.owner is named
// against the holder. The holder's name is looked up once for its two later uses.
std::string notHoldersFolder(const WalkRefusal& why) {
  const std::string holder = who(why.holder);
  return shownName(why.holder.step) + "は" + whoDecides(why.holder) + "が決められるため、開けるのは" +
         holder + "のフォルダだけですが、" + shownName(why.step) + "の持ち主は " + who(why.owner) +
         " です。" + holder + "のフォルダやリンクを通らないパスで指定するか、フォルダを" + holder +
         "のものにしてから開いてください。";
}

}  // namespace

// The cases leave out the line end, which is added once after the switch. There is no default, so
// a compiler with switch warnings on can point out a new Reason that lacks a text.
std::string explainRefusal(const WalkRefusal& why) {
  std::string line;
  switch (why.reason) {
    case Reason::kNone:
      // Returns before the line end is added, so that no refusal gives an empty string and not a
      // blank line.
      return {};
    case Reason::kOthersMayReplace:
      line = othersMayReplace(why);
      break;
    case Reason::kLinkOthersMayPlace:
      line = shownName(why.step) + "は、" + othersWhoMayWrite(why) +
             "の中のリンクです。リンクの持ち主はそれを作った人で、そこに置いた人とは限らないため、誰のリンク"
             "でもたどりません。"
             "リンクの先のパスでフォルダを指定してください。";
      break;
    case Reason::kLinkOnDoubtedMount:
      line = shownName(why.step) + "は、" + mountedFileSystem(why.mount) +
             "の上のリンクです。このファイルシステムは、" + doubtsSeen(why.mount) +
             "ため、記録された持ち主を root が保証できません。そこのリンクは、誰のものとして記録されていても"
             "たどりません。リンクの先のパスでフォルダを指定してください。";
      break;
    case Reason::kUsersProgramMount:
      line = usersProgramMount(why);
      break;
    case Reason::kAnotherHand:
      line = anotherHand(why);
      break;
    case Reason::kNotHoldersFolder:
      line = notHoldersFolder(why);
      break;
    case Reason::kProcessLink:
      line =
          shownName(why.step) +
          "はプロセスファイルシステム（/proc）のリンクです。その先がどこにあるかを示すだけで、どの道を通って"
          "そこへ来たかを示さないため、たどりません。フォルダをそれ自身のパスで指定してください。";
      break;
    case Reason::kTooManyLinks:
      line = shownName(why.step) +
             "までにたどったリンクが多すぎます（リンクが輪になっているかもしれません）。リンクを通らないパス"
             "でフォルダを"
             "指定してください。";
      break;
    case Reason::kLastIsLink:
      line = shownName(why.step) +
             "はリンクです。開くのはリンクの指す先ではなく、指定したフォルダそのものです。リンクの先のパスを"
             "指定してください。";
      break;
    case Reason::kLastIsDotDot:
      line = shownName(why.step) +
             "は「..」で終わっています。「.."
             "」がどのフォルダになるかはその前のリンクで変わるため、フォルダそのもののパスを"
             "指定してください。";
      break;
    case Reason::kWorkingFolderMoved:
      line = "環境変数 PWD の" + shownName(why.step) +
             "をたどっても、今の作業フォルダに着きません。フォルダを絶対パスで指定してください。";
      break;
  }
  return line + "\n";
}

// A non-empty ownerlessKind, such as "exfat", selects the advice on mount options. An empty one
// means that just the access lists are missing, and the advice is then a file system that records
// them or the acl option.
std::string explainNoAccessLists(const std::string& path, const std::string& ownerlessKind) {
  if (!ownerlessKind.empty())
    return shownName(path) + "は、持ち主もアクセス権も記録しないファイルシステム（" +
           writtenOutName(ownerlessKind) +
           "）にあるため、Permora ではアクセス権を変えられません。そこのフォルダはどれも、"
           "マウントのオプション（uid、gid、umask など）が決める持ち主とアクセス権で見えます。"
           "すべてのユーザーに開くには、そのオプションでマウントし直してください。\n";
  return shownName(path) +
         "のファイルシステムはアクセス制御リスト（ACL）を記録しないため、Permora ではアクセス権を"
         "変えられません。ACL を記録するファイルシステム（またはオプション acl でマウントしたもの）の"
         "フォルダを指定してください。\n";
}

}  // namespace permora
