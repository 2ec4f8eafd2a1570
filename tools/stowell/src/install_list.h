#pragma once
// The install list: the handheld files the user has gathered for the card, each with the card
// folder its creator ID belongs to, and the copy of them all to the card.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "assoc_table.h"
#include "card_copy.h"
#include "card_drive.h"
#include "card_question.h"
#include "prompter.h"

namespace platform {
class CardHold;
class ReplacingFileBatch;
}

namespace stowell {

struct InstallRow {
  std::string name;         // file name
  std::string sizeKb;       // size in KB, rounded down, as decimal text
  std::string destination;  // drive and card folder, e.g. "E:\PALM\PROGRAMS\CLFILES"
  bool operator==(const InstallRow&) const = default;
};

// A step of an install on the card, as InstallFiles hands it to the copy runner: one file's copy,
// or, last, putting the files copied in place and syncing the card.
struct CopyJob {
  std::string name;         // the install list's name of the file; empty for the last step
  std::string destination;  // drive and card folder of the file
  // Does the step, on the runner's thread; the control is the progress dialog's (null without
  // one). The last step cannot be cancelled.
  std::function<CopyResult(CopyControl*)> work;
};
// Runs one step and gives its result. The program runs each step on a thread of its own behind a
// progress dialog, which adopts the install's hold on its card (platform::currentCardHold);
// without a runner, the step runs on the caller's thread.
using CopyRunner = std::function<CopyResult(const CopyJob&)>;

class InstallList {
 public:
  InstallList(CAssocTable& table, CardDriveFinder& drives, Prompter& prompter);

  // Throws platform::SystemError when the file cannot be read: the caller reports it and stops
  // the rest of the user's action. The card in the drive is held while the add looks at it, and
  // let go of while a box waits for the user (card_question.h): a folder the user agrees to make
  // is made only on the card the question was about, found again in its drive at the answer;
  // another card there, or none, is told and left as it was. The card is read, and the folder
  // made, only through the card work runner; the boxes are shown on the caller's thread.
  void AddInstallFile(const std::string& path);
  // These three are steps of an add or an install, on the card it holds.
  int ResolveDestination(const std::string& path, const std::string& drive, std::string& destination);
  int CheckDestFolder(const std::string& destination);
  // 2 when the folder could not be made, the user told why: by the card's failure, or as the card
  // asked about is not in its drive any more.
  int CreateFolderPrompt(const std::string& destination);
  // Copies the rows to the card, held for the install: another card put in the drive meanwhile is
  // never written, and once the card is gone the install stops and tells which files it did not
  // install. The card is let go of while a box waits for the user, and the install goes on at the
  // answer only when the card the box was about is found again in its drive, as it was; otherwise
  // the card is gone to the install. Each file is written whole under a temporary name; at the end
  // one sync puts all their bytes on the card, they take their names, and one more sync puts the
  // names there: a file is installed only once that is done, and a card pulled before it
  // installed none. Gives the number of files installed.
  std::size_t InstallFiles();
  // From any thread: the program ends. The install at work stops before its next file, and
  // before its files take their names: none of them does unless all of them have. It tells nobody.
  void stop() { stopped_ = true; }
  // Removes the rows at `selected` (ascending); tells the user when none is selected.
  void RemoveRows(const std::vector<std::size_t>& selected);

  std::string GetPathAt(std::size_t index) const;
  void RemovePathAt(std::size_t index);

  const std::vector<InstallRow>& rows() const { return rows_; }
  void setQuiet(bool quiet) { quiet_ = quiet; }
  bool quiet() const { return quiet_; }
  // Called after an install that copied files, with the destination of the last row examined.
  void setShowCardFolder(std::function<void(const std::string&)> show) { showCardFolder_ = std::move(show); }
  void setCopyRunner(CopyRunner runner) { runner_ = std::move(runner); }
  void setCardWorkRunner(CardWorkRunner runner) { cardRunner_ = std::move(runner); }

 private:
  class Run;
  void removeRow(std::size_t index);
  // A box about the card path `about`, with nothing of the card held while it is open; at the
  // answer the run holds the card in the drive anew. In an install, a card that is not the one the
  // box was about is gone to the install: nothing more reaches any card.
  CardAtAnswer offCard(const std::string& about, const std::function<void()>& box);
  void tell(const std::string& text, Icon icon, const std::string& about);
  Answer ask(const std::string& text, const std::string& about);
  // Copies row `index` to the card into `batch`, after asking before a file already there is
  // replaced; nullopt when the user keeps that file.
  std::optional<CopyResult> copyRow(std::size_t index, platform::ReplacingFileBatch& batch);
  // Puts the files of `batch` in place and syncs the card.
  CopyResult putInPlace(platform::ReplacingFileBatch& batch);
  CopyResult run(const CopyJob& job);
  // Runs `work` through the card work runner, under the hold of the running add or install (or
  // outside one, the hold the calling thread runs under); an exception it throws is thrown here.
  void onCard(const std::function<void()>& work);
  // GetCardDrive(mode), with the card in the drive held and its root looked at through the hold
  // by the card work runner; `card` is the hold (null without a drive).
  std::string holdCardDrive(int mode, std::shared_ptr<const platform::CardHold>& card);
  // Whether the card of the install is gone, asked through the card work runner.
  bool cardLost();

  CAssocTable& table_;
  CardDriveFinder& drives_;
  Prompter& prompter_;
  std::vector<InstallRow> rows_;
  std::vector<std::string> paths_;
  bool quiet_ = false;
  std::function<void(const std::string&)> showCardFolder_;
  CopyRunner runner_;
  CardWorkRunner cardRunner_;
  // The card of the running add or install; null outside one and while a box is open.
  std::shared_ptr<const platform::CardHold> card_;
  bool installing_ = false;
  // A box of the install found another card in the drive at its answer, or none.
  bool cardLeft_ = false;
  std::atomic<bool> stopped_{false};
};

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);

}  // namespace stowell
