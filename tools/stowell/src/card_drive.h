#pragma once
// Finds the handheld's USB card drive among the removable drives of the drive table, asks the user
// to choose when there are several, and remembers the choice for the rest of the run.

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace stowell {

// String ids of the drive messages.
inline constexpr int IDS_NO_CARDEL = 61238;       // no candidate drive
inline constexpr int IDS_SELECT_DRIVE = 61239;    // OK without a selection in the drive dialog
inline constexpr int IDS_DRIVE_NAME = 61240;      // the drive dialog's column title
inline constexpr int IDS_NO_CARDEL_ROOT = 61241;  // the chosen drive cannot be listed

enum CardDriveMode { kInteractive = 0, kQuiet = 1, kForceChoice = 2 };

// What the search needs of the screen; the program's implementation shows message boxes and
// CDriveSelectDlg, tests answer in place of a user.
class CardDriveUi {
 public:
  virtual ~CardDriveUi() = default;
  // A message box with the string `stringId` and an exclamation icon.
  virtual void showMessage(int stringId) = 0;
  // Runs the drive dialog on `candidates` ("X:" texts) with `previous` preselected; returns the
  // chosen drive, empty when the dialog ended without one.
  virtual std::string chooseDrive(const std::vector<std::string>& candidates,
                                  const std::string& previous) = 0;
};

// The drives ("X:") that belong to the handheld's USB storage. The usual source reads the vendor
// and model of each removable drive's disk from sysfs, plus the letters listed in the environment
// variable ORLIQUE_HANDHELD_DRIVES (for card folders standing in for a handheld).
using HandheldDriveSource = std::function<std::vector<std::string>()>;
std::vector<std::string> detectHandheldDrives();

// Whether the root folder of a drive ("X:") holds at least one entry. driveRootHasEntries reads it
// through platform::currentFileSystem(), on the card a thread holds when it runs under a hold.
using RootLook = std::function<bool(const std::string& drive)>;
bool driveRootHasEntries(const std::string& drive);

class CardDriveFinder {
 public:
  explicit CardDriveFinder(CardDriveUi& ui, HandheldDriveSource source = detectHandheldDrives);

  // The drive's root is looked at by `rootHasEntries`: a caller that must not read the card on its
  // own thread gives one that reads it elsewhere, and gets the same questions and messages.
  std::string GetCardDrive(int mode, const RootLook& rootHasEntries = driveRootHasEntries);
  // The drive GetCardDrive chooses, and the questions it asks on the way, without its look at the
  // drive's root: for a caller that looks at the card off the window's thread, and takes a root
  // without entries as no card, as GetCardDrive does quietly.
  std::string ChooseCardDrive(int mode);
  std::string ChooseDriveAgain();
  void SetRememberedDrive(const std::string& drive) { remembered_ = drive; }
  bool IsHandheldDrive(const std::string& drive);

  const std::string& rememberedDrive() const { return remembered_; }
  bool busy() const { return busy_; }
  void setBusy(bool busy) { busy_ = busy; }
  // Set when a new choice of drive means the card tab must list its folders anew; the tab clears it.
  bool takeFolderListReset() { return std::exchange(folderListReset_, false); }

 private:
  std::vector<std::string> candidates();

  CardDriveUi& ui_;
  HandheldDriveSource source_;
  bool listBuilt_ = false;
  std::vector<std::string> handheldDrives_;
  std::string remembered_;
  std::string previous_;
  bool busy_ = false;
  bool folderListReset_ = false;
};

}  // namespace stowell
