/*
 * Helpers that let tests run a program as root without putting the machine at risk. Each run forks
 * a child that makes its own mount namespace, turns "/" read-only, checks that a write there
 * fails, and only then hands the command to a shell. Output comes back through one pipe and set-up
 * failures through a second. The fixtures build on that: the base one tries a harmless command
 * first, the derived one adds a folder shut to everyone but root and compares its access lists
 * afterwards. The memory disk is one device shared by test processes, so its lock is held from
 * before the first look at its state until after it is emptied.
 */
#include "permora_test_support.h"
#include "testing/support/brake_limits.h"
#include "testing/support/parts_needed.h"

#include <acl/libacl.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace permora::testing {

namespace fs = std::filesystem;

std::string aclText(const fs::path& path, acl_type_t type) {
  acl_t acl = acl_get_file(path.c_str(), type);
  // A failure becomes text too, such as "error 2" for a missing path, so a comparison with an
  // expected list fails visibly instead of passing as an empty list.
  if (!acl) return "error " + std::to_string(errno);
  char* text = acl_to_any_text(acl, nullptr, ',', 0);
  std::string result = text ? text : "";
  acl_free(text);
  acl_free(acl);
  return result;
}

void setAcl(const fs::path& path, acl_type_t type, const char* text) {
  acl_t acl = acl_from_text(text);
  ASSERT_NE(acl, nullptr);
  ASSERT_EQ(acl_set_file(path.c_str(), type, acl), 0) << errno;
  acl_free(acl);
}

std::string errorLine(const char* call, int error) {
  return std::string(call) + "() failed.  Error " + std::to_string(error) + "\n";
}

std::string reasonAfter(const std::string& output, const std::string& callLine) {
  // Output with another beginning is cut at its very end, which leaves an empty reason and leads
  // to the explanatory text below.
  const std::string reason = output.substr(output.starts_with(callLine) ? callLine.size() : output.size());
  // The first line end must also be the last character: "a\n" passes (1 == 2 - 1), "a\nb\n" does
  // not (1 against 3).
  if (!output.starts_with(callLine) || reason.empty() || reason.find('\n') != reason.size() - 1)
    return "(not the line \"" + callLine + "\" and one more: \"" + output + "\")";
  return reason;
}

std::string leadingPath(const fs::path& base, const std::string& spelling, int count) {
  fs::path path = base;
  for (const fs::path& component : fs::path(spelling)) {
    // The count is tested before a component is added: "www/ssl" with 1 gives base/www, with 0 the
    // base alone, and with 5 the whole spelling.
    if (count-- == 0) break;
    path /= component;
  }
  return path.string();
}

OtherUser freshUser(uid_t from) {
  // One number serves as both user and group id, so it must be free in both lists.
  uid_t id = from;
  while (::getpwuid(id) || ::getgrgid(id)) ++id;
  return {id, id};
}

gid_t freshGroup(gid_t from) {
  gid_t id = from;
  while (::getgrgid(id)) ++id;
  return id;
}

int asUser(const OtherUser& user, const std::vector<gid_t>& groups, const std::function<int()>& act) {
  const pid_t child = ::fork();
  if (child == 0) {
    // Groups go first and the user id last, because giving up root's user id also gives up the
    // right to change the others.
    if (::setgroups(groups.size(), groups.data()) != 0 || ::setresgid(user.gid, user.gid, user.gid) != 0 ||
        ::setresuid(user.uid, user.uid, user.uid) != 0 || ::geteuid() != user.uid)
      ::_exit(255);
    ::_exit(act());
  }
  int status = 0;
  // Status 255 is kept for ids that could not be taken on, so `act` must not return it. A child
  // ended by a signal gives -1 as well.
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 255)
    return -1;
  return WEXITSTATUS(status);
}

