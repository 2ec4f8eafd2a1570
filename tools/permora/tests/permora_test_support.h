#pragma once
// What Permora's tests share: reading and setting a folder's access lists, a second user of the
// machine made by the test alone, and runs of the program where the machine's root folder cannot
// change.

#include <gtest/gtest.h>
#include <sys/acl.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "testing/support/temp_dir.h"

namespace permora::testing {

std::string aclText(const std::filesystem::path& path, acl_type_t type);
void setAcl(const std::filesystem::path& path, acl_type_t type, const char* text);

// The line Permora prints for a failing call.
std::string errorLine(const char* call, int error);

// What Permora adds when it refuses a path by its own rules: after the failing call's line,
// `callLine`, one line that names the step refused, why, and what the administrator can do. Gives
// that line, or a text that says what else the output was.
std::string reasonAfter(const std::string& output, const std::string& callLine);

// `base` with the first `count` components of `spelling`: where in a spelling the walk is refused.
std::string leadingPath(const std::filesystem::path& base, const std::string& spelling, int count);

// The message for the root folder.
inline constexpr char kRootRefused[] =
    "ルートフォルダ \"/\" は指定できません。すべてのユーザーがシステム全体を書き換えられるようになります。\n";

// A numeric user and group id that names no user or group of this machine. Nothing is written to
// the machine's user or group lists: the test takes the ids on in a child process.
struct OtherUser {
  uid_t uid;
  gid_t gid;
};
OtherUser freshUser(uid_t from);
gid_t freshGroup(gid_t from);

// Runs `act` in a child process that holds only the given ids, as that user would run it. Gives
// what `act` returns (0 for done, else the errno of its failing call), or -1 when the child could
// not take the ids on. Needs root.
int asUser(const OtherUser& user, const std::vector<gid_t>& groups, const std::function<int()>& act);

// How a run of the program ended.
struct ProgramRun {
  bool started = false;       // false: no place could be made where "/" cannot change
  bool rootWritable = false;  // the child could still write in "/", so nothing was run
  int exitCode = -1;          // -1000 when ended by a signal
  std::string output;         // standard output
};

// Runs the shell command `command` in a child process whose root folder cannot change: as root, in
// a mount namespace of its own where the root file system is read-only and only `writable` (a
// test's temporary folder) can be written. Without root the process cannot change "/" anyway.
// Before the command runs, the child tries a write in "/" (one that leaves nothing behind); when it
// succeeds, the command is not run and `rootWritable` says so.
ProgramRun runWhereRootCannotChange(const std::string& command, const std::filesystem::path& writable);

// Runs of the built program as a shell runs it, each where the machine's root folder cannot change
// and only the test's folder `dir_`, a mount of its own there, can be written.
class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override;
  // `before` runs in the same shell first (a cd, an environment, mounts); `after` runs once the
  // program has ended, whatever it did (an unmount), and the run's exit code stays the program's.
  ProgramRun permora(const std::string& arguments, const std::string& before = "",
                     const std::string& after = "");
  static std::string in(const std::filesystem::path& folder) { return "cd '" + folder.string() + "' &&"; }

  testsupport::TempDir dir_;
};

// Runs of the program that an attack on root's folder `secret_`, shut to everyone else, goes
// through: mounts, links and other users' hands, which only root can set up.
class AttackTest : public ProgramTest {
 protected:
  void SetUp() override;
  void expectSecretUnchanged();
  // The run was refused by the walk (exit 255), and its reason holds every one of `names`.
  static void expectRefused(const ProgramRun& run, const std::vector<std::string>& names, const std::string& what);
  // Whether every command of the blank-separated `names` is there to run.
  static bool haveCommands(const std::string& names);
  // A shell prefix that runs the command after it as `user`, in no group of root's.
  static std::string asUserCommand(const OtherUser& user);
  // Shell lines, each ending in "&&", after which the run's namespace knows `user` by `name`: the
  // machine's list of users is left as it is.
  std::string knownByName(const OtherUser& user, const std::string& name);

  const std::filesystem::path secret_ = dir_ / "secret";
  std::string secretBefore_;
};

// The kernel's compressed memory disk zram0 as an ext4 file system of a folder's files: a block
// device that reads no file, such as a disk a user brings, made and removed by the test. There is
// one such disk, so it is held with a lock that other test processes wait for; once a test holds it,
// it says so on standard output with kTakenLine.
class MemoryDisk {
 public:
  static constexpr char kTakenLine[] = "the memory disk zram0 is taken";

  MemoryDisk() = default;
  ~MemoryDisk();
  MemoryDisk(const MemoryDisk&) = delete;
  MemoryDisk& operator=(const MemoryDisk&) = delete;

  // Takes the disk and makes its file system of `source`'s files, labelled `label`. False, with
  // why, when that cannot be done here.
  bool make(const std::filesystem::path& source, const std::string& label, std::string& why);

  static constexpr char kDevice[] = "/dev/zram0";

 private:
  int lock_ = -1;
  bool made_ = false;
};

}  // namespace permora::testing
