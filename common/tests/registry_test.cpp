/*
 * Runs the Registry profile calls and the .reg export and import against a store in a temporary
 * directory, which ORLIQUE_REGISTRY_DIR selects. Values written through Registry are read back
 * through RegistryKey, and the other way round, so an error shared by a getter and its setter
 * cannot hide. The profile calls work below the key given to SetRegistryKey, with the section as a
 * subkey. Export and import take a file and work on full paths instead. Calls report success as 1
 * and failure as 0, while the int and string getters fall back to the default passed in.
 */
#include "basalis/registry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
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

// GoogleTest builds a new fixture for each test, so each one starts with its own directory and an
// empty store.
class RegistryProfileTest : public ::testing::Test {
 protected:
  void SetUp() override { registry_.SetRegistryKey(HKEY_CURRENT_USER, Orlique::GetAppRootKey().c_str()); }

  // The section's key as the store holds it, or nothing.
  static std::optional<RegistryKey> section(const std::string& name) {
    // The path is spelled out instead of taken from GetAppRootKey, so a change to the application
    // key makes these tests fail. Opening does not create the key, which lets a test prove that a
    // section is absent.
    return RegistryKey::open(RegistryRoot::CurrentUser, "Software\\Vorn\\Orlique\\2.0\\" + name);
  }

  // Members are built in the order declared: the directory must exist before env_ takes its path,
  // and the variable must be set before registry_ is used.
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
  // -2 is 0xFFFFFFFE, stored with the low byte first.
  EXPECT_EQ(preference->value("Sum of MapID"), (RegistryValue{RegistryType::Dword, "\xFE\xFF\xFF\xFF"}));
  // The text has 11 characters and is stored with its NUL, which makes 12 bytes.
  EXPECT_EQ(preference->value("Last Map"),
            (RegistryValue{RegistryType::Sz, std::string("Q:\\POSITION\0", 12)}));
  // The explicit length is needed because the first byte is 0, where a plain literal would end.
  EXPECT_EQ(section("Window")->value("Placement"),
            (RegistryValue{RegistryType::Binary, std::string("\x00\x01\xFF", 3)}));

  // The getter returns an unsigned number, so the -2 written above comes back as 0xFFFFFFFE.
  EXPECT_EQ(registry_.GetProfileIntA("Preference", "Sum of MapID", 5), 0xFFFFFFFEu);
  EXPECT_EQ(registry_.GetProfileStringA("Preference", "Last Map", "none"), "Q:\\POSITION");
  unsigned char* data = nullptr;
  // Starting from 99 shows that the call really writes the size.
  unsigned int size = 99;
  ASSERT_EQ(registry_.GetProfileBinary("Window", "Placement", &data, &size), 1);
  // The call hands over an array that the caller must release with delete[].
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

  // Any non-null address will do here. It is never read through and only shows that a failed read
  // resets the pointer.
  unsigned char* data = reinterpret_cast<unsigned char*>(this);
  unsigned int size = 42;
  EXPECT_EQ(registry_.GetProfileBinary("Fresh", "Blob", &data, &size), 0);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(size, 0u);
  // With no place to put the data the call answers 0 and writes nothing through the null pointer.
  EXPECT_EQ(registry_.GetProfileBinary("Fresh", "Blob", nullptr, &size), 0);
  // A null section is no key at all.
  EXPECT_EQ(registry_.GetProfileIntA(nullptr, "Count", 3), 3u);
  // A write without a section is refused and does not land in the application key itself.
  EXPECT_EQ(registry_.WriteProfileInt(nullptr, "Count", 3), 0);
}

