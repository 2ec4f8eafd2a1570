#include "platform/ui/card_looker.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <utility>

#include "platform/look_give_up.h"
#include "platform/test_slowing.h"
#include "platform/threads_left_behind.h"
#include "modal_loop_depth.h"
#include "platform/ui/modal_loops.h"

namespace platform::ui {

namespace {

// Every looker of the process, for endCardLooks: made, ended and destroyed on the user-interface
// thread. Never destroyed itself: a looker held by an object of static duration goes at the exit,
// after the list would have gone.
std::vector<CardLooker*>& lookers() {
  static auto* const all = new std::vector<CardLooker*>;
  return *all;
}

}  // namespace

// One look, from its launch to its end. The looker's thread owns it with the looker: a look left
// behind keeps it alive after its looker has gone.
struct CardLooker::Run {
  std::uint64_t number = 0;
  std::atomic<bool> stop{false};
  std::shared_ptr<WorkRecord> work;  // the card work it runs, when it runs some
  std::mutex mutex;
  std::condition_variable ended;
  // Under the mutex:
  bool finished = false;    // the look has done its part
  bool abandoned = false;   // left behind: nobody waits for it any more
  Handle found;             // what it found, to be handled
  QObject* tell = nullptr;  // where its end is told; null once nobody listens
};

// Card work and what the program goes on with once it has run. What goes on is touched on the
// user-interface thread only: it is let go of there when the work is dropped or left behind.
struct CardLooker::WorkRecord {
  std::function<void()> then;
  std::atomic<bool> completed{false};  // it ran to its end, not told to give up
};

namespace {

class LookDoneEvent final : public QEvent {
 public:
  static constexpr QEvent::Type kType = static_cast<QEvent::Type>(QEvent::User + 0x0466);
  explicit LookDoneEvent(std::uint64_t number) : QEvent(kType), number(number) {}
  const std::uint64_t number;
};

// The one place a look is made: everything the looker runs on its thread runs through here, under
// the look's stop flag.
CardLooker::Handle makeTheLook(const CardLooker::Look& look, const std::atomic<bool>& stop) {
  // Every call it makes to the card through the file system gives up once it is told to.
  const GiveUpScope givingUp(&stop);
  // A test run may hold every look back a while, before it starts and again before what it found
  // (and what that holds of the card) is handed over: what a test judges comes from a look then
  // always late, never only on a busy machine.
  slowForTests(SlowedStep::kCardLook, &stop);
  CardLooker::Handle found;
  try {
    found = look(stop);
  } catch (...) {
    // Told to give up, what it found goes unhandled anyway; otherwise what it threw is thrown where
    // it is handled, as if the look had been made there.
    if (stop) return nullptr;
    found = [failure = std::current_exception()] { std::rethrow_exception(failure); };
  }
  slowForTests(SlowedStep::kCardLook, &stop);
  return found;
}

}  // namespace

class CardLooker::Receiver final : public QObject {
 public:
  explicit Receiver(CardLooker& looker) : looker_(looker) {}
  bool event(QEvent* event) override {
    if (event->type() != LookDoneEvent::kType) return QObject::event(event);
    looker_.lookDone(static_cast<LookDoneEvent*>(event)->number);
    return true;
  }

