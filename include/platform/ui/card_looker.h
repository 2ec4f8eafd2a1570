#pragma once
// The program's looks at a card, made off the user-interface thread: one at a time, on a thread of
// the looker's own, each handled on the user-interface thread. A card that is slow to answer (thousands of
// tiles through FUSE, a reader that takes seconds) never stalls the screen, and two looks never
// overlap, so that each is handled in the order it was made and none reads a card another is still
// reading.
//
// A look has three parts: it is made ready on the user-interface thread as it starts (it takes the
// state it looks for then, not when it was asked for), it looks on the looker's thread, and what it
// found is handled on the user-interface thread before the next look starts. The user-interface
// thread never waits for a look: what the program cannot go on without is asked as card work
// (work()), and the program goes on from its handling. Card work goes before every look that waits.
// What a handling asks for goes before everything that waited before it, in the order it asks; a
// handling that waits for the user (a box, a dialog: a modal loop of the program's) lets the looks
// go on meanwhile.
//
// A look that throws has its failure thrown where it is handled. A handling that throws (or a look
// that throws as it is made ready) is over all the same: the looks go on, and the failure is handed
// on once the looker has gone on, thrown out of the handling of the event that brought the look's
// end (or out of the call that asked for what failed, when that ran it at once), where the program
// reports what an event's handler throws.
//
// Which looks wait while one runs is the looker's policy: every look asked for, in order (a program
// that compares each look with the card it read), or only the newest one (a window that shows only
// what it asked for last).
//
// The end: once the looks are stopped or the application is quitting, nothing asked for is made or
// handled any more. Stopping tells the running look to give up, which it does at its next call to
// the card (platform/look_give_up.h). A look that does not end within a few seconds even so is stuck
// in the kernel (a card that never answers, a reader in I/O timeouts): it cannot be joined, so it is
// left behind, owning everything it uses and handing nothing back, and the process ends without it
// (platform/threads_left_behind.h).

#include <QPointer>
#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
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
  // Card work, on the looker's thread; like a look it owns what it uses and gives up once `stop`
  // is set.
  using Work = std::function<void(const std::atomic<bool>& stop)>;

  explicit CardLooker(Waiting waiting = Waiting::kEveryLook);
  // Stops the looks.
  ~CardLooker();
  CardLooker(const CardLooker&) = delete;
  CardLooker& operator=(const CardLooker&) = delete;

  // Starts the look once every look before it has been handled: after those asked for already,
  // or, `first`, before them. Nothing once the application is quitting.
  void start(Prepare prepare, bool first = false);
  // Runs `work` on the looker's thread, before the looks that wait (after card work asked for
  // before it), and calls `then` on this thread as its handling once it has run to its end. Once
  // the looks are stopped first, the work gives up (or never runs) and `then` is not called.
  void work(Work work, std::function<void()> then);
  // Calls `then` on this thread, as a handling, once every look and card work asked for before it
  // has been handled.
  void after(std::function<void()> then);
  // The looks that wait are dropped (card work that waits, and what waits for it, is kept).
  void dropWaiting();
  // No look runs, is being handled (other than one that waits for the user) or waits.
  bool idle() const;
  // Called on the user-interface thread each time the looker has become idle.
  void whenIdle(std::function<void()> call) { whenIdle_ = std::move(call); }
  // For tests, which wait for what the looks bring: handles every event until `done()`, looking
  // again after each look handled. Ends as well, with false, once the looks are stopped or the
  // application is quitting. The program itself never waits on the looker.
  bool waitUntil(const std::function<bool()>& done);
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
  enum class Kind { kLook, kWork, kAfter };
  struct Queued {
    Kind kind = Kind::kLook;
    Prepare prepare;                   // a look or card work
    std::shared_ptr<WorkRecord> work;  // card work: what is handled once it has run
    std::function<void()> after;       // what waits for everything before it
  };
  class Receiver;

  void enqueue(Queued queued, bool first);
  bool mayStart() const;
  // Starts what waits, as far as it may start now; what a handling (or the making ready of a look)
  // throws is kept in `failure`, the first of them, for the caller to hand on.
  void startNext(std::exception_ptr& failure);
  void launch(Look look, std::shared_ptr<WorkRecord> work);
  void lookDone(std::uint64_t number);
  // Runs `handling` as a handling: what it asks for goes first, in order; what it throws is kept in
  // `failure` (unless it holds an earlier failure), the looker left as after any handling. False
  // when the looker went meanwhile.
  bool handle(const std::function<void()>& handling, std::exception_ptr& failure);
  // The application is quitting: the looks end, and so does every wait.
  void quit();

  const Waiting policy_;
  std::deque<Queued> waiting_;
  std::shared_ptr<Run> running_;
  std::thread thread_;
  std::uint64_t launched_ = 0;
  // While a handling runs: the program's modal loops then running, and where what it asks for goes.
  int handlingDepth_ = -1;
  std::size_t askedAt_ = 0;
  bool starting_ = false;
  bool ending_ = false;
  unsigned stops_ = 0;
  std::function<void()> whenIdle_;
  std::vector<QPointer<QEventLoop>> loops_;
  std::unique_ptr<Receiver> receiver_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Ends the looks of every looker of the process (CardLooker::end), on the user-interface thread: the
// program is ending, from its first moment on (a termination signal during its start, before its
// event loop runs).
PLATFORM_UI_EXPORT void endCardLooks();

}  // namespace platform::ui
