#include "basalis/registry.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "orlique/app_services.h"
#include "platform/registry.h"
#include "testing/support/scoped_env.h"
#include "testing/support/temp_dir.h"

namespace {

using platform::RegistryKey;
using platform::RegistryRoot;
using platform::RegistryType;
using platform::RegistryValue;

class RegistryProfileTest : public ::testing::Test {
 protected:
  void SetUp() override { registry_.SetRegistryKey(HKEY_CURRENT_USER, Orlique::GetAppRootKey().c_str()); }

  // The section's key as the store holds it, or nothing.
  static std::optional<RegistryKey> section(const std::string& name) {
    return RegistryKey::open(RegistryRoot::CurrentUser, "Software\\Vorn\\Orlique\\2.0\\" + name);
  }

  testsupport::TempDir dir_;
  testsupport::ScopedEnv env_{"ORLIQUE_REGISTRY_DIR", dir_.path().string()};
  Registry registry_;
};

TEST_F(RegistryProfileTest, IntsStringsAndBinaryValuesGoBelowTheApplicationKey) {
  EXPECT_EQ(registry_.WriteProfileInt("Preference", "Sum of MapID", -2), 1);
  EXPECT_EQ(registry_.WriteProfileStringA("Preference", "Last Map", "Q:\\POSITION"), 1);
  unsigned char bytes[] = {0x00, 0x01, 0xFF};
  EXPECT_EQ(registry_.WriteProfileBinary("Window", "Placement", bytes, 3), 1);

  const auto preference = section("Preference");
  ASSERT_TRUE(preference);
  EXPECT_EQ(preference->value("Sum of MapID"), (RegistryValue{RegistryType::Dword, "\xFE\xFF\xFF\xFF"}));
  EXPECT_EQ(preference->value("Last Map"),
            (RegistryValue{RegistryType::Sz, std::string("Q:\\POSITION\0", 12)}));
  EXPECT_EQ(section("Window")->value("Placement"),
            (RegistryValue{RegistryType::Binary, std::string("\x00\x01\xFF", 3)}));

  EXPECT_EQ(registry_.GetProfileIntA("Preference", "Sum of MapID", 5), 0xFFFFFFFEu);
  EXPECT_EQ(registry_.GetProfileStringA("Preference", "Last Map", "none"), "Q:\\POSITION");
  unsigned char* data = nullptr;
  unsigned int size = 99;
  ASSERT_EQ(registry_.GetProfileBinary("Window", "Placement", &data, &size), 1);
  std::unique_ptr<unsigned char[]> owned(data);
  ASSERT_EQ(size, 3u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), std::string("\x00\x01\xFF", 3));

  // Names are the registry's: case-insensitive.
  EXPECT_EQ(registry_.GetProfileIntA("PREFERENCE", "sum of mapid", 5), 0xFFFFFFFEu);
  // A copy reads the same key.
  Registry copy = registry_;
  EXPECT_EQ(copy.GetProfileStringA("Preference", "Last Map", ""), "Q:\\POSITION");
}

TEST_F(RegistryProfileTest, MissingValuesGiveTheDefaultAndReadingCreatesTheSectionKey) {
  EXPECT_FALSE(section("Fresh"));
  EXPECT_EQ(registry_.GetProfileIntA("Fresh", "Count", -7), static_cast<unsigned int>(-7));
  EXPECT_TRUE(section("Fresh"));  // reading made the application key and the section's key
  EXPECT_EQ(registry_.GetProfileStringA("Fresh", "Name", "default"), "default");

  unsigned char* data = reinterpret_cast<unsigned char*>(this);
  unsigned int size = 42;
  EXPECT_EQ(registry_.GetProfileBinary("Fresh", "Blob", &data, &size), 0);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(registry_.GetProfileBinary("Fresh", "Blob", nullptr, &size), 0);
  // A null section is no key at all.
  EXPECT_EQ(registry_.GetProfileIntA(nullptr, "Count", 3), 3u);
  EXPECT_EQ(registry_.WriteProfileInt(nullptr, "Count", 3), 0);
}

TEST_F(RegistryProfileTest, TypesAreNotCheckedOnReadsAndIntsTakeAtMostFourBytes) {
  auto key = RegistryKey::create(RegistryRoot::CurrentUser, "Software\\Vorn\\Orlique\\2.0\\Mixed");
  key.setBinary("Four", std::string("\x01\x02\x03\x04", 4));
  key.setBinary("Five", std::string("\x01\x02\x03\x04\x05", 5));
  key.setBinary("Two", std::string("\x01\x02", 2));
  key.setString("Short", "ab");  // "ab" and its NUL: three bytes
  key.setString("Long", "abcd");
  key.setDword("Number", 0x00636261);  // "abc" and a NUL

  struct IntCase {
    const char* entry;
    unsigned int expected;
  };
  for (const IntCase& c :
       {IntCase{"Four", 0x04030201u}, IntCase{"Five", 77u}, IntCase{"Two", 0x0201u},
        IntCase{"Short", 0x006261u}, IntCase{"Long", 77u}, IntCase{"Number", 0x00636261u}}) {
    SCOPED_TRACE(c.entry);
    EXPECT_EQ(registry_.GetProfileIntA("Mixed", c.entry, 77), c.expected);
  }
  // Strings are the value's bytes up to the first NUL, and binary reads take any value whole.
  EXPECT_EQ(registry_.GetProfileStringA("Mixed", "Number", "x"), "abc");
  EXPECT_EQ(registry_.GetProfileStringA("Mixed", "Five", "x"), std::string("\x01\x02\x03\x04\x05"));
  unsigned char* data = nullptr;
  unsigned int size = 0;
  ASSERT_EQ(registry_.GetProfileBinary("Mixed", "Long", &data, &size), 1);
  std::unique_ptr<unsigned char[]> owned(data);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), std::string("abcd\0", 5));
}

