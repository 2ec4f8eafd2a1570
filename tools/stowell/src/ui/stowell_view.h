#pragma once
// Stowell's form: the install list tab and the card tab, their buttons, the one-second timer that
// follows the card, dropped files and the command-line run.

#include <QHash>
#include <QIcon>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <optional>
#include <string>
#include <vector>

#include "card_browser.h"
#include "card_look.h"
#include "card_looker.h"
#include "copy_progress.h"
#include "install_list.h"
#include "qt_prompter.h"

class QComboBox;
class QPushButton;
class QTabBar;
class QTreeWidget;

namespace stowell::ui {

inline constexpr int IDC_INSTALL_LIST = 1000;
inline constexpr int IDC_ADD_FILE = 1001;
inline constexpr int IDC_REMOVE_FILE = 1002;
inline constexpr int IDC_DELETE_CARD_FILE = 1003;
inline constexpr int IDC_INSTALL = 1004;
inline constexpr int IDC_TAB = 1018;
inline constexpr int IDC_FOLDER_COMBO = 1019;
inline constexpr int IDC_CARD_LIST = 1020;

// The exit code of a command-line run in which a file named was not installed, and of a start
// without a display.
inline constexpr int kExitFailed = 1;

class CStowellView : public QWidget {
 public:
  CStowellView(CAssocTable& table, CardDriveFinder& drives, QtPrompter& prompter,
               std::vector<std::string> commandLine, QWidget* parent = nullptr);
  // A command still at work on the card is let go (see runCommand).
  ~CStowellView() override;

  // Status bar pane 0 and the end of a command-line run.
  void setStatusSink(std::function<void(const QString&)> sink) { status_ = std::move(sink); }
  void setCloseRequest(std::function<void()> close) { close_ = std::move(close); }

  // Marks the card tab for a refresh on the next timer tick (the drive was chosen again).
  void requestRefresh() { refreshRequest_ = true; }

  // The card tab reads the card only on a thread of its own (card_looker.h): ShowFolder,
  // ShowCardFolder, the tab's switch and the timer ask for a look, and show what it read when it
  // arrives.

  // Adds the card folders `folders` to the combo, which then shows its first item.
  void FillFolders(const std::vector<std::string>& folders);
  // The same, and then the combo shows the item base + "\" + name.
  void FillFoldersAndSelect(const std::vector<std::string>& folders, const std::string& base,
                            const std::string& name);
  void ShowFolder(const std::string& folder);
  void ShowCardFolder(const std::string& path);
  // Whether a look at the card runs or waits: what it reads has not been shown yet.
  bool cardLookRunning() const;
  void onTimer();
  void addFiles(const std::vector<std::string>& paths);
  // The program ends: the command at work stops where it stands (a copy at its next piece, an
  // install before its files take their names), and its dialog goes. The window's thread waits for
  // none of it.
  void endTheWork();

  InstallList& installList() { return list_; }
  // Whether an add, an install or a deletion is at work (on a thread of its own).
  bool commandRunning() const { return listBusy_; }
  // The program's exit code after a command-line run: 0 when every file named was installed (the
  // program stays open after one that could not read a file, and still fails then), and while the
  // run is at work, as an end then leaves a file not installed.
  int commandLineExitCode() const { return commandLineExitCode_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void refreshInstallList();
  void install();
  // Runs `command` (an add, an install or a deletion, which reads and changes the card) on a thread
  // of its own, the window's thread going on with its events meanwhile: what the command shows on
  // the way (a box, a dialog, the install list) is shown on the window's thread, which the command
  // waits for, and its card work is made by the card looker, after the look that runs. `then` runs
  // on the window's thread once the command has ended. The install list takes no other command
  // meanwhile.
  void runCommand(std::function<void()> command, std::function<void()> then);
  // Copies the rows to the card, on a command's thread; gives the number installed.
  std::size_t installAll();
  void onAddButton();
  void onTabChanged(int index);
  void showTabControls(int index);
  void onComboSelection(int index);
  void onComboEdited(const QString& text);
  void onDeleteCardFiles();
  // An entry of the card list the user chose to delete.
  struct ChosenEntry {
    std::string name;
    bool isFolder = false;
  };
  void deleteOnCard(const std::string& folder, const std::vector<ChosenEntry>& chosen);
  void moveToTrashAsked(const std::string& folder, const std::vector<ChosenEntry>& chosen);
  void setStatus(const QString& text);
  QIcon iconFor(const CardEntry& entry);
  void showFirstFolder();
  // Asks for a look at the card; `then` gets what it read, unless the card it read was taken out
  // meanwhile, which the tab then forgets.
  void lookAtTheCard(CardLook look, std::function<void(const CardLookResult&)> then);
  // Who looks at the card: the user (a card that is not there is told, as GetCardDrive tells it),
  // or the timer, which sees it anew and sweeps it first.
  enum class CardSeen { kAsked, kAnew };
  // Looks at the card in `drive`, which is there only with entries in its root; with
  // `listFolders`, the folders under its \PALM\PROGRAMS go into the combo and the first shows.
  void lookAtCardIn(const std::string& drive, CardSeen seen, bool listFolders);
  void showEntries(const std::optional<std::vector<CardEntry>>& entries);
  void forgetTheCard();
  void showNoCard();
  // Adds files of one user action, on a command's thread; a file that cannot be read ends it with
  // the file's error.
  bool addAll(const std::vector<std::string>& paths);
  // The same as a command of its own.
  void addAsACommand(std::vector<std::string> paths);

  CAssocTable& table_;
  CardDriveFinder& drives_;
  QtPrompter& prompter_;
  InstallList list_;
  CopyProgress progress_{this};
  // An add or an install runs: the install list takes no other command until it ends.
  bool listBusy_ = false;
  FolderSnapshot snapshot_;
  std::vector<std::string> commandLine_;
  bool commandLineDone_ = false;
  int commandLineExitCode_ = 0;
  bool foldersListed_ = false;
  bool cardShown_ = false;
  int currentIndex_ = 0;
  bool refreshRequest_ = false;
  QHash<QString, QIcon> icons_;
  std::function<void(const QString&)> status_;
  std::function<void()> close_;

  QTabBar* tab_;
  QTreeWidget* installList_;
  QTreeWidget* cardList_;
  QComboBox* combo_;
  QPushButton* add_;
  QPushButton* remove_;
  QPushButton* install_;
  QPushButton* deleteCard_;
  // The thread of the command at work, and how it ended: 0 at work, 1 ended, 2 left behind.
  std::thread command_;
  std::shared_ptr<std::atomic<int>> commandState_;
  // Whether the view is still there, as the window's thread sees it: what a command hands back
  // after the view went is dropped.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // Last: its thread, which may still be at work, ends before anything it hands results to.
  CardLooker looker_;
};

}  // namespace stowell::ui