TEST_F(RegistryProfileTest, TypesAreNotCheckedOnReadsAndIntsTakeExactlyFourBytes) {
  // The values are made directly through RegistryKey, because the profile setters could not
  // produce these odd sizes and types under chosen names.
  auto key = RegistryKey::create(RegistryRoot::CurrentUser, "Software\\Vorn\\Orlique\\2.0\\Mixed");
  key.setBinary("Four", std::string("\x01\x02\x03\x04", 4));
  key.setBinary("Five", std::string("\x01\x02\x03\x04\x05", 5));
  key.setBinary("Two", std::string("\x01\x02", 2));
  key.setBinary("Empty", std::string());
  key.setString("Short", "ab");  // "ab" and its NUL: three bytes
  key.setString("Long", "abcd");
  // In memory the bytes are 61 62 63 00, so the same value reads as a number and as the text
  // "abc".
  key.setDword("Number", 0x00636261);  // "abc" and a NUL

  struct IntCase {
    const char* entry;
    unsigned int expected;
  };
  // The type is ignored and only the length counts. The four binary bytes read low byte first as
  // 0x04030201, while "abcd" with its NUL is five bytes and gives the default 77.
  for (const IntCase& c : {IntCase{"Four", 0x04030201u}, IntCase{"Five", 77u}, IntCase{"Long", 77u},
                           IntCase{"Number", 0x00636261u},
                           // A shorter value is no number: its missing bytes would read as zeros.
                           IntCase{"Two", 77u}, IntCase{"Short", 77u}, IntCase{"Empty", 77u}}) {
    SCOPED_TRACE(c.entry);
    EXPECT_EQ(registry_.GetProfileIntA("Mixed", c.entry, 77), c.expected);
  }
  // Strings are the value's bytes up to the first NUL, and binary reads take any value whole.
  EXPECT_EQ(registry_.GetProfileStringA("Mixed", "Number", "x"), "abc");
  // There is no NUL among the five bytes, so the string has to end with the value's length.
  EXPECT_EQ(registry_.GetProfileStringA("Mixed", "Five", "x"), std::string("\x01\x02\x03\x04\x05"));
  unsigned char* data = nullptr;
  unsigned int size = 0;
  ASSERT_EQ(registry_.GetProfileBinary("Mixed", "Long", &data, &size), 1);
  std::unique_ptr<unsigned char[]> owned(data);
  // A binary read of a string value includes its NUL, so "abcd" comes back as five bytes.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), std::string("abcd\0", 5));
}

TEST_F(RegistryProfileTest, NullValueDeletesTheEntryAndNullEntryDeletesTheSection) {
  ASSERT_EQ(registry_.WriteProfileStringA("Recent", "File1", "a"), 1);
  ASSERT_EQ(registry_.WriteProfileStringA("Recent", "File2", "b"), 1);
  // The subkey makes the later deletion cover a section that has keys of its own below it.
  ASSERT_EQ(registry_.WriteProfileInt("Recent\\Sub", "Depth", 1), 1);

  EXPECT_EQ(registry_.WriteProfileStringA("Recent", "File1", nullptr), 1);
  EXPECT_EQ(registry_.GetProfileStringA("Recent", "File1", "gone"), "gone");
  EXPECT_EQ(registry_.GetProfileStringA("Recent", "File2", "gone"), "b");
  EXPECT_EQ(registry_.WriteProfileStringA("Recent", "File1", nullptr), 0);  // nothing left to delete

  // With a null entry the whole section goes, including File2 and Sub, but the application key
  // above it stays.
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
  // A path without any backslash is not accepted as an application key, so the write below fails
  // just as it does with no key set.
  noBackslash.SetRegistryKey(HKEY_CURRENT_USER, "Orlique");
  EXPECT_EQ(noBackslash.WriteProfileInt("Preference", "Count", 1), 0);
  // Not even the top key exists, so neither the failed calls nor SetRegistryKey in SetUp created
  // anything.
  EXPECT_FALSE(RegistryKey::open(RegistryRoot::CurrentUser, "Software"));

  // A later key replaces an earlier one.
  Registry moved;
  moved.SetRegistryKey(HKEY_CURRENT_USER, "Software\\Vorn\\Old");
  moved.SetRegistryKey(HKEY_CURRENT_USER, "Software\\Vorn\\New");
  EXPECT_EQ(moved.WriteProfileInt("S", "V", 1), 1);
  EXPECT_TRUE(RegistryKey::open(RegistryRoot::CurrentUser, "Software\\Vorn\\New\\S"));
  // Naming a key does not create it. Only the write did, and by then the path was the new one.
  EXPECT_FALSE(RegistryKey::open(RegistryRoot::CurrentUser, "Software\\Vorn\\Old"));
}

TEST_F(RegistryProfileTest, AMachineRootReadsAndWritesTheMachineStore) {
  RegistryKey::create(RegistryRoot::LocalMachine, "Software\\Vorn\\Orlique\\2.0\\Setup").setDword("Count", 9);
  Registry machine;
  // The path is the same as in SetUp and only the root differs, so the 9 can only come from the
  // machine store.
  machine.SetRegistryKey(HKEY_LOCAL_MACHINE, Orlique::GetAppRootKey().c_str());
  EXPECT_EQ(machine.GetProfileIntA("Setup", "Count", 0), 9u);
  EXPECT_EQ(machine.WriteProfileInt("Setup", "Count", 1), 1);  // writable under ORLIQUE_REGISTRY_DIR
  EXPECT_EQ(machine.GetProfileIntA("Setup", "Count", 0), 1u);
}

