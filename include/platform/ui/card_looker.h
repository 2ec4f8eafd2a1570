#pragma once
// The program's looks at a card, made off the user-interface thread: one at a time, on a thread of
// the looker's own, each handled on the user-interface thread. A card that is slow to answer (thousands of
// tiles through FUSE, a reader that takes seconds) never stalls the screen, and two looks never
// overlap, so that each is handled in the order it was made and none reads a card another is still
// reading.
//
// A look has three parts: it is made ready on the user-interface thread as it starts (it takes the
// state it looks for then, not when it was asked for), it looks on the looker's thread, and what it
// found is handled on the user-interface thread before the next look starts. Card work that a
// caller waits for (runAndWait) goes before every look that waits.
//
// Which looks wait while one runs is the looker's policy: every look asked for, in order (a program
// that compares each look with the card it read), or only the newest one (a window that shows only
// what it asked for last).
//
// The end: every wait on the looker ends once the looks are stopped or the application is quitting
// (from then on its event loops return at once), whatever the loop it waits in returns; it never
// spins. Stopping tells the running look to give up, which it does at its next call to the card
// (platform/look_give_up.h). A look that does not end within a few seconds even so is stuck in the
// kernel (a card that never answers, a reader in I/O timeouts): it cannot be joined, so it is left
// behind, owning everything it uses and handing nothing back, and the process ends without it
// (platform/threads_left_behind.h).

#include <QPointer>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "platform/ui/platform_ui_export.h"

class QEventLoop;
class QObject;

namespace platform::ui {

class PLATFORM_UI_EXPORT CardLooker {
 public:
  enum class Waiting {
    kEveryLook,   // every look asked for is made, in the order asked
    kNewestLook,  // a look asked for while others run or wait takes the place of those waiting
  };
  // What the user-interface thread does with what the look found.
  using Handle = std::function<void()>;
  // The look itself, on the looker's thread; `stop` is set when the looks are stopped, and the look
  // then gives up. It owns what it uses: a look stuck in the kernel outlives its looker.
  using Look = std::function<Handle(const std::atomic<bool>& stop)>;
  // Makes the look ready as it starts, on the user-interface thread; an empty look is none.
  using Prepare = std::function<Look()>;
  // Card work a caller waits for; it may use what the caller's frame holds.
  using Work = std::function<void(const std::atomic<bool>& stop)>;

  explicit CardLooker(Waiting waiting = Waiting::kEveryLook);
  // Stops the looks.
  ~CardLooker();
  CardLooker(const CardLooker&) = delete;
  CardLooker& operator=(const CardLooker&) = delete;

  // Starts the look once every look before it has been handled: after those asked for already,
  // or, `first`, before them (the looks that complete one being handled). Nothing once the
  // application is quitting.
  void start(Prepare prepare, bool first = false);
  // The looks that wait are dropped (card work that waits is kept).
  void dropWaiting();
  // No look runs, is being handled or waits.
  bool idle() const { return !running_ && !handling_ && waiting_.empty(); }
  // Called on the user-interface thread each time the looker has become idle.
  void whenIdle(std::function<void()> call) { whenIdle_ = std::move(call); }
  // Handles events until `done()`, looking again after each look handled. With `userInput` false
  // the user's input waits meanwhile (a look the program cannot go on without). Ends as well, with
  // false, once the looks are stopped or the application is quitting.
  bool waitUntil(const std::function<bool()>& done, bool userInput);
  // Runs `work` on the looker's thread as the next look (at once when a look is being handled: the
  // work is part of that handling) and returns once it has run, this thread handling its events
  // meanwhile but not the user's input. Looks asked for meanwhile wait for it. True when the work
  // ran to its end; false when the looks were stopped or the application began to quit first (the
  // work then gave up, or never ran). What the work throws is thrown here. Work still stuck in the
  // kernel when the application quits cannot be left behind, as it uses this frame: the program
  // then ends where it stands (setEndWhereItStands).
  bool runAndWait(const Work& work);
  // Wakes every wait to look at its condition again.
  void wakeWaiters();
  // Ends the looks: those waiting are dropped, the running one is told to give up and joined, or
  // left behind when it is stuck in the kernel. What any of them found goes unhandled.
  void stop();
  // How many times the looks were stopped: a wait for a look that was dropped ends too.
  unsigned stops() const { return stops_; }
  // Whether the application is quitting, or the looks were ended: no look starts any more.
  bool ending() const { return ending_; }
  // The looks end for good, as when the application quits: they stop, and every wait on the looker
  // ends; no look starts any more.
  void end();

 private:
  struct Run;
  struct WorkRecord;
  struct Queued {
    Prepare prepare;
    std::shared_ptr<WorkRecord> work;  // card work a caller waits for; null for a look
  };
  class Receiver;

  void startNext();
  void launch(Look look, std::shared_ptr<WorkRecord> work);
  void lookDone(std::uint64_t number);
  // The application is quitting: the looks end, and so does every wait.
  void quit();

  const Waiting policy_;
  std::deque<Queued> waiting_;
  std::shared_ptr<Run> running_;
  std::thread thread_;
  std::uint64_t launched_ = 0;
  bool handling_ = false;
  bool ending_ = false;
  unsigned stops_ = 0;
  std::function<void()> whenIdle_;
  std::vector<QPointer<QEventLoop>> loops_;
  std::unique_ptr<Receiver> receiver_;
};

// Ends the looks of every looker of the process (CardLooker::end), on the user-interface thread: the
// program is ending, from its first moment on (a termination signal during its start, before its
// event loop runs).
PLATFORM_UI_EXPORT void endCardLooks();

// What the program does when it must end where it stands: card work stuck in the kernel as the
// application quits still uses the frames of the wait for it, which can then never return. `end`
// saves what the program keeps and lets go of what its next start needs (its one-instance locks),
// and gives the exit code; the process then ends with it. Empty: it ends with EXIT_FAILURE.
PLATFORM_UI_EXPORT void setEndWhereItStands(std::function<int()> end);

}  // namespace platform::ui
