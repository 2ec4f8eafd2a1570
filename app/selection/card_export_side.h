#pragma once
// What the selection manager asks of the card export manager: the card drive, the result of the
// running export, the progress dialog, the disc-kind conflict flag and the wait dialog for a
// task on a thread of its own. One seam, so that the manager runs against the real export
// manager in the program and against a stand-in in tests.

#include <functional>
#include <memory>

namespace orlique {

// Results of an export run.
inline constexpr int kExportInterrupted = 101;
inline constexpr int kExportFailed = 102;

class CardExportSide {
 public:
  virtual ~CardExportSide() = default;

  // The card drive's letter, 0 when none is chosen.
  virtual char driveLetter() = 0;
  virtual bool cardPresent() = 0;
  virtual void setResult(int result) = 0;
  virtual bool interrupted() = 0;
  virtual bool failed() = 0;
  virtual void closeProgressDialog() = 0;
  // The flag that maps cut from another kind of disc are on the card (or a record of an unfinished
  // write that cannot be read), which keeps every run off it.
  virtual void setErrorShown(bool shown) = 0;
  virtual bool errorShown() { return false; }
  // The message that no card is in the card drive.
  virtual void showCardNotInserted() = 0;
  // Before a question about the card in the drive (a deletion's confirmation): the card drive is
  // looked at (off the caller's thread), and `ask` is called with what is kept while the question
  // and what its answer starts run: the card it names is the card in the drive then, and the task
  // started from the answer acts on that card alone. Null when the question must not be asked; the
  // user was told why (no card, or another card than the one read).
  virtual void askAboutTheCard(std::function<void(std::shared_ptr<void>)> ask) { ask(std::make_shared<int>(0)); }
  // Runs `task` on a thread of its own while a wait dialog of `kind` shows, and returns when the
  // dialog ended; false when the task was not run (no card, or another card than the one asked
  // about, and the user was told so), or was left to the card as the program ends, which it may then
  // outlive: it owns what it uses. `task` ends the dialog with endModalTask() when its work is done.
  virtual bool runModalTask(int kind, std::function<void()> task) = 0;
  virtual void endModalTask() = 0;
  // Runs `read`, a reading of the card in the card drive, where the card is looked at, then `then`
  // on the caller's thread, which never waits for it. `read` owns what it uses, shows nothing and
  // touches nothing that thread uses; `then` is not called once the program's looks at the card
  // have ended.
  virtual void readTheCard(std::function<void()> read, std::function<void()> then) {
    read();
    then();
  }
  // A write met a full card: the export bar says so once the run's dialog has closed.
  virtual void reportCapacityShortage() {}
};

// No export manager: no card drive, nothing runs.
class NoCardExport final : public CardExportSide {
 public:
  char driveLetter() override { return 0; }
  bool cardPresent() override { return false; }
  void setResult(int result) override { result_ = result; }
  bool interrupted() override { return result_ == kExportInterrupted; }
  bool failed() override { return result_ == kExportFailed; }
  void closeProgressDialog() override {}
  void setErrorShown(bool) override {}
  void showCardNotInserted() override {}
  void askAboutTheCard(std::function<void(std::shared_ptr<void>)> ask) override { ask(nullptr); }
  bool runModalTask(int, std::function<void()>) override { return false; }
  void endModalTask() override {}

 private:
  int result_ = 0;
};

}  // namespace orlique