std::string readFile(const std::filesystem::path& path) {
  // Binary mode keeps the CR LF pairs that the tests compare. A file that cannot be opened gives
  // an empty string.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(RegistryProfileTest, ExportThenImportRestoresASubtreeWithEveryValueType) {
  const std::string path = "Software\\Vorn\\Orlique\\2.0";
  RegistryKey app = RegistryKey::create(RegistryRoot::CurrentUser, path);
  // The empty name is the key's default value, which an export writes as @.
  app.setString("", "default");
  app.setString("Quotes", "say \"hi\" at C:\\Orlique\\");
  // 表示 in CP932: the trail byte of 表 is a backslash, which stays unescaped.
  app.setString("CP932", "\x95\x5C\x8E\xA6");
  app.setString("Empty", "");
  // Quoted text implies a closing NUL, so this value needs the hex form to come back without one.
  app.setValue("No NUL", {RegistryType::Sz, "abc"});
  // A line break and a NUL in the middle cannot stand inside a quoted line either. The length 7
  // keeps the bytes after the first NUL.
  app.setValue("Two lines", {RegistryType::Sz, std::string("a\r\nb\0c\0", 7)});
  app.setValue("Expand", {RegistryType::ExpandSz, std::string("%HOME%\0", 7)});
  app.setValue("Multi", {RegistryType::MultiSz, std::string("one\0two\0\0", 9)});
  app.setDword("Count", 0xFEDCBA98);
  // Three bytes do not fit the dword form, so the type and the length have to survive some other
  // way.
  app.setValue("Short dword", {RegistryType::Dword, "\x01\x02\x03"});
  app.setBinary("Nothing", "");
  std::string pattern;
  // 300 bytes run through each byte value once and then start again at 0, and they are long enough
  // to need continuation lines.
  for (int i = 0; i < 300; ++i) pattern += static_cast<char>(i);
  app.setBinary("Long", pattern);
  app.setValue("None", {RegistryType::None, "\x7F"});
  app.setValue("Type 11", {static_cast<RegistryType>(11), std::string(8, '\x11')});
  app.createSubKey("Preference\\1").setDword("Zoom", 3);
  // A key without values must still be restored, so the export has to write its header line.
  app.createSubKey("Empty key");
  const platform::RegistryTree before = app.tree();

  const auto file = dir_.path() / "settings.reg";
  ASSERT_EQ(registry_.RegMakeFile(file.string(), HKEY_CURRENT_USER, path), 1);
  const std::string text = readFile(file);
  EXPECT_TRUE(text.starts_with("REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Vorn\\Orlique\\2.0]\r\n"));
  EXPECT_NE(text.find("\r\n\"CP932\"=\"\x95\x5C\x8E\xA6\"\r\n"), std::string::npos);

  // The subtree is removed first, so what the comparison finds afterwards can only have come from
  // the file.
  ASSERT_TRUE(RegistryKey::open(RegistryRoot::CurrentUser, "Software\\Vorn\\Orlique",
                                platform::RegistryAccess::ReadWrite)
                  ->deleteSubKey("2.0"));
  ASSERT_EQ(registry_.RegImportFile(file.string()), 1);
  const auto restored = RegistryKey::open(RegistryRoot::CurrentUser, path);
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored->tree(), before);
}

