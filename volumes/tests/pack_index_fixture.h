#pragma once
// Pack folders for the pack index tests: an install folder, a navigation software folder and
// another product's folder named in a private registry, captured user messages, and helpers to
// read and write index files byte by byte.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "discora/discora.h"
#include "packindex/pack_index.h"
#include "testing/support/scoped_env.h"
#include "testing/support/temp_dir.h"

namespace packtest {

using Bytes = std::vector<std::uint8_t>;

Bytes fileBytes(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const Bytes& bytes);
void writeText(const std::filesystem::path& path, const std::string& text);

// Big-endian pieces of an index file.
void putU16(Bytes& out, std::uint16_t v);
void putU32(Bytes& out, std::uint32_t v);
void putString(Bytes& out, const std::string& s);
void putText(Bytes& out, const std::string& s);

// An identity whose texts are blank-padded to their field lengths.
discora::PackMapIdentity identity(const std::string& title, const std::string& shortText2 = "SHORT2-ABCDEFGH",
                                  std::uint8_t minor = 2);

class PackFolderTest : public ::testing::Test {
 protected:
  PackFolderTest();

  void setInstallRoot(const std::filesystem::path& path);
  void setLumaraRoot(const std::filesystem::path& path);
  void setPaldoRoot(const std::filesystem::path& path);

  testsupport::TempDir root_;
  testsupport::ScopedEnv registryEnv_;
  std::filesystem::path install_;       // install folder; its pack folder is made by GetPackFolders
  std::filesystem::path installPacks_;  // install_/VolumeManager
  std::vector<std::string> messages_;
  discora::ScopedUserMessageSink sink_;
};

}  // namespace packtest