TEST_F(RegistryProfileTest, NullValueDeletesTheEntryAndNullEntryDeletesTheSection) {
  ASSERT_EQ(registry_.WriteProfileStringA("Recent", "File1", "a"), 1);
  ASSERT_EQ(registry_.WriteProfileStringA("Recent", "File2", "b"), 1);
  ASSERT_EQ(registry_.WriteProfileInt("Recent\\Sub", "Depth", 1), 1);

  EXPECT_EQ(registry_.WriteProfileStringA("Recent", "File1", nullptr), 1);
  EXPECT_EQ(registry_.GetProfileStringA("Recent", "File1", "gone"), "gone");
  EXPECT_EQ(registry_.GetProfileStringA("Recent", "File2", "gone"), "b");
  EXPECT_EQ(registry_.WriteProfileStringA("Recent", "File1", nullptr), 0);  // nothing left to delete

  EXPECT_EQ(registry_.WriteProfileStringA("Recent", nullptr, nullptr), 1);
  EXPECT_FALSE(section("Recent"));
  EXPECT_TRUE(RegistryKey::open(RegistryRoot::CurrentUser, "Software\\Vorn\\Orlique\\2.0"));
  EXPECT_EQ(registry_.WriteProfileStringA("Recent", nullptr, nullptr), 0);
}

TEST_F(RegistryProfileTest, WithoutAnApplicationKeyReadsGiveDefaultsWritesFailAndNothingIsCreated) {
  Registry unset;
  EXPECT_EQ(unset.GetProfileIntA("Preference", "Count", 4), 4u);
  EXPECT_EQ(unset.GetProfileStringA("Preference", "Name", "d"), "d");
  EXPECT_EQ(unset.WriteProfileInt("Preference", "Count", 1), 0);
  EXPECT_EQ(unset.WriteProfileStringA("Preference", "Name", "x"), 0);
  unsigned char byte = 1;
  EXPECT_EQ(unset.WriteProfileBinary("Preference", "Blob", &byte, 1), 0);

  Registry noBackslash;
  noBackslash.SetRegistryKey(HKEY_CURRENT_USER, "Orlique");
  EXPECT_EQ(noBackslash.WriteProfileInt("Preference", "Count", 1), 0);
  EXPECT_FALSE(RegistryKey::open(RegistryRoot::CurrentUser, "Software"));

  // A later key replaces an earlier one.
  Registry moved;
  moved.SetRegistryKey(HKEY_CURRENT_USER, "Software\\Vorn\\Old");
  moved.SetRegistryKey(HKEY_CURRENT_USER, "Software\\Vorn\\New");
  EXPECT_EQ(moved.WriteProfileInt("S", "V", 1), 1);
  EXPECT_TRUE(RegistryKey::open(RegistryRoot::CurrentUser, "Software\\Vorn\\New\\S"));
  EXPECT_FALSE(RegistryKey::open(RegistryRoot::CurrentUser, "Software\\Vorn\\Old"));
}

TEST_F(RegistryProfileTest, AMachineRootReadsAndWritesTheMachineStore) {
  RegistryKey::create(RegistryRoot::LocalMachine, "Software\\Vorn\\Orlique\\2.0\\Setup").setDword("Count", 9);
  Registry machine;
  machine.SetRegistryKey(HKEY_LOCAL_MACHINE, Orlique::GetAppRootKey().c_str());
  EXPECT_EQ(machine.GetProfileIntA("Setup", "Count", 0), 9u);
  EXPECT_EQ(machine.WriteProfileInt("Setup", "Count", 1), 1);  // writable under ORLIQUE_REGISTRY_DIR
  EXPECT_EQ(machine.GetProfileIntA("Setup", "Count", 0), 1u);
}

TEST_F(RegistryProfileTest, ExportAndImportStartTheEditorOnlyForAnExistingKeyOrFile) {
  std::vector<std::vector<std::string>> started;
  bool starts = true;
  auto previous = basalis::setRegistryEditorLauncher([&](const std::vector<std::string>& arguments) {
    started.push_back(arguments);
    return starts;
  });

  ASSERT_EQ(registry_.WriteProfileInt("Preference", "Count", 1), 1);
  EXPECT_EQ(registry_.RegMakeFile("/tmp/out file.reg", HKEY_CURRENT_USER, "Software\\Vorn\\Orlique"), 1);
  EXPECT_EQ(registry_.RegMakeFile("/tmp/out.reg", HKEY_CURRENT_USER, "Software\\Vorn\\Missing"), 0);
  EXPECT_EQ(registry_.RegMakeFile("/tmp/out.reg", HKEY_CURRENT_USER, ""), 0);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0], (std::vector<std::string>{"/e", "/tmp/out file.reg",
                                                  "\"HKEY_CURRENT_USER\\Software\\Vorn\\Orlique\""}));

  const std::string file = (dir_.path() / "settings.reg").string();
  EXPECT_EQ(registry_.RegImportFile(file), 0);  // no such file
  std::ofstream(file) << "REGEDIT4\n";
  EXPECT_EQ(registry_.RegImportFile(file), 1);
  EXPECT_EQ(started.back(), (std::vector<std::string>{file}));
  starts = false;
  EXPECT_EQ(registry_.RegImportFile(file), 0);

  basalis::setRegistryEditorLauncher(previous);
  EXPECT_EQ(registry_.RegImportFile(file), 0);  // no editor at all
}

}  // namespace