 private:
  CardLooker& looker_;
};

CardLooker::CardLooker(Waiting waiting) : policy_(waiting), receiver_(std::make_unique<Receiver>(*this)) {
  lookers().push_back(this);
}

CardLooker::~CardLooker() {
  *alive_ = false;
  std::erase(lookers(), this);
  stop();
}

void CardLooker::end() { quit(); }

void endCardLooks() {
  // A looker ended may be destroyed by what the end wakes; each is ended from a copy of the list.
  const std::vector<CardLooker*> all = lookers();
  for (CardLooker* looker : all)
    if (std::find(lookers().begin(), lookers().end(), looker) != lookers().end()) looker->end();
}

void CardLooker::enqueue(Queued queued, bool first) {
  if (handlingDepth_ >= 0) {
    // Asked for by a handling: before everything that waited before it, in the order asked, its
    // card work before its looks.
    std::size_t at = std::min(askedAt_++, waiting_.size());
    if (queued.kind == Kind::kWork)
      while (at > 0 && waiting_[at - 1].kind != Kind::kWork) --at;
    waiting_.insert(waiting_.begin() + static_cast<std::ptrdiff_t>(at), std::move(queued));
  } else if (queued.kind == Kind::kWork) {
    // After the card work asked for before it, before every look that waits.
    auto at = std::find_if(waiting_.begin(), waiting_.end(), [](const Queued& q) { return q.kind != Kind::kWork; });
    waiting_.insert(at, std::move(queued));
  } else if (first) {
    waiting_.push_front(std::move(queued));
  } else {
    waiting_.push_back(std::move(queued));
  }
  if (!mayStart()) return;
  std::exception_ptr failure;
  startNext(failure);
  if (failure) std::rethrow_exception(failure);
}

bool CardLooker::idle() const {
  return !running_ && waiting_.empty() && (handlingDepth_ < 0 || modalLoopDepth() > handlingDepth_);
}

bool CardLooker::mayStart() const {
  // Once a handling is over, or while it waits for the user in a loop of its own.
  return !running_ && !starting_ && (handlingDepth_ < 0 || modalLoopDepth() > handlingDepth_);
}

void CardLooker::start(Prepare prepare, bool first) {
  if (ending_) return;
  if (policy_ == Waiting::kNewestLook) dropWaiting();
  enqueue({Kind::kLook, std::move(prepare), nullptr, nullptr}, first);
}

void CardLooker::work(Work work, std::function<void()> then) {
  if (ending_) return;
  auto record = std::make_shared<WorkRecord>();
  record->then = std::move(then);
  Prepare prepare = [work = std::move(work), record]() -> Look {
    return [work, record](const std::atomic<bool>& stop) -> Handle {
      // Told to give up only once it had made its last call, it has read all it reads.
      const GiveUpScope givingUp(&stop);
      work(stop);
      record->completed = !givingUp.gaveUp();
      return [record] {
        if (!record->completed) return;
        if (std::function<void()> then = std::exchange(record->then, nullptr)) then();
      };
    };
  };
  enqueue({Kind::kWork, std::move(prepare), record, nullptr}, false);
}

void CardLooker::after(std::function<void()> then) {
  if (ending_) return;
  enqueue({Kind::kAfter, nullptr, nullptr, std::move(then)}, false);
}

void CardLooker::dropWaiting() {
  std::erase_if(waiting_, [](const Queued& queued) { return queued.kind == Kind::kLook; });
}

void CardLooker::startNext(std::exception_ptr& failure) {
  // What is asked for while a look is made ready waits for this loop.
  const bool starting = std::exchange(starting_, true);
  while (!running_ && !waiting_.empty() && !ending_ &&
         (handlingDepth_ < 0 || modalLoopDepth() > handlingDepth_)) {
    Queued next = std::move(waiting_.front());
    waiting_.pop_front();
    if (next.kind == Kind::kAfter) {
      if (!handle(next.after, failure)) return;
      continue;
    }
    // A look that cannot be made ready is none; what it threw is handed on with the rest.
    Look look;
    try {
      look = next.prepare();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
    if (look) launch(std::move(look), std::move(next.work));
  }
  starting_ = starting;
}

void CardLooker::launch(Look look, std::shared_ptr<WorkRecord> work) {
  if (thread_.joinable()) thread_.join();
  auto run = std::make_shared<Run>();
  run->number = ++launched_;
  run->work = std::move(work);
  run->tell = receiver_.get();
  running_ = run;
  thread_ = std::thread([run = std::move(run), look = std::move(look)]() mutable {
    Handle found = makeTheLook(look, run->stop);
    look = nullptr;
    bool leftBehindHere = false;
    {
      std::lock_guard lock(run->mutex);
      run->finished = true;
      leftBehindHere = run->abandoned;
      if (!leftBehindHere) {
        run->found = std::move(found);
        if (run->tell) QCoreApplication::postEvent(run->tell, new LookDoneEvent(run->number));
      }
      run->ended.notify_all();
    }
    if (!leftBehindHere) return;
    // Nobody waits for it: what it holds goes here, and the process may end once it has.
    found = nullptr;
    run.reset();
    threadLeftBehindEnded();
  });
}

bool CardLooker::handle(const std::function<void()>& handling, std::exception_ptr& failure) {
  // A handling may end the looker itself (the program ending from a box it waits for).
  const std::shared_ptr<bool> alive = alive_;
  const int depth = std::exchange(handlingDepth_, modalLoopDepth());
  const std::size_t askedAt = std::exchange(askedAt_, 0);
  // One that throws is over all the same: the looks go on, and what it threw is handed on once the
  // looker has gone on (the first, when several throw).
  try {
    if (handling) handling();
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  if (!*alive) return false;
  handlingDepth_ = depth;
  askedAt_ = askedAt;
  return true;
}

void CardLooker::lookDone(std::uint64_t number) {
  if (!running_ || running_->number != number) return;
  const std::shared_ptr<Run> run = std::exchange(running_, nullptr);
  thread_.join();
  Handle found;
  {
    std::lock_guard lock(run->mutex);
    found = std::exchange(run->found, nullptr);
  }
  // The next look starts once this one is handled: it may ask for looks of its own, first.
  std::exception_ptr failure;
  if (handle(found, failure) && !ending_) {
    if (mayStart()) startNext(failure);
    if (idle() && whenIdle_) whenIdle_();
    wakeWaiters();
  }
  // Handed on to the window's thread's handling of this event, where the program reports it.
  if (failure) std::rethrow_exception(failure);
}

void CardLooker::wakeWaiters() {
  for (const QPointer<QEventLoop>& loop : loops_)
    if (loop) loop->quit();
}

bool CardLooker::waitUntil(const std::function<bool()>& done) {
  const ModalLoopScope serving;
  while (!done()) {
    if (ending_) return false;
    QEventLoop loop;
    loops_.push_back(&loop);
    int result = 0;
    if (!done()) result = loop.exec();
    loops_.pop_back();
    // Once the application quits, every event loop returns at once: nothing this waits for can
    // come through one any more.
    if (result < 0) quit();
  }
  return true;
}

void CardLooker::quit() {
  ending_ = true;
  stop();
}

void CardLooker::stop() {
  // What waits goes here, on this thread, with what the program would have gone on with.
  std::deque<Queued> dropped = std::exchange(waiting_, {});
  dropped.clear();
  ++stops_;
  if (const std::shared_ptr<Run> run = std::exchange(running_, nullptr)) {
    run->stop = true;
    bool ended = false;
    std::function<void()> then;
    {
      std::unique_lock lock(run->mutex);
      run->tell = nullptr;  // what it found goes unhandled
      if (run->work) then = std::exchange(run->work->then, nullptr);
      ended = run->ended.wait_for(lock, kStuckAfter, [&] { return run->finished; });
      if (!ended) {
        run->abandoned = true;
        countThreadLeftBehind();
      }
      run->found = nullptr;
    }
    if (ended)
      thread_.join();
    else
      thread_.detach();
  } else if (thread_.joinable()) {
    thread_.join();
  }
  QCoreApplication::removePostedEvents(receiver_.get(), LookDoneEvent::kType);
  wakeWaiters();
}

}  // namespace platform::ui
