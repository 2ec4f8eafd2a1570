#pragma once
// A card folder mapped as drive E, the helpers that read what was written there, and hex tables of
// expected bytes.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/drive_table.h"
#include "platform/file_system.h"
#include "search/terrava_srch_exception.h"
#include "testing/support/fault_file_system.h"
#include "testing/support/forwarding_file_system.h"
#include "testing/support/temp_dir.h"

namespace cardtest {

// "00 01 ff" as bytes.
inline std::vector<std::uint8_t> hex(const std::string& text) {
  std::vector<std::uint8_t> out;
  std::istringstream in(text);
  std::string byte;
  while (in >> byte) out.push_back(static_cast<std::uint8_t>(std::stoul(byte, nullptr, 16)));
  return out;
}

// One row of a hand-written table: the bytes expected at an offset.
struct ExpectedBytes {
  std::size_t offset;
  std::string bytes;  // hex
  const char* field;
};

inline void expectLayout(const std::vector<std::uint8_t>& file, const std::vector<ExpectedBytes>& table) {
  for (const ExpectedBytes& row : table) {
    const std::vector<std::uint8_t> want = hex(row.bytes);
    ASSERT_LE(row.offset + want.size(), file.size()) << row.field;
    const std::vector<std::uint8_t> got(file.begin() + static_cast<std::ptrdiff_t>(row.offset),
                                        file.begin() + static_cast<std::ptrdiff_t>(row.offset + want.size()));
    EXPECT_EQ(got, want) << row.field << " at " << row.offset;
  }
}

// "n" zero bytes, for the padding rows of a table.
inline std::string zeros(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += "00 ";
  return out;
}

inline std::vector<std::uint8_t> readHostFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeHostFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::uint32_t srchCode(const std::function<void()>& action, std::string* where = nullptr) {
  try {
    action();
  } catch (const TerravaSrchException& e) {
    if (where) *where = e.where ? e.where : "";
    return e.code;
  }
  return 0;
}

// Passes everything through, and pulls the card out (a fault on its folder) as soon as a file is
// opened for writing, so that the write itself meets a removed card.
class RemovedWhileWriting final : public testsupport::ForwardingFileSystem {
 public:
  RemovedWhileWriting(std::shared_ptr<platform::FileSystem> inner,
                      std::shared_ptr<testsupport::FileFaultPlan> plan, std::filesystem::path card)
      : ForwardingFileSystem(std::move(inner)), plan_(std::move(plan)), card_(std::move(card)) {}
  std::unique_ptr<platform::WritableFile> openForWrite(const std::filesystem::path& p) override {
    auto file = inner_->openForWrite(p);
    plan_->inject(card_, {ENOMEDIUM, std::nullopt});
    return file;
  }

 private:
  std::shared_ptr<testsupport::FileFaultPlan> plan_;
  std::filesystem::path card_;
};

// Drive E is a fresh card folder while the guard lives.
class CardDrive {
 public:
  CardDrive() {
    std::filesystem::create_directories(card());
    platform::setCurrentDrives(platform::DriveTable::parse("E=removable:" + card().string()));
  }
  ~CardDrive() {
    platform::setCurrentFileSystem(nullptr);
    platform::setCurrentDrives(platform::DriveTable());
  }
  CardDrive(const CardDrive&) = delete;
  CardDrive& operator=(const CardDrive&) = delete;

  std::filesystem::path card() const { return dir_ / "card"; }
  std::filesystem::path lmp2() const { return card() / "PALM" / "PROGRAMS" / "LMP2"; }

  // From now on, the card is removed the moment a file is opened for writing on it.
  void removeCardWhenWriting() {
    auto plan = std::make_shared<testsupport::FileFaultPlan>();
    auto faults = std::make_shared<testsupport::FaultInjectingFileSystem>(platform::hostFileSystem(), plan);
    platform::setCurrentFileSystem(std::make_shared<RemovedWhileWriting>(faults, plan, card()));
  }

 private:
  testsupport::TempDir dir_;
};

class CardFolderTest : public ::testing::Test {
 protected:
  std::filesystem::path card() const { return drive_.card(); }
  std::filesystem::path lmp2() const { return drive_.lmp2(); }
  void removeCardWhenWriting() { drive_.removeCardWhenWriting(); }

 private:
  CardDrive drive_;
};

}  // namespace cardtest
