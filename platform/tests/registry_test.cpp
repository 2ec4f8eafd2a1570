/*
 * Exercises a Windows-style registry kept in one SQLite file per root, reached through RegistryKey
 * handles. RegistryTest redirects the store to a fresh temporary directory for each test, while
 * RegistryLocation checks the places used without that redirect. The tests write through one
 * handle and read back through the same one, a newly opened one or another process, which shows
 * what is really stored rather than what a handle remembers. Refusals are compared as error
 * numbers through errnoOf, and a missing key or value is an empty optional rather than an error.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/system_error.h"
#include "testing/support/parts_needed.h"
#include "testing/support/scoped_env.h"
#include "testing/support/temp_dir.h"

namespace {

using platform::RegistryAccess;
using platform::RegistryKey;
using platform::RegistryRoot;
using platform::RegistryType;
using platform::RegistryValue;
using Names = std::vector<std::string>;

class RegistryTest : public ::testing::Test {
 protected:
  testsupport::TempDir dir_;
  // Declared after dir_ because its initialiser reads that path; the variable is also restored
  // before the directory goes, since members are destroyed in reverse order.
  testsupport::ScopedEnv env_{"ORLIQUE_REGISTRY_DIR", dir_.path().string()};
};

// Gives the number of the SystemError the action throws, or 0 when it returns normally; an
// exception of another type passes through and fails the test.
int errnoOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const platform::SystemError& e) {
    return e.errorNumber();
  }
  return 0;
}

TEST_F(RegistryTest, ValuesKeepTheirTypeAndTypedReadsRefuseOtherTypes) {
  RegistryKey key =
      RegistryKey::create(RegistryRoot::CurrentUser, "Software\\Vorn\\Orlique\\2.0\\Preference");
  key.setDword("Sum of MapID", 0x01020304);
  key.setString("RootPath", "C:\\Orlique");
  // The length is given because the data starts with a NUL, which would end a plain C string at
  // once.
  key.setBinary("Map ID", std::string("\x00\x01\xFF", 3));
  key.setBinary("Empty", "");

  EXPECT_EQ(key.dword("Sum of MapID"), 0x01020304u);
  // The raw form is little-endian: 0x01020304 is held as the bytes 04 03 02 01.
  EXPECT_EQ(key.value("Sum of MapID"), (RegistryValue{RegistryType::Dword, "\x04\x03\x02\x01"}));
  EXPECT_EQ(key.string("RootPath"), "C:\\Orlique");
  // Raw string data includes its terminating NUL: ten characters of text and the NUL make 11
  // bytes. The typed read above leaves the NUL out.
  EXPECT_EQ(key.value("RootPath")->data, std::string("C:\\Orlique\0", 11));  // as RegQueryValueEx
  EXPECT_EQ(key.binary("Map ID"), std::string("\x00\x01\xFF", 3));
  // An empty value is still present: it reads as an empty string, not as nullopt.
  EXPECT_EQ(key.binary("Empty"), "");

  EXPECT_EQ(key.string("Sum of MapID"), std::nullopt);
  EXPECT_EQ(key.dword("RootPath"), std::nullopt);
  EXPECT_EQ(key.binary("RootPath"), std::nullopt);
  EXPECT_EQ(key.dword("Missing"), std::nullopt);
  // A DWORD-typed value of another size is not a DWORD to a typed reader.
  key.setValue("Odd", RegistryValue{RegistryType::Dword, "\x01\x02"});
  EXPECT_EQ(key.dword("Odd"), std::nullopt);

  // Rewriting replaces the type as well.
  key.setString("Sum of MapID", "7");
  EXPECT_EQ(key.dword("Sum of MapID"), std::nullopt);
  EXPECT_EQ(key.string("Sum of MapID"), "7");

  // Deleting ignores case too, so "map id" removes "Map ID", and the second call returns false
  // because nothing is left to delete.
  EXPECT_TRUE(key.deleteValue("map id"));
  EXPECT_FALSE(key.deleteValue("Map ID"));
  EXPECT_EQ(key.value("Map ID"), std::nullopt);
}

TEST_F(RegistryTest, DefaultValueIsTheEmptyName) {
  RegistryKey key = RegistryKey::create(RegistryRoot::CurrentUser, "Preference");
  // A new key has no default value until one is set under the empty name.
  EXPECT_EQ(key.value(""), std::nullopt);
  key.setDword("", 8);
  key.setDword("Terrava Info Preference", 1);
  EXPECT_EQ(key.dword(""), 8u);
  EXPECT_EQ(key.valueNames(), (Names{"", "Terrava Info Preference"}));
}

TEST_F(RegistryTest, KeysExistWhileEmptyAndOpenOnlyWhenPresent) {
  // The root itself opens by the empty path before any key has been created.
  EXPECT_TRUE(RegistryKey::open(RegistryRoot::CurrentUser, "").has_value());
  EXPECT_FALSE(RegistryKey::open(RegistryRoot::CurrentUser, "Software").has_value());

  // Creating a deep path also creates the keys above it, and one trailing backslash is accepted;
  // child->path() below shows it is not kept.
  RegistryKey::create(RegistryRoot::CurrentUser, "Software\\Vorn\\Orlique\\");
  auto parent = RegistryKey::open(RegistryRoot::CurrentUser, "Software\\Vorn");
  ASSERT_TRUE(parent);
  EXPECT_EQ(parent->subKeyNames(), Names{"Orlique"});
  EXPECT_TRUE(parent->valueNames().empty());
  auto child = parent->openSubKey("Orlique");
  ASSERT_TRUE(child);
  EXPECT_EQ(child->path(), "Software\\Vorn\\Orlique");
  EXPECT_TRUE(child->subKeyNames().empty());

  // Malformed paths are not keys.
  EXPECT_FALSE(RegistryKey::open(RegistryRoot::CurrentUser, "Software\\\\Vorn"));
  EXPECT_FALSE(RegistryKey::open(RegistryRoot::CurrentUser, "\\Software"));
  EXPECT_EQ(errnoOf([] { RegistryKey::create(RegistryRoot::CurrentUser, "a\\\\b"); }), EINVAL);
  // A single name of 256 characters is refused with the same number as an empty component.
  EXPECT_EQ(errnoOf([] { RegistryKey::create(RegistryRoot::CurrentUser, std::string(256, 'k')); }), EINVAL);
}

TEST_F(RegistryTest, EnumerationFollowsTheRegistryOrder) {
  RegistryKey key = RegistryKey::create(RegistryRoot::CurrentUser, "Preference");
  for (const char* name : {"2", "11", "1", "10", "b", "_x", "A", "Z"}) {
    key.createSubKey(name);
    key.setDword(name, 0);
  }
  // Upper-case fold, then bytewise: digits, letters, then '_' (which sorts after 'Z').
  const Names expected{"1", "10", "11", "2", "A", "b", "Z", "_x"};
  // Names compare as text, not as numbers, so "10" and "11" come before "2". "b" folds to "B"
  // (0x42) and lands between "A" and "Z" (0x5A), while "_" is 0x5F.
  EXPECT_EQ(key.subKeyNames(), expected);
  EXPECT_EQ(key.valueNames(), expected);
}

TEST_F(RegistryTest, NamesMatchWithoutCaseAndKeepTheirFirstSpelling) {
  RegistryKey::create(RegistryRoot::CurrentUser, "Software\\Vorn");
  RegistryKey key = RegistryKey::create(RegistryRoot::CurrentUser, "SOFTWARE\\vorn\\DataExportMgr");
  key.setDword("CLDrive", 0x45);
  // This finds the value written just above and replaces its data with 0x46, but the name stays
  // spelled "CLDrive".
  key.setDword("cldrive", 0x46);

  auto root = RegistryKey::open(RegistryRoot::CurrentUser, "");
  EXPECT_EQ(root->subKeyNames(), Names{"Software"});
  auto again = RegistryKey::open(RegistryRoot::CurrentUser, "software\\VORN\\dataexportmgr");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->valueNames(), Names{"CLDrive"});
  EXPECT_EQ(again->dword("CLDRIVE"), 0x46u);
  EXPECT_EQ(RegistryKey::open(RegistryRoot::CurrentUser, "Software\\Vorn")->subKeyNames(),
            Names{"DataExportMgr"});

  // Only ASCII letters fold: the trail byte 0x61 of a double-byte character is not an 'a'.
  key.createSubKey("\x83\x61");
  key.createSubKey("\x83\x41");
  // The two names differ only in the trail byte, 0x61 against 0x41, so folding it would find the
  // second key already there and leave one.
  EXPECT_EQ(key.subKeyNames().size(), 2u);
}

TEST_F(RegistryTest, DeletingAKeyTakesItsSubtreeAndStaleHandlesFail) {
  RegistryKey top = RegistryKey::create(RegistryRoot::CurrentUser, "Software\\Vorn");
  RegistryKey deep =
      RegistryKey::create(RegistryRoot::CurrentUser, "Software\\Vorn\\Orlique\\2.0\\Preference\\1");
  deep.setBinary("Map ID", "id");
  RegistryKey::create(RegistryRoot::CurrentUser, "Software\\Other").setDword("Keep", 1);

  EXPECT_TRUE(top.deleteSubKey("ORLIQUE"));
  EXPECT_FALSE(top.deleteSubKey("Orlique"));
  EXPECT_FALSE(deep.exists());
  EXPECT_TRUE(top.subKeyNames().empty());
  // A write through a handle whose key is gone is an error, while a read through it simply finds
  // no value.
  EXPECT_EQ(errnoOf([&] { deep.setDword("x", 1); }), ENOENT);
  EXPECT_EQ(deep.value("Map ID"), std::nullopt);

  // Recreating the path makes a new key that the old handle does not reach.
  RegistryKey fresh =
      RegistryKey::create(RegistryRoot::CurrentUser, "Software\\Vorn\\Orlique\\2.0\\Preference\\1");
  EXPECT_EQ(fresh.value("Map ID"), std::nullopt);
  EXPECT_FALSE(deep.exists());
  EXPECT_EQ(RegistryKey::open(RegistryRoot::CurrentUser, "Software\\Other")->dword("Keep"), 1u);
}

// Rewrites one key row's parent straight in the database file, as damage would.
void setParent(const std::string& child, const std::string& parent) {
  sqlite3* db = nullptr;
  // A failed ASSERT returns from this helper only; the calling test carries on.
  ASSERT_EQ(sqlite3_open(platform::registryDatabasePath(RegistryRoot::CurrentUser).c_str(), &db), SQLITE_OK);
  // Rows are picked by name alone, wherever they sit in the tree, so both names must be unique in
  // the store. They are pasted in unescaped and must not contain a quote.
  const std::string sql = "UPDATE registry_keys SET parent = (SELECT id FROM registry_keys WHERE name = '" +
                          parent + "') WHERE name = '" + child + "'";
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
}

TEST_F(RegistryTest, KeyRowsThatFormACycleAreReportedAsDamageNotWalkedForEver) {
  RegistryKey top = RegistryKey::create(RegistryRoot::CurrentUser, "Damaged\\A");
  RegistryKey::create(RegistryRoot::CurrentUser, "Damaged\\A\\B\\C").setDword("x", 1);
  // Opened before the rows are changed, because once A's parent is C no path from the root leads
  // to A, B or C.
  RegistryKey b = *top.openSubKey("B", RegistryAccess::ReadWrite);
  setParent("A", "C");  // A -> B -> C -> A, reachable only through the open handles

  // Walking down from B meets C, then A, then B again. The repeat must be noticed before anything
  // is deleted, as B must still have its subkey C afterwards.
  EXPECT_EQ(errnoOf([&] { top.deleteSubKey("B"); }), EUCLEAN);
  EXPECT_EQ(errnoOf([&] { b.tree(); }), EUCLEAN);
  // Nothing was removed and the store is not left locked.
  EXPECT_TRUE(b.openSubKey("C"));
  RegistryKey::create(RegistryRoot::CurrentUser, "Other").setDword("y", 2);
  EXPECT_EQ(RegistryKey::open(RegistryRoot::CurrentUser, "Other")->dword("y"), 2u);
}

TEST_F(RegistryTest, ReadHandlesCannotWrite) {
  RegistryKey::create(RegistryRoot::CurrentUser, "Software");
  auto key = RegistryKey::open(RegistryRoot::CurrentUser, "Software");
  ASSERT_TRUE(key);
  EXPECT_EQ(errnoOf([&] { key->setDword("x", 1); }), EACCES);
  EXPECT_EQ(errnoOf([&] { key->createSubKey("x"); }), EACCES);
  // No subkey "x" exists, yet the answer is EACCES rather than false: the handle's access is
  // judged ahead of whether the name is there.
  EXPECT_EQ(errnoOf([&] { key->deleteSubKey("x"); }), EACCES);
  // Creating an existing key for reading is only an open.
  EXPECT_EQ(RegistryKey::create(RegistryRoot::CurrentUser, "software", RegistryAccess::Read).path(),
            "software");
}

TEST_F(RegistryTest, HostileNamesAreJustNames) {
  RegistryKey key = RegistryKey::create(RegistryRoot::CurrentUser, "x'); DROP TABLE registry_keys; --");
  // Listed in registry order so that valueNames() can be compared directly. The backslash is
  // allowed here because it separates keys in a path and means nothing in a value name.
  const Names names{"\"quoted\"", "%_*", "a'b", "back\\slash", "x' OR '1'='1"};
  for (const std::string& name : names) key.setString(name, name);
  EXPECT_EQ(key.valueNames(), names);
  for (const std::string& name : names) EXPECT_EQ(key.string(name), name);
  EXPECT_EQ(key.string("x' OR '1'='2"), std::nullopt);
  EXPECT_TRUE(RegistryKey::open(RegistryRoot::CurrentUser, "X'); drop table registry_keys; --"));
  // The separator cannot hide a key elsewhere: ".." is an ordinary name.
  RegistryKey::create(RegistryRoot::CurrentUser, "a\\..\\b");
  // Were ".." folded as in a file path, "a\..\b" would have created a key "b" at the root.
  EXPECT_FALSE(RegistryKey::open(RegistryRoot::CurrentUser, "b"));
  EXPECT_TRUE(RegistryKey::open(RegistryRoot::CurrentUser, "A\\..\\B"));
}

TEST_F(RegistryTest, AnotherProcessSeesCommittedWrites) {
  RegistryKey key = RegistryKey::create(RegistryRoot::CurrentUser, "Shared");
  key.setDword("FromParent", 1);

  // The store is already in use when the process forks, which is the hard case, since an SQLite
  // connection must not be carried into a child.
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    // The child ends with _exit and no cleanup, as a crash would: its write must stay.
    int status = 1;
    // No exception may leave this block: it would unwind into the test runner, and the child would
    // go on as a second copy of the whole test program. Results go back through the exit status,
    // because a check that failed in the child would not be counted in the parent.
    try {
      auto mine = RegistryKey::open(RegistryRoot::CurrentUser, "shared", RegistryAccess::ReadWrite);
      if (mine && mine->dword("FromParent") == 1u) {
        mine->setDword("FromChild", 2);
        // The machine root takes writes while the redirect is in force; RegistryLocation expects
        // EROFS without it.
        RegistryKey::create(RegistryRoot::LocalMachine, "SOFTWARE\\Vorn").setString("RootPath", "/opt");
        // Reached only after both writes, so a missing key, a wrong value or an exception leaves
        // status at 1.
        status = 0;
      }
    } catch (...) {
    }
    ::_exit(status);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(key.dword("FromChild"), 2u);
  auto machine = RegistryKey::open(RegistryRoot::LocalMachine, "Software\\Vorn");
  ASSERT_TRUE(machine);
  EXPECT_EQ(machine->string("RootPath"), "/opt");
  // The parent's connection still works after the child has gone.
  key.setDword("FromParent", 3);
  EXPECT_EQ(key.dword("FromParent"), 3u);
}

TEST_F(RegistryTest, ConcurrentWritersInSeveralProcessesAllLand) {
  constexpr int kWriters = 3;
  constexpr int kValuesEach = 40;
  RegistryKey::create(RegistryRoot::CurrentUser, "Busy");
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      int status = 0;
      try {
        for (int i = 0; i < kValuesEach; ++i) {
          // Each write opens its key anew, as the profile functions do.
          RegistryKey::create(RegistryRoot::CurrentUser, "Busy\\" + std::to_string(i % 4))
              .setDword("w" + std::to_string(w) + "-" + std::to_string(i), static_cast<std::uint32_t>(i));
        }
      } catch (...) {
        status = 1;
      }
      ::_exit(status);
    }
    // The children are collected here and waited for in a second loop, so that the writers
    // overlap; waiting in this loop would run them one after another.
    children.push_back(child);
  }
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::size_t values = 0;
  auto busy = RegistryKey::open(RegistryRoot::CurrentUser, "Busy");
  ASSERT_TRUE(busy);
  EXPECT_EQ(busy->subKeyNames(), (Names{"0", "1", "2", "3"}));
  for (const std::string& name : busy->subKeyNames()) values += busy->openSubKey(name)->valueNames().size();
  // Each value name carries its writer and index, so none overwrites another and a lost write
  // lowers the count. 3 writers with 40 values each make 120, spread by i % 4 as 30 in each of the
  // four subkeys.
  EXPECT_EQ(values, static_cast<std::size_t>(kWriters * kValuesEach));
}

TEST(RegistryLocation, FilesFollowTheEnvironmentAndMachineRootIsReadOnly) {
  testsupport::TempDir dir;
  testsupport::ScopedEnv config("XDG_CONFIG_HOME", dir.path().string());
  testsupport::ScopedEnv noRedirect("ORLIQUE_REGISTRY_DIR", "");
  EXPECT_EQ(platform::registryDatabasePath(RegistryRoot::CurrentUser),
            dir.path() / "Vorn" / "Orlique" / "HKEY_CURRENT_USER.db");
  // XDG_CONFIG_HOME moves only the user's root; the machine path stays fixed.
  EXPECT_EQ(platform::registryDatabasePath(RegistryRoot::LocalMachine),
            "/etc/xdg/Vorn/HKEY_LOCAL_MACHINE.db");

  RegistryKey::create(RegistryRoot::CurrentUser, "Software").setDword("x", 1);
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "Vorn" / "Orlique" / "HKEY_CURRENT_USER.db"));

  // The machine file lies outside the temporary directory, so the test cannot stand in for it and
  // the checks below hold only where it does not exist.
  if (std::filesystem::exists(platform::registryDatabasePath(RegistryRoot::LocalMachine))) {
    ORLIQUE_CANNOT_SET_UP("this machine has a machine-wide registry file");
  }
  auto machineRoot = RegistryKey::open(RegistryRoot::LocalMachine, "");
  ASSERT_TRUE(machineRoot);
  EXPECT_TRUE(machineRoot->subKeyNames().empty());
  EXPECT_FALSE(RegistryKey::open(RegistryRoot::LocalMachine, "SOFTWARE"));
  EXPECT_EQ(errnoOf([] { RegistryKey::create(RegistryRoot::LocalMachine, "SOFTWARE"); }), EROFS);
  // Neither the reads nor the refused create may leave a file behind.
  EXPECT_FALSE(std::filesystem::exists(platform::registryDatabasePath(RegistryRoot::LocalMachine)));
}

}  // namespace
