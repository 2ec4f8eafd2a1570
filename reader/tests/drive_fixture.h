#pragma once
// Drives for reader tests: temporary folders and images from the disc builder mapped to drive
// letters, restored after each test, and every map and road handle closed.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "handle_tables.h"
#include "maps/map_handle_table.h"
#include "platform/drive_table.h"
#include "terrava/map_info.h"
#include "terrava/terrava_exception.h"
#include "testing/discbuilder/disc_builder.h"
#include "testing/support/temp_dir.h"

class DriveFixture : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = platform::currentDrives(); }
  void TearDown() override {
    closeAllHandles(dir.path());
    platform::setCurrentDrives(saved_);
  }

  // A folder under the temporary directory, created.
  std::filesystem::path folder(const std::string& name) {
    const auto path = dir / name;
    std::filesystem::create_directories(path);
    return path;
  }
  void useDrives(std::vector<platform::DriveInfo> drives) { platform::setCurrentDrives(platform::DriveTable(std::move(drives))); }

  static platform::DriveInfo drive(char letter, platform::DriveKind kind, std::filesystem::path root,
                                   std::filesystem::path device = {}) {
    platform::DriveInfo info;
    info.letter = letter;
    info.kind = kind;
    info.root = std::move(root);
    info.device = std::move(device);
    return info;
  }

  testsupport::TempDir dir;

 private:
  platform::DriveTable saved_;
};

template <class F>
std::uint32_t terravaCodeOf(F&& f) {
  try {
    f();
  } catch (const TerravaException& e) {
    return e.code;
  }
  return 0;
}

inline std::string field(const char* bytes, std::size_t n) { return std::string(bytes, n); }
inline std::string padded(const std::string& text, std::size_t n) { return text + std::string(n - text.size(), ' '); }
