/*
 * Works out which drive letter holds the handheld's card. Detection matches removable drives
 * against the USB vendor and model and adds letters listed in the environment. CardDriveFinder
 * narrows its own source's list to the removable drives present, asks the user when that does not
 * settle it, and remembers the answer until ChooseDriveAgain replaces it. GetCardDrive also
 * requires the chosen drive's root to have entries.
 */
#include "card_drive.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <system_error>
#include <utility>

#include "platform/drive_table.h"
#include "platform/file_system.h"
#include "platform/flag_for_scope.h"
#include "platform/system_error.h"

namespace stowell {
namespace {

namespace fs = std::filesystem;

// The handheld presents its card as vendor "VORN", product "QUEN...".
constexpr std::string_view kVendor = "VORN";
constexpr std::string_view kProduct = "QUEN";

// SCSI vendor and model strings are padded with blanks, which would defeat the exact vendor
// comparison. A file that cannot be read gives empty text, which matches neither constant.
std::string readTrimmed(const fs::path& path) {
  std::ifstream in(path);
  std::string text;
  std::getline(in, text);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n')) text.pop_back();
  return text;
}

// /sys/class/block/<partition or disk> resolves into the disk's folder, whose "device" holds the
// SCSI vendor and model that USB storage reports.
bool isHandheldDevice(const fs::path& device) {
  std::error_code ec;
  fs::path block = fs::canonical(fs::path("/sys/class/block") / device.filename(), ec);
  if (ec) return false;
  // A partition such as sdb1 resolves to a folder inside sdb and has no "device" of its own, so
  // the second step finds it in sdb; a whole disk is answered at the first step.
  for (int up = 0; up < 2 && !block.empty(); ++up, block = block.parent_path()) {
    if (fs::exists(block / "device" / "vendor", ec)) {
      return readTrimmed(block / "device" / "vendor") == kVendor &&
             readTrimmed(block / "device" / "model").find(kProduct) != std::string::npos;
    }
  }
  return false;
}

void addOnce(std::vector<std::string>& list, std::string drive) {
  if (std::find(list.begin(), list.end(), drive) == list.end()) list.push_back(std::move(drive));
}

}  // namespace

std::vector<std::string> detectHandheldDrives() {
  std::vector<std::string> drives;
  const platform::DriveTable table = platform::currentDrives();
  for (const platform::DriveInfo& info : table.drives()) {
    if (info.kind == platform::DriveKind::Removable && !info.device.empty() &&
        isHandheldDevice(info.device)) {
      addOnce(drives, std::string(1, info.letter) + ":");
    }
  }
  if (const char* listed = std::getenv("ORLIQUE_HANDHELD_DRIVES")) {
    // The colon after a letter is optional and other characters are passed over, so "e:, G" adds
    // "E:" and "G:".
    for (const char* c = listed; *c; ++c) {
      if (*c >= 'A' && *c <= 'Z') addOnce(drives, std::string(1, *c) + ":");
      if (*c >= 'a' && *c <= 'z') addOnce(drives, std::string(1, static_cast<char>(*c - 'a' + 'A')) + ":");
      if (c[0] != '\0' && c[1] == ':') ++c;
    }
  }
  return drives;
}

bool driveRootHasEntries(const std::string& drive) {
  if (drive.size() < 2) return false;
  try {
    return !platform::currentFileSystem()->list(platform::resolveWindowsPath(drive.substr(0, 2) + "\\")).empty();
  } catch (const platform::SystemError&) {
    return false;
  }
}

CardDriveFinder::CardDriveFinder(CardDriveUi& ui, HandheldDriveSource source)
    : ui_(ui), source_(std::move(source)) {}

bool CardDriveFinder::IsHandheldDrive(const std::string& drive) {
  // The source is asked on the first call and its list serves the later ones; without a source no
  // drive counts as a handheld's.
  if (!listBuilt_) {
    handheldDrives_ = source_ ? source_() : std::vector<std::string>{};
    listBuilt_ = true;
  }
  return std::find(handheldDrives_.begin(), handheldDrives_.end(), drive) != handheldDrives_.end();
}

std::vector<std::string> CardDriveFinder::candidates() {
  std::vector<std::string> found;
  const platform::DriveTable drives = platform::currentDrives();
  for (char letter = 'B'; letter <= 'Y'; ++letter) {
    const auto info = drives.find(letter);
    const std::string drive = std::string(1, letter) + ":";
    if (info && info->kind == platform::DriveKind::Removable && IsHandheldDrive(drive))
      found.push_back(drive);
  }
  return found;
}

std::string CardDriveFinder::GetCardDrive(int mode, const RootLook& rootHasEntries) {
  const platform::FlagForScope busy(busy_);
  const std::string drive = ChooseCardDrive(mode);
  if (drive.empty()) return {};
  // An empty root gives no drive, yet the choice stays remembered, so the next call looks at the
  // same drive without asking.
  if (!rootHasEntries(drive)) {
    if (mode == kInteractive) ui_.showMessage(IDS_NO_CARDEL_ROOT);
    return {};
  }
  return drive;
}

std::string CardDriveFinder::ChooseCardDrive(int mode) {
  const platform::FlagForScope busy(busy_);
  std::string drive;
  if (!remembered_.empty()) {
    drive = remembered_;
  } else {
    const std::vector<std::string> found = candidates();
    if (mode != kForceChoice && found.empty()) {
      if (mode == kInteractive) ui_.showMessage(IDS_NO_CARDEL);
      return {};
    }
    // A single candidate is taken without asking. Two or more bring up the dialog in every mode,
    // and kForceChoice brings it up even for one or none.
    if (mode != kForceChoice && found.size() == 1) {
      drive = remembered_ = found.front();
    } else {
      const std::string chosen = ui_.chooseDrive(found, previous_);
      if (!chosen.empty()) drive = remembered_ = chosen;
    }
  }
  // The dialog may end without a choice: there is then no drive to look at.
  return drive;
}

std::string CardDriveFinder::ChooseDriveAgain() {
  previous_ = remembered_;
  // ChooseCardDrive returns a remembered drive without asking, so it has to be cleared for the
  // dialog to appear.
  remembered_.clear();
  // Only the choice counts here: the drive's root is looked at by whoever uses the drive.
  ChooseCardDrive(kForceChoice);
  // With E: remembered, a cancelled dialog puts E: back and leaves folderListReset_ as it was,
  // while choosing F: sets it.
  if (remembered_.empty()) remembered_ = previous_;
  if (remembered_ != previous_) folderListReset_ = true;
  return remembered_;
}

}  // namespace stowell