TEST_F(RegistryProfileTest, ExportWritesTheEditorsTextFormat) {
  RegistryKey key = RegistryKey::create(RegistryRoot::CurrentUser, "Software\\Vorn\\Small");
  key.setString("", "C:\\\"x\"");
  key.setDword("N", 42);
  key.setBinary("B", "\x01\xFF");
  key.setValue("E", {RegistryType::ExpandSz, std::string("%\0", 2)});
  key.setValue("S", {RegistryType::Sz, "no nul"});
  key.createSubKey("Sub").setValue("M", {RegistryType::MultiSz, std::string("\0", 1)});
  const auto file = dir_.path() / "small.reg";
  ASSERT_EQ(registry_.RegMakeFile(file.string(), HKEY_CURRENT_USER, "Software\\Vorn\\Small"), 1);
  // Values come out sorted by name with the default first, although N was set before B. The dword
  // 42 is written as eight hex digits, 0000002a. The string without a NUL appears as hex(1), and
  // each key ends with a blank line.
  EXPECT_EQ(readFile(file),
            "REGEDIT4\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software\\Vorn\\Small]\r\n"
            "@=\"C:\\\\\\\"x\\\"\"\r\n"
            "\"B\"=hex:01,ff\r\n"
            "\"E\"=hex(2):25,00\r\n"
            "\"N\"=dword:0000002a\r\n"
            "\"S\"=hex(1):6e,6f,20,6e,75,6c\r\n"
            "\r\n"
            "[HKEY_CURRENT_USER\\Software\\Vorn\\Small\\Sub]\r\n"
            "\"M\"=hex(7):00\r\n"
            "\r\n");

  // Long hex lists go on over lines ending in ",\".
  key.setBinary("B", std::string(40, '\xAB'));
  ASSERT_EQ(registry_.RegMakeFile(file.string(), HKEY_CURRENT_USER, "Software\\Vorn\\Small"), 1);
  const std::string text = readFile(file);
  EXPECT_NE(
      text.find("\"B\"=hex:ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,\\\r\n  ab,"),
      std::string::npos);

  // Export fails for a key that does not exist, for an empty path, which would mean the whole
  // root, and for a file whose folder is missing.
  EXPECT_EQ(registry_.RegMakeFile(file.string(), HKEY_CURRENT_USER, "Software\\Vorn\\Missing"), 0);
  EXPECT_EQ(registry_.RegMakeFile(file.string(), HKEY_CURRENT_USER, ""), 0);
  EXPECT_EQ(registry_.RegMakeFile((dir_.path() / "no" / "such" / "folder.reg").string(), HKEY_CURRENT_USER,
                                  "Software\\Vorn\\Small"),
            0);
}

TEST_F(RegistryProfileTest, ImportAppliesDeletionsAndRefusesADamagedFileWhole) {
  RegistryKey key = RegistryKey::create(RegistryRoot::CurrentUser, "Software\\Vorn\\Imp");
  key.setDword("Old", 1);
  key.setDword("Keep", 2);
  key.createSubKey("Gone\\Deep").setDword("x", 1);
  const auto file = dir_.path() / "in.reg";
  auto import = [&](const std::string& text) {
    // The temporary stream is closed at the end of this statement, so the text is completely on
    // disk before the import opens the file.
    std::ofstream(file, std::ios::binary) << text;
    return registry_.RegImportFile(file.string());
  };
  // The import accepts bare LF line ends, a root name in lower case and a dword with fewer than
  // eight digits. A minus before the key name deletes that key with its subkeys, and a minus as
  // the value deletes the entry.
  EXPECT_EQ(import("REGEDIT4\n\n; a comment\n[-HKEY_CURRENT_USER\\Software\\Vorn\\Imp\\Gone]\n"
                   "[hkey_current_user\\Software\\Vorn\\Imp]\n\"Old\"=-\n\"New\"=dword:7\n"
                   "\"Hex\"=hex:01,\\\n  02\n"),
            1);
  EXPECT_FALSE(key.openSubKey("Gone"));
  EXPECT_FALSE(key.value("Old"));
  EXPECT_EQ(key.dword("New"), 7u);
  EXPECT_EQ(key.binary("Hex"), std::string("\x01\x02"));
  // Keep is not mentioned in the file, so it stays: an import merges into the key and does not
  // replace it.
  EXPECT_EQ(key.dword("Keep"), 2u);

  // Several of these set Keep to 9 before the bad line, so an import that applied lines as it read
  // them would be caught. The faults include a digit that is not hex, a string with no closing
  // quote, a dword of nine digits, a root that is not accepted and the deletion of a whole root.
  const std::vector<std::string> damaged = {
      "",
      "Windows Registry Editor Version 5.00\r\n",
      "REGEDIT4\n\"Keep\"=dword:9\n",  // a value before any key
      "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Vorn\\Imp]\n\"Keep\"=dword:9\n\"Bad\"=hex:1g\n",
      "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Vorn\\Imp]\n\"Keep\"=dword:9\n\"Open\"=\"no end\n",
      "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Vorn\\Imp]\n\"Keep\"=dword:9\n\"D\"=dword:123456789\n",
      "REGEDIT4\n[HKEY_CLASSES_ROOT\\x]\n",
      "REGEDIT4\n[-HKEY_CURRENT_USER]\n",
  };
  for (const std::string& text : damaged) {
    EXPECT_EQ(import(text), 0) << text;
    EXPECT_EQ(key.dword("Keep"), 2u) << text;
  }
  EXPECT_EQ(registry_.RegImportFile((dir_.path() / "missing.reg").string()), 0);
}

}  // namespace
