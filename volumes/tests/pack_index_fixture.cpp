/*
 * Builds the pack folders the index tests run against and the bytes they compare. The constructor
 * points the registry at a folder inside the test's own temporary directory, then creates the
 * install folder and records it as the install root, so the registry paths the tests look up lead
 * into that directory. The put functions append fields to a growing buffer, which writeFile turns
 * into an index file and fileBytes reads back.
 */
#include "pack_index_fixture.h"

#include <fstream>
#include <iterator>

#include "platform/registry.h"

namespace packtest {

// A file that cannot be opened gives an empty result, just like an empty file, so a comparison
// with expected bytes fails instead of throwing.
Bytes fileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void writeText(const std::filesystem::path& path, const std::string& text) {
  writeFile(path, Bytes(text.begin(), text.end()));
}

void putU16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

void putU32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void putString(Bytes& out, const std::string& s) {
  putU32(out, static_cast<std::uint32_t>(s.size()));
  out.insert(out.end(), s.begin(), s.end());
}

// The length takes one byte, unlike putString's four, so the text must stay within 255 bytes; 256
// would be written as 0.
void putText(Bytes& out, const std::string& s) {
  out.push_back(static_cast<std::uint8_t>(s.size()));
  out.insert(out.end(), s.begin(), s.end());
}

discora::PackMapIdentity identity(const std::string& title, const std::string& shortText2,
                                  std::uint8_t minor) {
  // Fills with blanks up to n and cuts what is longer: "MAP" as a title becomes 3 letters and 29
  // blanks.
  auto pad = [](std::string s, std::size_t n) {
    s.resize(n, ' ');
    return s;
  };
  discora::PackMapIdentity id;
  id.majorVersion = 2;
  id.minorVersion = minor;
  id.title = pad(title, 32);
  id.text1 = pad("TEXT ONE", 128);
  id.text2 = pad("TEXT TWO", 128);
  id.text3 = pad("TEXT THREE", 128);
  id.shortText1 = pad("SHORT1", 16);
  id.shortText2 = pad(shortText2, 16);
  return id;
}

// Members are built in the header's order: root_ before the paths derived from it, messages_
// before the sink that appends to it.
PackFolderTest::PackFolderTest()
    : registryEnv_("ORLIQUE_REGISTRY_DIR", (root_ / "registry").string()),
      install_(root_ / "install"),
      installPacks_(install_ / "VolumeManager"),
      sink_([this](const std::string& text) { messages_.push_back(text); }) {
  std::filesystem::create_directories(install_);
  setInstallRoot(install_);
}

void PackFolderTest::setInstallRoot(const std::filesystem::path& path) {
  platform::RegistryKey::create(platform::RegistryRoot::LocalMachine, "Software\\Vorn\\Orlique\\2.0")
      .setString("RootPath", path.string());
}

void PackFolderTest::setLumaraRoot(const std::filesystem::path& path) {
  platform::RegistryKey::create(platform::RegistryRoot::LocalMachine, "Software\\Vorn\\Lumara")
      .setString("ROOTPATH", path.string());
}

void PackFolderTest::setPaldoRoot(const std::filesystem::path& path) {
  auto key = platform::RegistryKey::create(platform::RegistryRoot::LocalMachine, "Software\\Vorn\\Paldo");
  // The root lies one level down, in the subkey that CurrentVersion names, so both values must
  // agree.
  key.setString("CurrentVersion", "1.0");
  key.createSubKey("1.0").setString("ROOTPATH", path.string());
}

}  // namespace packtest
