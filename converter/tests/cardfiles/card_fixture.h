/*
 * Backs the card tests: while a test runs, the current drive table maps E: to the fixture's
 * temporary folder, so the code under test uses card paths and the test checks the same files
 * through host paths. Bytes builds expected contents by chained appends, FakeTile serialises fixed
 * bytes, and CatchKdf2 turns a thrown KDF2Exception into a value to compare. The drive table is
 * shared state set in SetUp, so a derived fixture that overrides SetUp has to call CardTest::SetUp
 * before it touches E:.
 */
#pragma once
// A card for tests: a temporary folder mapped to the removable drive E:, with helpers to build
// expected big-endian bytes and to read what landed on the card.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "cardfiles/card_file_set.h"
#include "platform/drive_table.h"
#include "platform/file_system.h"
#include "testing/support/temp_dir.h"

namespace tilewright::testing {

struct Bytes {
  std::vector<std::uint8_t> v;
  Bytes& s(std::string_view text) {
    v.insert(v.end(), text.begin(), text.end());
    return *this;
  }
  Bytes& u8(unsigned x) {
    v.push_back(static_cast<std::uint8_t>(x));
    return *this;
  }
  // High byte first: u8 keeps the low 8 bits, so 0x1234 appends 0x12 and then 0x34.
  Bytes& u16(unsigned x) { return u8(x >> 8).u8(x); }
  Bytes& u32(std::uint32_t x) { return u16(x >> 16).u16(x & 0xFFFF); }
  Bytes& z(std::size_t n) {
    v.insert(v.end(), n, 0);
    return *this;
  }
  // A fixed-width field of n bytes: "Map" in 64 gives 3 bytes and 61 zeros, while a text of n
  // bytes or more is cut to n and gets no terminator.
  Bytes& name(std::string_view text, std::size_t n) {
    return s(text.substr(0, n)).z(n - std::min(n, text.size()));
  }
  Bytes& append(const std::vector<std::uint8_t>& more) {
    v.insert(v.end(), more.begin(), more.end());
    return *this;
  }
};

class CardTest : public ::testing::Test {
 protected:
  static constexpr const char* kRoot = "E:\\POSITION\\VCTMAP\\";

  void SetUp() override {
    platform::setCurrentDrives(platform::DriveTable::parse("E=removable:" + card_.path().string()));
  }
  void TearDown() override { platform::setCurrentDrives(platform::DriveTable()); }

  std::filesystem::path Host(const std::string& relative) const {
    std::string path = relative;
    for (char& c : path) c = c == '\\' ? '/' : c;
    return card_.path() / path;
  }
  std::vector<std::uint8_t> ReadHost(const std::string& relative) const {
    // A file that cannot be opened reads as an empty vector, not as an error of its own.
    std::ifstream in(Host(relative), std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  void WriteHost(const std::string& relative, const std::vector<std::uint8_t>& bytes) const {
    std::filesystem::create_directories(Host(relative).parent_path());
    // The temporary stream closes at the end of the statement, so the bytes are on disk when the
    // method returns.
    std::ofstream(Host(relative), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // Every file below the card's root, relative, sorted.
  std::vector<std::string> FilesOnCard() const {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(card_.path())) {
      if (entry.is_regular_file())
        files.push_back(std::filesystem::relative(entry.path(), card_.path()).string());
    }
    // Directory iteration has no defined order, so comparisons need the sort.
    std::sort(files.begin(), files.end());
    return files;
  }
  int Cluster() const {
    return static_cast<int>(platform::hostFileSystem()->space(card_.path()).clusterSize);
  }

  // A card file set on E: with directory "QRVKDF2" selected.
  void Select(CardFileSet& set) const {
    set.SetRoot(kRoot);
    set.ReadVendors();
    set.SelectVendor(set.vendors.Append("QRVKDF2"));
  }

  testsupport::TempDir card_;
};

// A tile of known bytes.
class FakeTile : public TileContent {
 public:
  FakeTile(std::int32_t x, std::int32_t y, std::vector<std::uint8_t> bytes)
      : x_(x), y_(y), bytes_(std::move(bytes)) {}
  std::int32_t TileX() const override { return x_; }
  std::int32_t TileY() const override { return y_; }
  void Serialise(CardOutput& out) const override { out.PutBytes(bytes_.data(), bytes_.size()); }

 private:
  std::int32_t x_, y_;
  std::vector<std::uint8_t> bytes_;
};

template <typename Call>
KDF2Exception CatchKdf2(Call&& call) {
  try {
    call();
  } catch (const KDF2Exception& error) {
    return error;
  }
  // Nothing was thrown; tests compare with {0, 0} to say so. Exceptions of other types pass
  // through to the test.
  return KDF2Exception{0, 0};
}

}  // namespace tilewright::testing

namespace tilewright {
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stand in the type's own
// namespace.
inline void PrintTo(const KDF2Exception& e, std::ostream* out) {
  *out << "(" << e.code << ", " << e.subcode << ")";
}
inline void PrintTo(const TileEntry& t, std::ostream* out) {
  *out << "{level " << t.level << ", " << int{t.wanted} << ", x " << t.x << ", y " << t.y << ", size "
       << t.existingSize << "}";
}
}  // namespace tilewright