namespace {

// The flags of the root mount that a read-only remount must keep.
unsigned long keptMountFlags(const struct statvfs& root) {
  // A bind remount sets the mount's flags anew, so those already on "/" are translated from their
  // ST_ form and passed again; left out, they would be dropped or the remount refused.
  unsigned long flags = 0;
  if (root.f_flag & ST_NOSUID) flags |= MS_NOSUID;
  if (root.f_flag & ST_NODEV) flags |= MS_NODEV;
  if (root.f_flag & ST_NOEXEC) flags |= MS_NOEXEC;
  if (root.f_flag & ST_NOATIME) flags |= MS_NOATIME;
  if (root.f_flag & ST_NODIRATIME) flags |= MS_NODIRATIME;
  if (root.f_flag & ST_RELATIME) flags |= MS_RELATIME;
  return flags;
}

// In the child: a mount namespace of its own, changes to which never reach the machine's, with the
// root file system read-only there and `writable` bound over itself so that it stays writable.
bool makeRootUnchangeable(const fs::path& writable) {
  if (::geteuid() != 0) return true;
  // The mounts are made private before anything is bound, since a new namespace inherits shared
  // propagation and later mounts would reach the machine's. The bind makes `writable` a mount of
  // its own, which the remount of "/" does not touch.
  if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount(writable.c_str(), writable.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
    return false;
  struct statvfs root;
  // With MS_BIND the remount changes this one mount only, not the file system underneath, which
  // the machine's own "/" still uses.
  const unsigned long readOnly = MS_REMOUNT | MS_BIND | MS_RDONLY;
  return ::statvfs("/", &root) == 0 &&
         ::mount(nullptr, "/", nullptr, readOnly | keptMountFlags(root), nullptr) == 0;
}

// Whether a write in "/" fails here, tried in a way that leaves nothing behind when it does not: a
// file without a name, gone when it is closed. Where the file system cannot make one, the system's
// own answer to whether a write would be allowed decides.
bool rootCannotChange() {
  const int probe = ::open("/", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (probe >= 0) {
    ::close(probe);
    return false;
  }
  // These two errors mean that unnamed files are not supported here, which says nothing about
  // whether "/" is writable. Any other error, such as EROFS, counts as a refused write.
  if (errno == EOPNOTSUPP || errno == EISDIR) return ::access("/", W_OK) != 0;
  return true;
}

}  // namespace

ProgramRun runWhereRootCannotChange(const std::string& command, const fs::path& writable) {
  ProgramRun run;
  int output[2], failed[2];
  // Close-on-exec is what reports success: when the shell starts, the child's end of `failed`
  // closes and the parent reads end of file. The copy dup2 puts on standard output stays open.
  if (::pipe2(output, O_CLOEXEC) != 0) return run;
  if (::pipe2(failed, O_CLOEXEC) != 0) {
    ::close(output[0]);
    ::close(output[1]);
    return run;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    if (!makeRootUnchangeable(writable) || ::dup2(output[1], STDOUT_FILENO) < 0) {
      (void)!::write(failed[1], "x", 1);
      ::_exit(127);
    }
    if (!rootCannotChange()) {
      (void)!::write(failed[1], "w", 1);
      ::_exit(127);
    }
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    (void)!::write(failed[1], "x", 1);
    ::_exit(127);
  }
  ::close(output[1]);
  ::close(failed[1]);
  // Output is read to its end before the wait; a child that filled the pipe would otherwise block
  // while the parent waited for it.
  char buffer[256];
  ssize_t got;
  while ((got = ::read(output[0], buffer, sizeof buffer)) > 0) run.output.append(buffer, got);
  ::close(output[0]);
  const bool setUpFailed = ::read(failed[0], buffer, 1) == 1;
  ::close(failed[0]);
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return run;
  // The byte tells the failures apart: "w" for a root that can still be written, "x" for any other
  // step.
  run.rootWritable = setUpFailed && buffer[0] == 'w';
  run.started = !setUpFailed;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1000;
  return run;
}

void ProgramTest::SetUp() {
  const ProgramRun probe = runWhereRootCannotChange("true", dir_.path());
  // Whatever the program does wrong, the machine's own "/" must be out of its reach.
  ASSERT_FALSE(probe.rootWritable) << "the program would run where it can change \"/\"";
  // A writable root also leaves `started` false, so it has to be judged first, as a failure and
  // not as a missing part.
  if (!probe.started) ORLIQUE_CANNOT_SET_UP("no mount namespace of its own for the program");
}

ProgramRun ProgramTest::permora(const std::string& arguments, const std::string& before,
                                const std::string& after) {
  // `before` must end so that a command can follow it, as "cd '/x' &&" or a PWD=... assignment
  // does.
  const std::string run = before + " " + PERMORA_EXE + " " + arguments;
  if (after.empty()) return runWhereRootCannotChange(run, dir_.path());
  // The status is saved before `after` runs, since that command would replace $?.
  return runWhereRootCannotChange(run + "; status=$?; " + after + "; exit $status", dir_.path());
}

}  // namespace permora::testing

namespace permora::testing {

void AttackTest::SetUp() {
  ProgramTest::SetUp();
  // A skip or fatal failure in the base set-up returns only from that function, so it is checked
  // again here.
  if (IsSkipped() || HasFatalFailure()) return;
  if (::geteuid() != 0) ORLIQUE_CANNOT_SET_UP("acting as other users and mounting need root");
  // Mode 0711: other users can pass through to folders below but cannot list this one.
  fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  fs::create_directories(secret_ / "ssl");
  for (const fs::path& p : {secret_, secret_ / "ssl"}) fs::permissions(p, fs::perms::owner_all);
  // Taken after the permissions are set, because the mode bits are part of the access list.
  secretBefore_ = aclText(secret_ / "ssl", ACL_TYPE_ACCESS);
}

void AttackTest::expectSecretUnchanged() {
  EXPECT_EQ(aclText(secret_ / "ssl", ACL_TYPE_ACCESS), secretBefore_);
  EXPECT_EQ(aclText(secret_ / "ssl", ACL_TYPE_DEFAULT), "");
}

void AttackTest::expectRefused(const ProgramRun& run, const std::vector<std::string>& names,
                               const std::string& what) {
  EXPECT_EQ(run.exitCode, 255) << what << "\n" << run.output;
  const std::string reason = reasonAfter(run.output, errorLine("GetFileSecurity", ELOOP));
  for (const std::string& name : names) EXPECT_THAT(reason, ::testing::HasSubstr(name)) << what;
}

bool AttackTest::haveCommands(const std::string& names) {
  return std::system(("for c in " + names + "; do command -v $c >/dev/null || exit 1; done").c_str()) == 0;
}

std::string AttackTest::asUserCommand(const OtherUser& user) {
  return "setpriv --reuid=" + std::to_string(user.uid) + " --regid=" + std::to_string(user.gid) +
         " --clear-groups ";
}

std::string AttackTest::knownByName(const OtherUser& user, const std::string& name) {
  const fs::path passwd = dir_ / ("passwd-" + name);
  {
    std::ifstream users("/etc/passwd");
    // For a user 54600 named "u" the added line is
    // "u:x:54600:54600::/nonexistent:/usr/sbin/nologin".
    std::ofstream(passwd) << users.rdbuf() << name << ":x:" << user.uid << ":" << user.gid
                          << "::/nonexistent:/usr/sbin/nologin\n";
  }
  return "mount --bind " + passwd.string() + " /etc/passwd && ";
}

namespace {

constexpr char kMemoryDiskFolder[] = "/sys/block/zram0";
constexpr char kLabelPrefix[] = "permora-test";

bool writeTo(const std::string& file, const std::string& value) {
  std::ofstream out(file);
  // The flush makes the kernel's answer to the write show in the stream's state before it is
  // returned.
  out << value << std::flush;
  return static_cast<bool>(out);
}

std::string firstLineOf(const std::string& command) {
  std::string line;
  if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    if (std::fgets(buffer, sizeof buffer, pipe)) line = buffer;
    ::pclose(pipe);
  }
  while (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

// Empties the disk once nothing holds it: the mounts of a run go with its namespace a little after
// it ends.
bool emptied() {
  const auto until = std::chrono::steady_clock::now() + testsupport::underTheBrakes(std::chrono::milliseconds(20000));
  for (;;) {
    if (writeTo(std::string(kMemoryDiskFolder) + "/reset", "1")) return true;
    // The deadline is looked at only after a failed attempt, so the reset is tried at least once.
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace

bool MemoryDisk::make(const fs::path& source, const std::string& label, std::string& why) {
  // The folder is opened only to carry the lock. Close-on-exec keeps the commands started below
  // from holding it on.
  lock_ = ::open(kMemoryDiskFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (lock_ < 0) {
    why = "the kernel has no memory disk zram0";
    return false;
  }
  // Another test may hold it for as long as a test runs, another build's run of the tests too: that
  // is waited for, however long. The test's time limit counts from the line said once the disk is
  // taken (the build's test list waits for it).
  while (::flock(lock_, LOCK_EX) != 0) {
    if (errno != EINTR) {
      why = "the memory disk zram0 cannot be locked";
      return false;
    }
  }
  std::printf("%s\n", kTakenLine);
  // Without the flush, a line written to a pipe could stay in the buffer until the process ends.
  std::fflush(stdout);
  // One a test before left behind is emptied; one the machine uses is no test's.
  if (firstLineOf(std::string("cat ") + kMemoryDiskFolder + "/initstate") != "0") {
    // The label is the only mark of a test's disk; one with no label or another label is left
    // untouched.
    if (!firstLineOf(std::string("blkid -o value -s LABEL ") + kDevice).starts_with(kLabelPrefix)) {
      why = "the memory disk zram0 is in use on this machine";
      return false;
    }
    if (!emptied()) {
      why = "the memory disk zram0 a test left behind cannot be emptied";
      return false;
    }
  }
  // The label is checked first, so a name that a later test could not recognise never reaches the
  // disk.
  if (!label.starts_with(kLabelPrefix) || !writeTo(std::string(kMemoryDiskFolder) + "/disksize", "16M")) {
    why = "the memory disk zram0 cannot be given a size";
    return false;
  }
  // Set before mkfs runs, so the destructor empties the disk even when no file system could be
  // made.
  made_ = true;
  const std::string mkfs =
      "mkfs.ext4 -q -L " + label + " -d '" + source.string() + "' " + kDevice + " >/dev/null 2>&1";
  if (std::system(mkfs.c_str()) != 0) {
    why = "no ext4 file system could be made on the memory disk zram0 (mkfs.ext4)";
    return false;
  }
  return true;
}

MemoryDisk::~MemoryDisk() {
  if (made_) {
    EXPECT_TRUE(emptied()) << "the memory disk zram0 stays in use after the test";
  }
  // Closing releases the lock, and comes after the emptying so that the next holder does not find
  // the disk still set up.
  if (lock_ >= 0) ::close(lock_);
}

}  // namespace permora::testing
